/*
 * A loopback HTTP proxy that injects faults per request between a client and an upstream server.
 * The accept thread starts one thread per connection. serve reads one request, counts it and takes
 * the standing fault or else the next scripted one, then answers, forwards, delays, drops or
 * holds. m_mutex guards the counters, scripts, listening socket and thread list, and m_stopCv
 * wakes held connections.
 */
#include "FaultProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace {
// MSG_NOSIGNAL turns a peer that already closed into a failed send instead of a SIGPIPE that would
// end the test process.
bool writeAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The length a request head gives its body (a POST's form); 0 when it gives none.
size_t contentLength(const std::string& head)
{
    // Takes the first Content-Length header in any letter case: "Content-Length: 12" gives 12,
    // since strtoull skips the space.
    size_t pos = 0;
    while (pos < head.size()) {
        const size_t eol = head.find("\r\n", pos);
        const std::string line = head.substr(pos, eol - pos);
        pos = eol == std::string::npos ? head.size() : eol + 2;
        if (line.size() > 15 && strncasecmp(line.c_str(), "content-length:", 15) == 0)
            return static_cast<size_t>(std::strtoull(line.c_str() + 15, nullptr, 10));
    }
    return 0;
}

// The request: its head and the body its Content-Length announces, or "" when the
// client went away.
std::string readRequest(int fd)
{
    // Each read waits at most ten seconds, after which the client counts as gone. Reading runs to
    // the blank line and then to the announced body: a 120-byte head with Content-Length 12 waits
    // for 132 bytes.
    std::string data;
    char buf[4096];
    const auto more = [&] {
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, 10000) <= 0)
            return false;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        data.append(buf, static_cast<size_t>(n));
        return true;
    };
    while (data.find("\r\n\r\n") == std::string::npos)
        if (!more())
            return {};
    const size_t head = data.find("\r\n\r\n") + 4;
    const size_t length = contentLength(data.substr(0, head));
    while (data.size() < head + length)
        if (!more())
            return {};
    return data;
}

// "GET /pcList?phone=1 HTTP/1.1" gives "pcList": the path starts after the first " /" and stops at
// '?' or the space before the version.
std::string pathOf(const std::string& request)
{
    const size_t start = request.find(" /");
    if (start == std::string::npos)
        return {};
    const size_t end = request.find_first_of("? ", start + 2);
    return request.substr(start + 2, end - start - 2);
}

// The same request on a connection that the server closes after answering.
std::string withConnectionClose(const std::string& request)
{
    // Copies head lines up to the blank line, dropping any Connection header, so pos ends at the
    // body. Forcing Connection: close makes the upstream server close after answering, which is
    // what forward's read loop waits for.
    std::string out;
    size_t pos = 0;
    while (pos < request.size()) {
        const size_t eol = request.find("\r\n", pos);
        const std::string line = request.substr(pos, eol - pos);
        pos = eol + 2;
        if (line.empty())
            break;
        if (line.size() >= 11 && strncasecmp(line.c_str(), "connection:", 11) == 0)
            continue;
        out += line + "\r\n";
    }
    // The body, when there is one, follows the head as it came.
    return out + "Connection: close\r\n\r\n" + (pos < request.size() ? request.substr(pos) : std::string());
}

// The reply is every byte received until upstream closes. It is "" when connecting or sending
// fails, and the client then sees a close without an answer.
std::string forward(int port, const std::string& request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0
        && writeAll(fd, withConnectionClose(request))) {
        char buf[8192];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
            reply.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return reply;
}
} // namespace

