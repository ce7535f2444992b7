/*
 * Runs the server's own accept-and-worker loop and uses httplib only to parse and route each
 * request. bindAndServe listens on the first address that binds, then starts the workers and an
 * acceptor thread. The acceptor admits each socket against ConnectionLimits under m_mutex and
 * queues it. A worker takes it from the queue and serves requests on it until the connection ends,
 * its request cap is reached or the server stops. stopServing sets m_stopping and writes the
 * eventfd, which stays readable and so ends the acceptor's poll and every connection's wait at
 * once.
 */
#include "HttpEngine.h"

#include "ClientAddress.h"
#include "RequestLog.h"
#include "TlsContext.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace shophttp {

namespace {
    // Lets code on a worker thread reach, through Engine::current, the Connection that thread is
    // serving; it is null between connections.
    thread_local Connection* tlConnection = nullptr;

    // Sets the thread's connection for as long as it is served.
    class Serving {
    public:
        explicit Serving(Connection& c) { tlConnection = &c; }
        ~Serving() { tlConnection = nullptr; }
        Serving(const Serving&) = delete;
        Serving& operator=(const Serving&) = delete;
    };

    std::string canned503()
    {
        // Built from the service's error envelope, so the refusal looks like other failures;
        // Content-Length and Connection: close let the client read it whole.
        const ShopReply reply = ShopService::errorReply(503, "服务器繁忙,请稍后再试");
        return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: " + reply.contentType
            + "\r\nConnection: close\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
    }
}

Engine::Engine(const ServerOptions& options)
    : m_options(options)
    , m_limits(options.maxConnections, options.maxConnectionsPerAddress, options.trustedProxies)
{
    // TLS is set up when either file is named, and both are then handed to serverTlsContext.
    if (!options.tlsCertFile.empty() || !options.tlsKeyFile.empty())
        m_ctx = serverTlsContext(m_options.tlsCertFile, m_options.tlsKeyFile);
}

Engine::~Engine()
{
    stopServing();
    if (m_ctx)
        SSL_CTX_free(m_ctx);
}

Connection* Engine::current()
{
    return tlConnection;
}

int Engine::bindAndServe(const std::string& host, int port)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    int bound = -1;
    // The loop stops at the first address that binds and listens; the addresses after it are not
    // tried.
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
        // Only the port is wanted here: it is the one actually bound, which differs from the
        // requested port when that was 0.
        socketAddressText(ss, bound);
        m_listenFd = fd;
    }
    ::freeaddrinfo(found);
    if (m_listenFd < 0)
        return -1;
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
    m_stopping = false;
    // There is one worker per allowed connection, and at least one even when maxConnections is
    // zero or less.
    for (int i = 0; i < std::max(1, m_options.maxConnections); ++i)
        m_workers.emplace_back([this] { work(); });
    m_acceptor = std::thread([this] { acceptLoop(); });
    return bound;
}

