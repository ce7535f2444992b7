#include "ShopServer.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {
int hexDigit(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// "+" is a space and %XX the byte XX; a "%" without two hex digits stays as it is.
std::string urlDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '+') {
            out += ' ';
        } else if (ch == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            out += ch;
        }
    }
    return out;
}

// Query text or a form body: pairs apart by "&", the key up to the pair's first "=" and
// the value all after it (further "=" included), both URL-decoded. A pair without "=" is
// its key with an empty value; a pair with an empty key is left out, and a pair that
// comes again byte for byte counts once (a repeated key with another value stays
// repeated, for the endpoints to refuse).
ShopParams parseParams(std::string_view text)
{
    ShopParams params;
    std::set<std::string_view> seen;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view pair = text.substr(start, end - start);
        start = end + 1;
        const std::size_t eq = pair.find('=');
        if (pair.empty() || eq == 0 || !seen.insert(pair).second)
            continue;
        if (eq == std::string_view::npos)
            params.emplace(urlDecoded(pair), std::string());
        else
            params.emplace(urlDecoded(pair.substr(0, eq)), urlDecoded(pair.substr(eq + 1)));
    }
    return params;
}

// The query of a request as the client sent it: everything after the target's first "?".
ShopParams queryOf(const httplib::Request& req)
{
    const std::size_t at = req.target.find('?');
    return at == std::string::npos ? ShopParams() : parseParams(std::string_view(req.target).substr(at + 1));
}