FaultProxy::FaultProxy(int upstreamPort)
    : m_upstream(upstreamPort)
{
    listenOnPort();
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

// The accept thread is joined before the list is swapped out, so no connection thread can be added
// afterwards.
FaultProxy::~FaultProxy()
{
    m_stopping = true;
    m_stopCv.notify_all();
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(m_mutex);
        connections.swap(m_connections);
    }
    for (auto& t : connections)
        t.join();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

// SO_REUSEADDR lets setRefusing(false) rebind the port at once. m_port is 0 on the first call, so
// a free port is picked and read back with getsockname; later calls reuse it.
bool FaultProxy::listenOnPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(m_port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return false;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    std::lock_guard lock(m_mutex);
    m_listenFd = fd;
    return true;
}

// Reopening happens outside the lock because listenOnPort takes m_mutex itself, and std::mutex
// cannot be locked twice by one thread.
void FaultProxy::setRefusing(bool refusing)
{
    bool closed;
    {
        std::lock_guard lock(m_mutex);
        if (refusing && m_listenFd >= 0) {
            ::close(m_listenFd);
            m_listenFd = -1;
        }
        closed = m_listenFd < 0;
    }
    if (!refusing && closed)
        listenOnPort();
}

QString FaultProxy::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_port);
}

// A connection held under the standing fault saw m_releases as, say, 0; setting Pass makes it 1
// and wakes it. Connections held by scripted faults are not released this way.
void FaultProxy::setEveryRequest(Fault fault)
{
    std::lock_guard lock(m_mutex);
    m_every = fault;
    if (fault == Fault::Pass) {
        ++m_releases;
        m_stopCv.notify_all();
    }
}

void FaultProxy::script(const std::string& path, std::deque<Fault> faults)
{
    std::lock_guard lock(m_mutex);
    m_faults[path] = std::move(faults);
}

int FaultProxy::received(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_received.find(path);
    return it == m_received.end() ? 0 : it->second;
}

int FaultProxy::forwarded(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_forwarded.find(path);
    return it == m_forwarded.end() ? 0 : it->second;
}

// The socket is re-read every pass because setRefusing may close or replace it. The 20 ms poll
// keeps m_stopping checked often.
void FaultProxy::acceptLoop()
{
    while (!m_stopping) {
        int fd;
        {
            std::lock_guard lock(m_mutex);
            fd = m_listenFd;
        }
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int client = ::accept(fd, nullptr, nullptr);
        if (client < 0)
            continue;
        std::lock_guard lock(m_mutex);
        m_connections.emplace_back([this, client] { serve(client); });
    }
}

void FaultProxy::serve(int client)
{
    const std::string request = readRequest(client);
    const std::string path = pathOf(request);
    Fault fault = Fault::Pass;
    bool standing = false;
    int releases = 0;
    {
        std::lock_guard lock(m_mutex);
        ++m_received[path];
        releases = m_releases;
        // A standing fault leaves the script untouched; otherwise one scripted fault is consumed.
        // An unscripted path gets an empty queue and passes.
        auto& queue = m_faults[path];
        if (m_every != Fault::Pass) {
            fault = m_every;
            standing = true;
        } else if (!queue.empty()) {
            fault = queue.front();
            queue.pop_front();
        }
    }
    // A connection held under the standing fault also ends when that is cleared.
    auto waitForStop = [&](std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        m_stopCv.wait_for(lock, limit, [&] { return m_stopping.load() || (standing && m_releases != releases); });
    };
    if (request.empty()) {
        ::close(client);
        return;
    }
    // Http500 and HoldRequest return before forward, so forwarded() never counts them.
    if (fault == Fault::Http500) {
        writeAll(client, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        ::close(client);
        return;
    }
    if (fault == Fault::HoldRequest) {
        waitForStop(std::chrono::hours(1));
        ::close(client);
        return;
    }
    // Under DropReply, DelayReply and HoldReply the server has already acted. The count rises once
    // forward returns, whether or not upstream answered.
    const std::string reply = forward(m_upstream, request);
    {
        std::lock_guard lock(m_mutex);
        ++m_forwarded[path];
    }
    switch (fault) {
    case Fault::DropReply:
        break;
    case Fault::HoldReply:
        waitForStop(std::chrono::hours(1));
        break;
    case Fault::DelayReply:
        waitForStop(std::chrono::milliseconds(m_delayMs.load()));
        writeAll(client, reply);
        break;
    default:
        writeAll(client, reply);
    }
    ::close(client);
}
