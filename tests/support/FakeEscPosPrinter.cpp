/*
 * A fake network printer for tests: the constructor listens on a loopback port the kernel picks
 * and starts a thread that accepts one connection at a time and serves it until the peer closes,
 * the mode ends it, or the destructor sets m_stop. Each connection's bytes become one job,
 * appended under m_mutex with m_changed notified, so tests call waitForJobs before jobs. Record
 * reads everything, StopReading never reads, and DisconnectAfter resets after a byte count.
 * HangingListener and refusingPort give endpoints where connections stall or are refused.
 */
#include "FakeEscPosPrinter.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int listenOnLoopback(int backlog, int receiveBuffer, int* port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    // SO_REUSEADDR lets a port that was just closed be bound again at once.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (receiveBuffer > 0) // inherited by the accepted connections
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the kernel choose a free port, which getsockname reads back.
    a.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, backlog);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}
} // namespace

FakeEscPosPrinter::FakeEscPosPrinter(Mode mode, int disconnectAfterBytes)
    : m_mode(mode)
    , m_disconnectAfter(disconnectAfterBytes)
{
    // Outside Record mode a small 4096-byte receive buffer makes a sender's writes block sooner.
    m_listen = listenOnLoopback(8, mode == Mode::Record ? 0 : 4096, &m_port);
    m_thread = std::thread([this] { run(); });
}

FakeEscPosPrinter::~FakeEscPosPrinter()
{
    m_stop = true;
    m_thread.join();
    ::close(m_listen);
}

QString FakeEscPosPrinter::address() const
{
    return QStringLiteral("escpos://127.0.0.1:%1").arg(m_port);
}

void FakeEscPosPrinter::run()
{
    // Each poll waits at most 10 ms, so loops notice m_stop soon after the destructor sets it and
    // the join can return.
    while (!m_stop) {
        pollfd p { m_listen, POLLIN, 0 };
        if (::poll(&p, 1, 10) <= 0)
            continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            serve(fd);
    }
}

void FakeEscPosPrinter::serve(int fd)
{
    QByteArray received;
    while (!m_stop) {
        // StopReading polls for no events, which only sleeps; unread data piles up in the kernel
        // until the sender blocks.
        if (m_mode == Mode::StopReading) {
            pollfd p { fd, 0, 0 };
            ::poll(&p, 1, 10);
            continue;
        }
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, 10) <= 0)
            continue;
        char buffer[4096];
        int want = sizeof buffer;
        if (m_mode == Mode::DisconnectAfter)
            want = std::min<int>(want, m_disconnectAfter - received.size());
        const ssize_t n = want > 0 ? ::recv(fd, buffer, want, 0) : 0;
        // recv returning 0 or an error ends this connection's job.
        if (n <= 0 && want > 0)
            break;
        if (n > 0) {
            received.append(buffer, static_cast<int>(n));
            std::lock_guard lock(m_mutex);
            // The time of the newest byte lets tests see when the sender stopped writing.
            m_lastByte = std::chrono::steady_clock::now();
        }
        if (m_mode == Mode::DisconnectAfter && received.size() >= m_disconnectAfter) {
            // Reset, as a printer that is switched off mid-job does.
            const linger hard { 1, 0 };
            // A linger of zero seconds makes close reset the connection instead of closing it
            // normally.
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            break;
        }
    }
    ::close(fd);
    std::lock_guard lock(m_mutex);
    // The job is recorded after the socket is closed, even when it holds no bytes.
    m_jobs << received;
    m_changed.notify_all();
}

QList<QByteArray> FakeEscPosPrinter::jobs() const
{
    std::lock_guard lock(m_mutex);
    return m_jobs;
}

bool FakeEscPosPrinter::waitForJobs(int count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    // The predicate returns at once if enough jobs are already recorded, and returns false if the
    // timeout passes first.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_jobs.size() >= count; });
}

std::chrono::steady_clock::time_point FakeEscPosPrinter::lastByteAt() const
{
    std::lock_guard lock(m_mutex);
    return m_lastByte;
}

void FakeEscPosPrinter::clear()
{
    std::lock_guard lock(m_mutex);
    // Only jobs are cleared; lastByteAt keeps its last value.
    m_jobs.clear();
}

int FakeEscPosPrinter::refusingPort()
{
    int port = 0;
    // The port is bound and then closed, so no listener remains there and connections to it are
    // refused.
    const int fd = listenOnLoopback(1, 0, &port);
    ::close(fd);
    return port;
}

HangingListener::HangingListener()
{
    // With a backlog of 0 and nothing ever calling accept, the two connections below occupy the
    // queue.
    m_listen = listenOnLoopback(0, 0, &m_port);
    // Fill the queue of connections not yet accepted; later ones are not answered.
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(m_port));
    for (int i = 0; i < 2; ++i) {
        // Nonblocking sockets let connect return at once instead of waiting; they stay open until
        // the destructor.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        m_fillers << fd;
    }
}

HangingListener::~HangingListener()
{
    for (int fd : m_fillers)
        ::close(fd);
    ::close(m_listen);
}