// Methods whose body httplib reads; any other request with a body would leave the body's
// bytes on the connection to be read as the next request.
bool takesBody(const std::string& method)
{
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// `empty`: the names of header lines without a value, which httplib leaves out.
ShopHeaders toHeaders(
    const httplib::Headers& headers, const std::string& clientAddress, const std::vector<std::string>& empty = {})
{
    ShopHeaders out;
    for (const auto& [name, value] : headers) {
        std::string lower = name;
        for (char& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        out.emplace(std::move(lower), value);
    }
    for (std::string name : empty) {
        for (char& ch : name)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        out.emplace(std::move(name), std::string());
    }
    out.emplace(kClientAddressHeader, clientAddress);
    return out;
}

void send(httplib::Response& res, const ShopReply& reply)
{
    res.status = reply.http;
    res.set_content(reply.body, reply.contentType.c_str());
}

// Bytes of request line and headers a request may bring: what the parser keeps in memory
// for one connection stays bounded whatever the client sends.
constexpr std::size_t kHeaderBytes = 64 * 1024;

// Request log fields come from the client: only printable ASCII without spaces goes in.
std::string logSafe(const std::string& text, std::size_t max)
{
    std::string out;
    for (char ch : text.substr(0, max)) {
        const auto c = static_cast<unsigned char>(ch);
        out += (c > 0x20 && c < 0x7f) ? ch : '?';
    }
    if (text.size() > max)
        out += "...";
    return out.empty() ? "-" : out;
}

std::string accountOf(const std::string& phone)
{
    if (phone.empty() || phone.size() > 20)
        return "-";
    for (char ch : phone)
        if (ch < '0' || ch > '9')
            return "-";
    return phone;
}

std::string utcNow()
{
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm {};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    const int millis = static_cast<int>(ms % 1000);
    const char digits[] = { '.', char('0' + millis / 100), char('0' + millis / 10 % 10), char('0' + millis % 10), 'Z' };
    return std::string(text) + std::string(digits, sizeof digits);
}

// The envelope's own status ("200", "401", ...) of a JSON reply; nested values are skipped.
std::string envelopeStatus(const httplib::Response& res)
{
    if (res.get_header_value("Content-Type").find("json") == std::string::npos)
        return "-";
    const auto top = nlohmann::json::parse(
        res.body, [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) { return depth <= 1; }, false);
    if (!top.is_object() || !top.contains("status"))
        return "-";
    const auto& s = top["status"];
    return logSafe(s.is_string() ? s.get<std::string>() : s.dump(), 8);
}

std::string sslError()
{
    const unsigned long code = ERR_get_error();
    if (code == 0)
        return "unknown error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

std::string canned503()
{
    const ShopReply reply = ShopService::errorReply(503, "服务器繁忙,请稍后再试");
    return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: " + reply.contentType
        + "\r\nConnection: close\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
}
}

// One accepted connection, served by one worker thread from start to end. Every wait on
// the socket is bounded by the request's deadline (set when the request's first byte is
// there), so a client that trickles bytes is cut off however often it sends one.
struct ShopServer::Connection {
    int fd = -1;
    int wakeFd = -1;
    SSL* ssl = nullptr;
    std::string address;
    int port = 0;
    Clock::time_point deadline;
    Clock::time_point requestStart;
    std::size_t requestBytes = 0;
    std::size_t maxRequestBytes = 0;
    std::size_t maxBodyBytes = 0;
    bool inHeaders = true;
    bool overflow = false; // the request line and headers went past kHeaderBytes
    int overflowBytes = 0;
    std::size_t lineBytes = 0; // of the request line or header line being read
    int lineNumber = 0; // 0: the request line
    bool longHeaderLine = false; // a header line went past the parser's limit for one line
    bool logged = false; // the request got its answer and its log line
    bool closeAfter = false; // the request was refused before its body: close, do not read on
    int requestsLeft = 0; // the connection serves this many more after the current request
    bool slotHeld = false; // counts against the connection limits (in all and per address)
    char buffer[4096];
    std::size_t head = 0;
    std::size_t tail = 0;
    // Header lines with an empty value ("Idempotency-Key:"): httplib drops them, but an
    // empty key is a malformed one, not a request without a key.
    std::vector<std::string> emptyHeaders;
    std::string headerLine; // the line being read, while it is short
    bool longLine = false;

    void scanHeaders(const char* data, std::size_t n)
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
    bool wait(short events, Clock::time_point until) const
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p[2] = { { fd, events, 0 }, { wakeFd, POLLIN, 0 } };
        const int n = ::poll(p, 2, static_cast<int>(std::min<long long>(left, 24 * 3600 * 1000LL)));
        if (n <= 0 || p[1].revents != 0)
            return false;
        return p[0].revents != 0;
    }

    // Waits for the next request's first byte; false when the connection should close.
    bool waitForRequest(int idleMs)
    {
        if (head < tail || (ssl && SSL_pending(ssl) > 0))
            return true;
        return wait(POLLIN, Clock::now() + std::chrono::milliseconds(idleMs));
    }

    void startRequest(int timeoutMs)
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
    void headersRead()
    {
        inHeaders = false;
        requestBytes = 0;
        maxRequestBytes = maxBodyBytes;
    }

    // Fills the buffer from the socket: bytes, 0 at the end of the stream, -1 on failure.
    ssize_t fill()
    {
        for (;;) {
            if (ssl) {
                const int r = SSL_read(ssl, buffer, sizeof buffer);
                if (r > 0)
                    return r;
                const int err = SSL_get_error(ssl, r);
                if (err == SSL_ERROR_ZERO_RETURN)
                    return 0;
                if (err == SSL_ERROR_WANT_READ ? !wait(POLLIN, deadline)
                                               : err != SSL_ERROR_WANT_WRITE || !wait(POLLOUT, deadline))
                    return -1;
            } else {
                const ssize_t r = ::recv(fd, buffer, sizeof buffer, 0);
                if (r >= 0)
                    return r;
                if ((errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) || !wait(POLLIN, deadline))
                    return -1;
            }
        }
    }

    ssize_t read(char* out, std::size_t size)
    {
        if (requestBytes >= maxRequestBytes) {
            if (!inHeaders || size == 0)
                return -1;
            // Too much before the end of the headers: the parser is handed line ends, so
            // that it finishes the request and it is refused (414 or 431) rather than
            // the connection dropping without an answer.
            overflow = true;
            closeAfter = true;
            *out = overflowBytes++ % 2 == 0 ? '\r' : '\n';
            return 1;
        }
        if (head == tail) {
            const ssize_t n = fill();
            if (n <= 0)
                return n;
            head = 0;
            tail = static_cast<std::size_t>(n);
        }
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
    void measureLines(const char* bytes, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            ++lineBytes;
            if (lineNumber > 0 && lineBytes > CPPHTTPLIB_HEADER_MAX_LENGTH)
                longHeaderLine = true;
            if (bytes[i] == '\n') {
                ++lineNumber;
                lineBytes = 0;
            }
        }
    }

    ssize_t write(const char* data, std::size_t size)
    {
        for (;;) {
            if (ssl) {
                const int r = SSL_write(ssl, data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
                if (r > 0)
                    return r;
                const int err = SSL_get_error(ssl, r);
                if (err == SSL_ERROR_WANT_WRITE ? !wait(POLLOUT, deadline)
                                                : err != SSL_ERROR_WANT_READ || !wait(POLLIN, deadline))
                    return -1;
            } else {
                const ssize_t r = ::send(fd, data, size, MSG_NOSIGNAL);
                if (r >= 0)
                    return r;
                if ((errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) || !wait(POLLOUT, deadline))
                    return -1;
            }
        }
    }

    bool handshake()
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
};

namespace {
thread_local ShopServer::Connection* tlConnection = nullptr;

class ConnectionStream : public httplib::Stream {
public:
    explicit ConnectionStream(ShopServer::Connection& c)
        : m_c(c)
    {
    }
    bool is_readable() const override { return m_c.head < m_c.tail || m_c.wait(POLLIN, m_c.deadline); }
    bool is_writable() const override { return m_c.wait(POLLOUT, m_c.deadline); }
    ssize_t read(char* ptr, size_t size) override { return m_c.read(ptr, size); }
    ssize_t write(const char* ptr, size_t size) override { return m_c.write(ptr, size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        ip = m_c.address;
        port = m_c.port;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage ss {};
        socklen_t len = sizeof ss;
        ip.clear();
        port = 0;
        if (::getsockname(m_c.fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
            return;
        char text[INET6_ADDRSTRLEN] = {};
        if (ss.ss_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(&ss);
            inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            port = ntohs(in->sin_port);
        } else if (ss.ss_family == AF_INET6) {
            const auto* in = reinterpret_cast<const sockaddr_in6*>(&ss);
            inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
            port = ntohs(in->sin6_port);
        }
        ip = text;
    }
    socket_t socket() const override { return m_c.fd; }

private:
    ShopServer::Connection& m_c;
};
}

// httplib parses requests and routes them; accepting, admitting and the socket I/O are
// ours. The library's own accept loop queues every connection without bound and its
// reads time out per read, not per request, so a few slow clients could hold every
// worker: this engine feeds accepted connections to Server::process_request through a
// stream whose every wait ends at the request's deadline.
class ShopServer::Engine : public httplib::Server {
public:
    explicit Engine(const ServerOptions& options)
        : m_options(options)
    {
        if (!options.tlsCertFile.empty() || !options.tlsKeyFile.empty())
            loadTls();
    }

    ~Engine() override
    {
        stopServing();
        if (m_ctx)
            SSL_CTX_free(m_ctx);
    }

    bool tls() const { return m_ctx != nullptr; }

    int bindAndServe(const std::string& host, int port)
    {
        addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
            return -1;
        int bound = -1;
        for (addrinfo* ai = found; ai && m_listenFd < 0; ai = ai->ai_next) {
            const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
            if (fd < 0)
                continue;
            const int yes = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            if (::bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || ::listen(fd, 128) != 0) {
                ::close(fd);
                continue;
            }
            sockaddr_storage ss {};
            socklen_t len = sizeof ss;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
            bound = ss.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                                             : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
            m_listenFd = fd;
        }
        ::freeaddrinfo(found);
        if (m_listenFd < 0)
            return -1;
        m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
        m_stopping = false;
        for (int i = 0; i < std::max(1, m_options.maxConnections); ++i)
            m_workers.emplace_back([this] { work(); });
        m_acceptor = std::thread([this] { acceptLoop(); });
        return bound;
    }

    void stopServing()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_listenFd < 0)
                return;
            m_stopping = true;
        }
        const std::uint64_t one = 1;
        // Stays readable: every wait of every connection ends at once.
        [[maybe_unused]] const auto written = ::write(m_wakeFd, &one, sizeof one);
        m_ready.notify_all();
        if (m_acceptor.joinable())
            m_acceptor.join();
        for (auto& t : m_workers)
            t.join();
        m_workers.clear();
        for (const Accepted& a : m_queue)
            ::close(a.fd);
        m_queue.clear();
        m_held.clear();
        m_perAddress.clear();
        m_open = 0;
        ::close(m_listenFd);
        ::close(m_wakeFd);
        m_listenFd = m_wakeFd = -1;
    }

    void log(const std::string& line) const
    {
        if (m_options.log)
            m_options.log(line);
    }

    // A connection's place among the open ones is given up as soon as its client can tell
    // that it closes (the answer that says so, or the close itself): a client that then
    // opens a new one at once is not refused for the one that is ending.
    void releaseSlot(Connection& c)
    {
        if (!c.slotHeld)
            return;
        c.slotHeld = false;
        std::lock_guard lock(m_mutex);
        // Not there when the acceptor found the connection closed by its client first.
        if (auto it = m_held.find(c.fd); it != m_held.end())
            release(it);
    }

private:
    struct Accepted {
        int fd;
        std::string address;
        int port;
    };

    void loadTls()
    {
        m_ctx = SSL_CTX_new(TLS_server_method());
        if (!m_ctx)
            throw std::runtime_error("TLS: " + sslError());
        SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION);
        SSL_CTX_set_mode(m_ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);
        if (SSL_CTX_use_certificate_chain_file(m_ctx, m_options.tlsCertFile.c_str()) != 1)
            throw std::runtime_error("TLS certificate " + m_options.tlsCertFile + ": " + sslError());
        if (SSL_CTX_use_PrivateKey_file(m_ctx, m_options.tlsKeyFile.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("TLS key " + m_options.tlsKeyFile + ": " + sslError());
        if (SSL_CTX_check_private_key(m_ctx) != 1)
            throw std::runtime_error("TLS key does not match the certificate: " + sslError());
    }

    void acceptLoop()
    {
        std::size_t refused = 0;
        auto lastRefusalLog = Clock::now() - std::chrono::hours(1);
        for (;;) {
            pollfd p[2] = { { m_listenFd, POLLIN, 0 }, { m_wakeFd, POLLIN, 0 } };
            if (::poll(p, 2, 1000) < 0 && errno != EINTR)
                break;
            if (p[1].revents != 0)
                break;
            if (refused > 0 && Clock::now() - lastRefusalLog >= std::chrono::seconds(1)) {
                log(utcNow() + " refused " + std::to_string(refused) + " connection(s): too many open");
                refused = 0;
                lastRefusalLog = Clock::now();
            }
            if (!(p[0].revents & POLLIN))
                continue;
            sockaddr_storage ss {};
            socklen_t len = sizeof ss;
            const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            Accepted a { fd, {}, 0 };
            char text[INET6_ADDRSTRLEN] = {};
            if (ss.ss_family == AF_INET) {
                const auto* in = reinterpret_cast<const sockaddr_in*>(&ss);
                inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
                a.port = ntohs(in->sin_port);
            } else if (ss.ss_family == AF_INET6) {
                const auto* in = reinterpret_cast<const sockaddr_in6*>(&ss);
                inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
                a.port = ntohs(in->sin6_port);
            }
            a.address = ShopServer::canonicalAddress(text);
            const int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            bool admitted = false;
            {
                std::lock_guard lock(m_mutex);
                admitted = admit(a) || (releaseClosedByClients(a.address) && admit(a));
            }
            if (admitted) {
                m_ready.notify_one();
                continue;
            }
            // Refused at once: plain HTTP clients get the envelope, TLS clients a closed
            // connection (an answer would need a handshake first).
            if (!m_ctx) {
                static const std::string busy = canned503();
                [[maybe_unused]] const auto sent = ::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                ::shutdown(fd, SHUT_WR);
            }
            ::close(fd);
            ++refused;
        }
    }

    // Under m_mutex: takes a place for the connection when the limits leave one.
    bool admit(const Accepted& a)
    {
        const bool balancer = std::find(m_options.trustedProxies.begin(), m_options.trustedProxies.end(), a.address)
            != m_options.trustedProxies.end();
        const auto mine = m_perAddress.find(a.address);
        const int held = mine == m_perAddress.end() ? 0 : mine->second;
        if (m_open >= m_options.maxConnections || (!balancer && held >= m_options.maxConnectionsPerAddress))
            return false;
        ++m_perAddress[a.address];
        ++m_open;
        m_held.emplace(a.fd, a.address);
        m_queue.push_back(a);
        return true;
    }

    // Under m_mutex: connections that their clients have closed give up their places now,
    // before their workers get to notice (a worker may be busy with the connection's last
    // answer). A client that closes connections and opens new ones at once is not refused
    // for the old ones. Only the address's own connections, unless all places are taken.
    bool releaseClosedByClients(const std::string& address)
    {
        const bool all = m_open >= m_options.maxConnections;
        bool released = false;
        for (auto it = m_held.begin(); it != m_held.end();) {
            pollfd p { it->first, POLLRDHUP, 0 };
            if ((all || it->second == address) && ::poll(&p, 1, 0) > 0
                && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
                it = release(it);
                released = true;
            } else {
                ++it;
            }
        }
        return released;
    }

    // Under m_mutex.
    std::map<int, std::string>::iterator release(std::map<int, std::string>::iterator held)
    {
        --m_open;
        if (auto mine = m_perAddress.find(held->second); mine != m_perAddress.end() && --mine->second <= 0)
            m_perAddress.erase(mine);
        return m_held.erase(held);
    }

    void work()
    {
        for (;;) {
            Accepted a;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
                if (m_stopping)
                    return;
                a = std::move(m_queue.front());
                m_queue.pop_front();
            }
            serve(a);
        }
    }

    void serve(const Accepted& a)
    {
        Connection c;
        c.fd = a.fd;
        c.wakeFd = m_wakeFd;
        c.address = a.address;
        c.port = a.port;
        c.maxBodyBytes = m_options.maxBodyBytes;
        c.slotHeld = true;
        c.startRequest(m_options.requestTimeoutMs);
        bool served = true;
        if (m_ctx) {
            c.ssl = SSL_new(m_ctx);
            served = c.ssl && SSL_set_fd(c.ssl, c.fd) == 1 && c.handshake();
        }
        tlConnection = &c;
        ConnectionStream stream(c);
        for (int n = 0; served && n < m_options.maxRequestsPerConnection; ++n) {
            if (!c.waitForRequest(m_options.idleTimeoutMs))
                break;
            c.startRequest(m_options.requestTimeoutMs);
            c.requestsLeft = m_options.maxRequestsPerConnection - (n + 1);
            bool closed = false;
            const bool last = c.requestsLeft == 0;
            const bool ok = process_request(stream, last, closed, {});
            if (!c.logged && c.requestBytes > 0) {
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - c.requestStart);
                log(utcNow() + " " + c.address + " - - account=- http=- status=- " + std::to_string(ms.count())
                    + "ms cut off (incomplete, too slow or too large)");
            }
            if (!ok || closed || c.closeAfter || !c.slotHeld)
                break;
        }
        tlConnection = nullptr;
        releaseSlot(c);
        if (c.ssl) {
            if (served)
                SSL_shutdown(c.ssl);
            SSL_free(c.ssl);
        } else if (c.closeAfter) {
            // The client may still be sending the refused body: closing now would reset
            // the connection and could lose the answer. Read a little on, then close.
            ::shutdown(c.fd, SHUT_WR);
            const auto until = Clock::now() + std::chrono::seconds(1);
            char sink[16384];
            for (std::size_t drained = 0; drained < 4 * 1024 * 1024 && c.wait(POLLIN, until);) {
                const ssize_t n = ::recv(c.fd, sink, sizeof sink, 0);
                if (n <= 0 && !(n < 0 && errno == EAGAIN))
                    break;
                drained += n > 0 ? static_cast<std::size_t>(n) : 0;
            }
        }
        ::close(c.fd);
    }

    ServerOptions m_options;
    SSL_CTX* m_ctx = nullptr;
    int m_listenFd = -1;
    int m_wakeFd = -1;
    std::thread m_acceptor;
    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Accepted> m_queue;
    std::map<std::string, int> m_perAddress;
    std::map<int, std::string> m_held; // the socket and client address of each connection holding a place
    int m_open = 0;
    bool m_stopping = false;
};

namespace {
ServerOptions withCanonicalProxies(ServerOptions options)
{
    for (std::string& proxy : options.trustedProxies) {
        const std::string canonical = ShopServer::canonicalAddress(proxy);
        if (canonical.empty())
            throw std::invalid_argument("not an IP address: \"" + proxy + "\"");
        proxy = canonical;
    }
    return options;
}
}

ShopServer::ShopServer(ShopService& service, ServerOptions options)
    : m_service(service)
    , m_options(withCanonicalProxies(std::move(options)))
    , m_engine(std::make_unique<Engine>(m_options))
{
    setupRoutes();
}

std::string ShopServer::canonicalAddress(const std::string& text)
{
    char out[INET6_ADDRSTRLEN] = {};
    in_addr v4 {};
    in6_addr v6 {};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return inet_ntop(AF_INET, &v4, out, sizeof out) ? out : "";
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1 || !inet_ntop(AF_INET6, &v6, out, sizeof out))
        return {};
    std::string address = out;
    if (address.rfind("::ffff:", 0) == 0 && address.find('.') != std::string::npos)
        address.erase(0, 7);
    return address;
}

