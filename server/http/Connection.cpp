/*
 * Reads and writes one connection for httplib's parser through ConnectionStream. Bytes come
 * through a 4096-byte buffer that fill() refills over TLS or the plain socket, and every wait goes
 * through wait(), which polls the socket together with the wake descriptor and gives up at the
 * deadline. startRequest resets the counters and the header budget for each request. read keeps
 * within that budget, and within the body budget once headersRead has switched to it. While the
 * headers are read, read also notes empty-valued header lines and over-long header lines. drain
 * reads on after a refused request so that closing does not lose the answer.
 */
#include "Connection.h"

#include "ClientAddress.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace shophttp {

// Keeps at most the first 128 bytes of each line; a longer line is never reported. At each '\n' a
// line counts when it has a name before its colon, no space or tab before that colon, and only
// spaces, tabs or '\r' after it: "Idempotency-Key:\r" adds "Idempotency-Key", "Key: x" adds
// nothing.
void Connection::scanHeaders(const char* data, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        if (data[i] != '\n') {
            if (headerLine.size() < 128)
                headerLine += data[i];
            else
                longLine = true;
            continue;
        }
        const std::size_t colon = headerLine.find(':');
        if (!longLine && colon != std::string::npos && colon > 0 && headerLine.find_first_of(" \t") > colon
            && headerLine.find_first_not_of(" \t\r", colon + 1) == std::string::npos)
            emptyHeaders.push_back(headerLine.substr(0, colon));
        headerLine.clear();
        longLine = false;
    }
}

// Waits until the socket is ready for the events or the deadline has passed.
bool Connection::wait(short events, Clock::time_point until) const
{
    // The remaining time is rounded down to whole milliseconds; at or past the deadline no poll is
    // made at all.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0)
        return false;
    pollfd p[2] = { { fd, events, 0 }, { wakeFd, POLLIN, 0 } };
    // The timeout is capped at one day, so the cast to int cannot overflow.
    const int n = ::poll(p, 2, static_cast<int>(std::min<long long>(left, 24 * 3600 * 1000LL)));
    // A timeout, a poll error or a readable wake descriptor all end the wait as false.
    if (n <= 0 || p[1].revents != 0)
        return false;
    return p[0].revents != 0;
}

// Waits for the next request's first byte; false when the connection should close.
bool Connection::waitForRequest(int idleMs)
{
    // Bytes already in the buffer, or records OpenSSL has already decrypted, mean the next request
    // has begun even though the socket itself may not be readable.
    if (head < tail || (ssl && SSL_pending(ssl) > 0))
        return true;
    return wait(POLLIN, Clock::now() + std::chrono::milliseconds(idleMs));
}

void Connection::startRequest(int timeoutMs)
{
    requestStart = Clock::now();
    deadline = requestStart + std::chrono::milliseconds(timeoutMs);
    requestBytes = 0;
    maxRequestBytes = kHeaderBytes;
    inHeaders = true;
    overflow = false;
    lineBytes = 0;
    lineNumber = 0;
    longHeaderLine = false;
    logged = false;
    closeAfter = false;
    emptyHeaders.clear();
    headerLine.clear();
    longLine = false;
}

// The headers are in: from here on only the body is read, up to its own limit.
void Connection::headersRead()
{
    inHeaders = false;
    // requestBytes starts again at zero, so the body gets its whole maxBodyBytes and not what the
    // headers left of their budget.
    requestBytes = 0;
    maxRequestBytes = maxBodyBytes;
}

// Fills the buffer from the socket: bytes, 0 at the end of the stream, -1 on failure.
ssize_t Connection::fill()
{
    for (;;) {
        if (ssl) {
            const int r = SSL_read(ssl, buffer, sizeof buffer);
            if (r > 0)
                return r;
            const int err = SSL_get_error(ssl, r);
            if (err == SSL_ERROR_ZERO_RETURN)
                return 0;
            // WANT_READ waits for input and WANT_WRITE for output; any other error, or a wait that
            // ends without readiness, fails the read.
            if (err == SSL_ERROR_WANT_READ ? !wait(POLLIN, deadline)
                                           : err != SSL_ERROR_WANT_WRITE || !wait(POLLOUT, deadline))
                return -1;
        } else {
            const ssize_t r = ::recv(fd, buffer, sizeof buffer, 0);
            if (r >= 0)
                return r;
            // The socket is non-blocking: would-block and EINTR wait, then try again; any other
            // error fails the read.
            if ((errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) || !wait(POLLIN, deadline))
                return -1;
        }
    }
}