void Engine::stopServing()
{
    {
        std::lock_guard lock(m_mutex);
        // A second stop, or a stop before serving began, returns here.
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
    // Sockets still queued were admitted but never served; they are closed without an answer.
    for (const Accepted& a : m_queue)
        ::close(a.fd);
    m_queue.clear();
    m_limits.clear();
    ::close(m_listenFd);
    ::close(m_wakeFd);
    m_listenFd = m_wakeFd = -1;
}

void Engine::log(const std::string& line) const
{
    if (m_options.log)
        m_options.log(line);
}

void Engine::releaseSlot(Connection& c)
{
    // slotHeld is cleared before the lock is taken, so a second call does nothing.
    if (!c.slotHeld)
        return;
    c.slotHeld = false;
    std::lock_guard lock(m_mutex);
    m_limits.release(c.fd);
}

void Engine::acceptLoop()
{
    std::size_t refused = 0;
    // Set an hour back, so the first refusals are logged on the loop's next turn.
    auto lastRefusalLog = Clock::now() - std::chrono::hours(1);
    for (;;) {
        pollfd p[2] = { { m_listenFd, POLLIN, 0 }, { m_wakeFd, POLLIN, 0 } };
        // The one-second timeout lets refusals be logged even when no new connection arrives.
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
            // When descriptors or memory run out, a short sleep keeps the loop from spinning on
            // the same failure.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        Accepted a { fd, {}, 0 };
        // The address is canonical, so an IPv4-mapped IPv6 peer counts under the same address as
        // plain IPv4.
        a.address = canonicalAddress(socketAddressText(ss, a.port));
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        bool admitted = false;
        {
            std::lock_guard lock(m_mutex);
            // After a refusal, admit is tried once more, after places held by client-closed
            // connections are freed; queueing happens under the same lock.
            admitted = m_limits.admit(a.fd, a.address)
                || (m_limits.releaseClosedByClients(a.address) && m_limits.admit(a.fd, a.address));
            if (admitted)
                m_queue.push_back(a);
        }
        if (admitted) {
            m_ready.notify_one();
            seen(a.address, true);
            continue;
        }
        // Refused at once: plain HTTP clients get the envelope, TLS clients a closed
        // connection (an answer would need a handshake first).
        if (!m_ctx) {
            // MSG_DONTWAIT: the acceptor never blocks on a refused client; if the socket cannot
            // take the whole answer, only what fits is sent.
            static const std::string busy = canned503();
            [[maybe_unused]] const auto sent = ::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::shutdown(fd, SHUT_WR);
        }
        ::close(fd);
        ++refused;
        seen(a.address, false);
    }
}

void Engine::seen(const std::string& address, bool admitted) const
{
    if (m_options.connectionSeen)
        m_options.connectionSeen(address, admitted);
}

void Engine::work()
{
    for (;;) {
        Accepted a;
        {
            std::unique_lock lock(m_mutex);
            // Stopping wins over a non-empty queue: queued sockets are left for stopServing to
            // close.
            m_ready.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            a = std::move(m_queue.front());
            m_queue.pop_front();
        }
        serve(a);
    }
}

void Engine::serve(const Accepted& a)
{
    Connection c;
    c.fd = a.fd;
    c.wakeFd = m_wakeFd;
    c.address = a.address;
    c.port = a.port;
    c.maxBodyBytes = m_options.maxBodyBytes;
    c.slotHeld = true;
    // This first startRequest sets the deadline that bounds the TLS handshake; each request resets
    // it.
    c.startRequest(m_options.requestTimeoutMs);
    bool served = true;
    if (m_ctx) {
        c.ssl = SSL_new(m_ctx);
        served = c.ssl && SSL_set_fd(c.ssl, c.fd) == 1 && c.handshake();
    }
    {
        Serving serving(c);
        ConnectionStream stream(c);
        // The routes learn of the header lines httplib dropped from the request itself.
        const auto nameEmptyHeaders = [&c](httplib::Request& req) {
            for (const std::string& name : c.emptyHeaders)
                req.headers.emplace(kEmptyHeader, name);
        };
        for (int n = 0; served && n < m_options.maxRequestsPerConnection; ++n) {
            if (!c.waitForRequest(m_options.idleTimeoutMs))
                break;
            c.startRequest(m_options.requestTimeoutMs);
            // With a cap of 100, the first request has requestsLeft 99 and the hundredth has 0,
            // which is passed as the last request.
            c.requestsLeft = m_options.maxRequestsPerConnection - (n + 1);
            bool closed = false;
            const bool last = c.requestsLeft == 0;
            const bool ok = process_request(stream, last, closed, nameEmptyHeaders);
            // A request that brought bytes but was never answered and logged gets a cut-off line;
            // an idle close with no bytes logs nothing.
            if (!c.logged && c.requestBytes > 0) {
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - c.requestStart);
                log(utcNow() + " " + c.address + " - - account=- http=- status=- " + std::to_string(ms.count())
                    + "ms cut off (incomplete, too slow or too large)");
            }
            // The loop also ends when the connection's place was already given up during the
            // request.
            if (!ok || closed || c.closeAfter || !c.slotHeld)
                break;
        }
    }
    // The place is given back before the TLS shutdown or the drain, which can take up to a second,
    // so a new connection may take it meanwhile.
    releaseSlot(c);
    if (c.ssl) {
        // close_notify is sent only after a completed handshake.
        if (served)
            SSL_shutdown(c.ssl);
        SSL_free(c.ssl);
    } else if (c.closeAfter) {
        // The client may still be sending the refused body: closing now would reset
        // the connection and could lose the answer. Read a little on, then close.
        c.drain();
    }
    ::close(c.fd);
}

}