std::string ShopServer::clientOf(const httplib::Request& req) const
{
    const auto& proxies = m_options.trustedProxies;
    auto trusted = [&](const std::string& address) {
        return std::find(proxies.begin(), proxies.end(), address) != proxies.end();
    };
    std::string client = req.remote_addr;
    if (!trusted(client))
        return client;
    // Each balancer appends the address it got the request from; the hops are read from
    // the right, and the first that is not a trusted balancer is the client. Entries left
    // of it were written by the client itself and are not believed.
    std::vector<std::string> hops;
    const auto range = req.headers.equal_range("X-Forwarded-For");
    for (auto it = range.first; it != range.second; ++it) {
        std::size_t start = 0;
        const std::string& value = it->second;
        while (start <= value.size()) {
            std::size_t end = value.find(',', start);
            if (end == std::string::npos)
                end = value.size();
            std::string hop = value.substr(start, end - start);
            hop.erase(0, hop.find_first_not_of(" \t"));
            hop.erase(hop.find_last_not_of(" \t") + 1);
            hops.push_back(hop);
            start = end + 1;
        }
    }
    for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
        const std::string hop = canonicalAddress(*it);
        if (hop.empty())
            break; // a malformed entry: what lies beyond it cannot be believed either
        client = hop;
        if (!trusted(hop))
            break;
    }
    return client;
}