ssize_t Connection::read(char* out, std::size_t size)
{
    if (requestBytes >= maxRequestBytes) {
        // Once the body's budget is spent, or when the caller asks for no bytes, the read fails.
        if (!inHeaders || size == 0)
            return -1;
        // Too much before the end of the headers: the parser is handed line ends, so
        // that it finishes the request and it is refused (414 or 431) rather than
        // the connection dropping without an answer.
        overflow = true;
        closeAfter = true;
        *out = overflowBytes++ % 2 == 0 ? '\r' : '\n';
        // Alternating '\r' and '\n' hands the parser line ends: the first pair ends the line in
        // progress, and the next pair is the blank line that ends the headers.
        return 1;
    }
    if (head == tail) {
        const ssize_t n = fill();
        if (n <= 0)
            return n;
        head = 0;
        tail = static_cast<std::size_t>(n);
    }
    // The copy is bounded by the caller's size, the bytes buffered and the budget left, so
    // requestBytes never passes maxRequestBytes.
    const std::size_t n = std::min({ size, tail - head, maxRequestBytes - requestBytes });
    std::memcpy(out, buffer + head, n);
    if (inHeaders)
        scanHeaders(out, n);
    head += n;
    requestBytes += n;
    if (inHeaders)
        measureLines(out, n);
    return static_cast<ssize_t>(n);
}

// The parser refuses a header line longer than its limit as a bad request; noted here,
// so that the answer is the one for headers too large.
void Connection::measureLines(const char* bytes, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        ++lineBytes;
        // The request line (lineNumber 0) is not measured here.
        if (lineNumber > 0 && lineBytes > CPPHTTPLIB_HEADER_MAX_LENGTH)
            longHeaderLine = true;
        if (bytes[i] == '\n') {
            ++lineNumber;
            lineBytes = 0;
        }
    }
}

ssize_t Connection::write(const char* data, std::size_t size)
{
    for (;;) {
        if (ssl) {
            // SSL_write takes an int length, so one call writes at most 2^30 bytes and returns the
            // count written.
            const int r = SSL_write(ssl, data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
            if (r > 0)
                return r;
            const int err = SSL_get_error(ssl, r);
            if (err == SSL_ERROR_WANT_WRITE ? !wait(POLLOUT, deadline)
                                            : err != SSL_ERROR_WANT_READ || !wait(POLLIN, deadline))
                return -1;
        } else {
            // MSG_NOSIGNAL turns a write to a closed peer into -1 instead of SIGPIPE.
            const ssize_t r = ::send(fd, data, size, MSG_NOSIGNAL);
            if (r >= 0)
                return r;
            if ((errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) || !wait(POLLOUT, deadline))
                return -1;
        }
    }
}

bool Connection::handshake()
{
    for (;;) {
        const int r = SSL_accept(ssl);
        if (r == 1)
            return true;
        const int err = SSL_get_error(ssl, r);
        if (err == SSL_ERROR_WANT_READ ? !wait(POLLIN, deadline)
                                       : err != SSL_ERROR_WANT_WRITE || !wait(POLLOUT, deadline))
            return false;
    }
}

void Connection::drain()
{
    ::shutdown(fd, SHUT_WR);
    // After the FIN, reading goes on for at most one second or 4 MiB, whichever comes first, and
    // what is read is thrown away.
    const auto until = Clock::now() + std::chrono::seconds(1);
    char sink[16384];
    for (std::size_t drained = 0; drained < 4 * 1024 * 1024 && wait(POLLIN, until);) {
        const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
        // The end of the stream, or an error other than EAGAIN, stops the drain; EAGAIN only waits
        // again.
        if (n <= 0 && !(n < 0 && errno == EAGAIN))
            break;
        drained += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

bool ConnectionStream::is_readable() const
{
    // Buffered bytes count as readable without a poll.
    return m_c.head < m_c.tail || m_c.wait(POLLIN, m_c.deadline);
}

bool ConnectionStream::is_writable() const
{
    return m_c.wait(POLLOUT, m_c.deadline);
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const
{
    ip = m_c.address;
    port = m_c.port;
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const
{
    sockaddr_storage ss {};
    socklen_t len = sizeof ss;
    ip.clear();
    port = 0;
    if (::getsockname(m_c.fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
        return;
    ip = socketAddressText(ss, port);
}

}