ShopServer::~ShopServer()
{
    stop();
}

bool ShopServer::tls() const
{
    return m_engine->tls();
}

void ShopServer::setupRoutes()
{
    Engine& http = *m_engine;
    http.set_payload_max_length(m_options.maxBodyBytes);
    // Bodies are refused by their announced size before a byte of them is read. A body
    // without a length (chunked) is refused outright: the only form the server takes
    // comes from a browser, which always sends the length.
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        auto refuseBody = [&](int http, const std::string& msg) {
            send(res, ShopService::errorReply(http, msg));
            if (tlConnection)
                tlConnection->closeAfter = true;
            return httplib::Server::HandlerResponse::Handled;
        };
        if (tlConnection) {
            tlConnection->headersRead();
            if (tlConnection->overflow)
                return refuseBody(431, "请求头过长");
        }
        if (req.has_header("Transfer-Encoding"))
            return refuseBody(411, "请求须带 Content-Length");
        if (!req.has_header("Content-Length") && (req.method == "POST" || req.method == "PUT" || req.method == "PATCH"))
            return refuseBody(411, "请求须带 Content-Length");
        if (req.has_header("Content-Length")) {
            const std::string length = req.get_header_value("Content-Length");
            // Where the body ends must be beyond doubt: a length given twice is given alike.
            const auto lengths = req.headers.equal_range("Content-Length");
            for (auto it = lengths.first; it != lengths.second; ++it)
                if (it->second != length)
                    return refuseBody(400, "请求无效");
            char* end = nullptr;
            errno = 0;
            const unsigned long long n = std::strtoull(length.c_str(), &end, 10);
            if (length.empty() || *end != '\0' || errno == ERANGE || length[0] == '-')
                return refuseBody(400, "请求无效");
            // httplib leaves the body of a GET unread; its bytes would pass for the next
            // request on the connection.
            if (n > 0 && !takesBody(req.method))
                return refuseBody(400, "请求无效");
            if (n > m_options.maxBodyBytes)
                return refuseBody(413, "请求内容过大");
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Queries and forms are read by parseParams, not from req.params: httplib keeps only
    // what follows the last "=" of a pair.
    http.Get("/pcLogin", [this](const httplib::Request& req, httplib::Response& res) {
        send(res, m_service.loginPage(queryOf(req), clientOf(req)));
    });
    http.Post("/pcLogin", [this](const httplib::Request& req, httplib::Response& res) {
        send(res, m_service.loginSubmit(parseParams(req.body), clientOf(req)));
    });
    http.Get(R"(/([A-Za-z]+))", [this](const httplib::Request& req, httplib::Response& res) {
        send(res,
            m_service.handle(req.matches[1], queryOf(req),
                toHeaders(req.headers, clientOf(req),
                    tlConnection ? tlConnection->emptyHeaders : std::vector<std::string>())));
    });
    // Whatever the routes above did not answer (unknown path, other method, a request
    // line beyond the limit) gets the envelope with the HTTP status as its status.
    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // Refused before routing (a request line too long or not HTTP): where this request
        // ends is unknown, so nothing after it on the connection is read as a request.
        if (tlConnection && tlConnection->inHeaders) {
            tlConnection->closeAfter = true;
            if (res.status == 400 && (tlConnection->longHeaderLine || tlConnection->overflow))
                res.status = 431;
        }
        if (!res.body.empty())
            return;
        std::string msg = "请求无效";
        if (res.status == 404)
            msg = "未知的接口";
        else if (res.status == 414)
            msg = "请求过长";
        else if (res.status == 413)
            msg = "请求内容过大";
        else if (res.status == 431)
            msg = "请求头过长";
        else if (res.status == 405)
            msg = "不支持的请求方法";
        const ShopReply reply = ShopService::errorReply(res.status, msg);
        res.set_content(reply.body, reply.contentType.c_str());
    });
    // The caller learns only that something failed; what failed goes to the log.
    http.set_exception_handler([this](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown exception";
        try {
            if (ep)
                std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        m_engine->log(utcNow() + " internal error at " + logSafe(req.path, 64) + ": " + what);
        send(res, ShopService::errorReply(500, "服务器内部错误"));
    });
    // httplib writes its own Keep-Alive values and keeps it on a connection about to close:
    // the header says what this connection does.
    http.set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        Connection* c = tlConnection;
        const std::string asked = req.get_header_value("Connection");
        const bool closing = !c || c->closeAfter || c->requestsLeft <= 0 || asked == "close"
            || (req.version == "HTTP/1.0" && asked != "Keep-Alive") || res.get_header_value("Connection") == "close";
        res.headers.erase("Connection");
        res.headers.erase("Keep-Alive");
        if (closing) {
            res.set_header("Connection", "close");
            if (c)
                m_engine->releaseSlot(*c);
            return;
        }
        // Whole seconds, rounded down; below one second no timeout is promised at all.
        std::string keepAlive;
        if (m_options.idleTimeoutMs >= 1000)
            keepAlive = "timeout=" + std::to_string(m_options.idleTimeoutMs / 1000) + ", ";
        res.set_header("Keep-Alive", keepAlive + "max=" + std::to_string(c->requestsLeft));
    });
    // One line per answered request. Never the query, the body, PINs, tokens or headers.
    http.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        Connection* c = tlConnection;
        long long ms = 0;
        if (c) {
            c->logged = true;
            ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - c->requestStart).count();
        }
        if (!m_options.log)
            return;
        // A request refused before routing has no address of its own (nor trustworthy
        // headers): the connection's stands for it, and what was read of its request line
        // is not repeated.
        const bool parsed = !req.remote_addr.empty();
        const std::string client = parsed ? clientOf(req) : c ? c->address : std::string();
        std::string phone;
        if (parsed) {
            const auto query = queryOf(req);
            if (auto it = query.find("phone"); it != query.end())
                phone = it->second;
            if (phone.empty() && req.method == "POST" && req.path == "/pcLogin") {
                const auto form = parseParams(req.body);
                if (auto it = form.find("phone"); it != form.end())
                    phone = it->second;
            }
        }
        m_engine->log(utcNow() + " " + logSafe(client, 64) + " " + logSafe(parsed ? req.method : "", 8) + " "
            + logSafe(parsed ? req.path : "", 64) + " account=" + accountOf(phone) + " http="
            + std::to_string(res.status) + " status=" + envelopeStatus(res) + " " + std::to_string(ms) + "ms");
    });
}

int ShopServer::start(const std::string& host, int port)
{
    return m_engine->bindAndServe(host, port);
}

void ShopServer::stop()
{
    m_engine->stopServing();
}
