/*
 * Sends a byte string to a receipt printer by one of three routes, chosen by the PrinterAddress
 * kind. Each route is bounded by the connect and write times in g_limits. The network route looks
 * up the host on a detached thread and connects without blocking. It then writes everything and
 * waits until the kernel's send queue is empty before half-closing. queue hands the same work to
 * PrintThread with the limits copied at queue time, while send runs it on the caller's thread.
 * Every route returns an empty string on success, or a message for the cashier.
 */
#include "platform/EscPosPort.h"

#include "platform/PrintThread.h"

#ifdef TALLYO_HAVE_CUPS
#include <cups/cups.h>
#endif

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {
// queue copies these limits when a job is queued, so a later setLimits does not change jobs
// already waiting.
EscPosPort::Limits g_limits;

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline)
{
    // Milliseconds left, never negative, as the int poll takes. A passed deadline gives 0, which
    // makes poll return at once.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Closes the descriptor when it goes out of scope. A held -1 is left alone, so a failed connect or
// open needs no extra path.
class Fd {
public:
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Shared between the waiting caller and the lookup thread, so whichever lets go last frees the
// address list. A caller that gives up early still leaves the thread a live object to write to.
struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    addrinfo* found = nullptr;
    ~Lookup()
    {
        if (found)
            freeaddrinfo(found);
    }
};

// The printer's addresses, looked up within the deadline: a name server that does not
// answer must not hold the till. A lookup still running then finishes on its own.
addrinfo* lookUp(const PrinterAddress& printer, Clock::time_point deadline, std::shared_ptr<Lookup>* keep)
{
    auto lookup = std::make_shared<Lookup>();
    *keep = lookup;
    // Host and port are copied into the thread as byte arrays, so a slow lookup never touches the
    // caller's PrinterAddress.
    std::thread([lookup, host = printer.host.toUtf8(), port = QByteArray::number(printer.port)] {
        addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        // The port is passed as a number, so no service-name lookup is made.
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* found = nullptr;
        if (getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0)
            found = nullptr;
        std::lock_guard lock(lookup->mutex);
        lookup->found = found;
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();
    std::unique_lock lock(lookup->mutex);
    // The predicate guards against spurious wake-ups. On timeout finished is still false, nullptr
    // is returned, and the thread carries on by itself.
    lookup->done.wait_until(lock, deadline, [&] { return lookup->finished; });
    return lookup->finished ? lookup->found : nullptr;
}

// Connects within the deadline; returns the socket or -1 with *error set.
int connectTo(const PrinterAddress& printer, Clock::time_point deadline, QString* error)
{
    std::shared_ptr<Lookup> lookup;
    addrinfo* found = lookUp(printer, deadline, &lookup);
    if (!found) {
        *error = QStringLiteral("找不到打印机 %1").arg(printer.display());
        return -1;
    }
    int lastError = ETIMEDOUT;
    int fd = -1;
    // Tries each address in order until one connects. All of them share the one deadline, so a
    // slow first address can leave no time for the rest.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0) {
            lastError = errno;
            continue;
        }
        int rc = ::connect(s, a->ai_addr, a->ai_addrlen);
        // A non-blocking connect reports EINPROGRESS. The socket turning writable means the
        // attempt has ended, and SO_ERROR says whether it succeeded.
        if (rc < 0 && errno == EINPROGRESS) {
            pollfd p { s, POLLOUT, 0 };
            rc = ::poll(&p, 1, msLeft(deadline));
            if (rc == 0) {
                lastError = ETIMEDOUT;
                rc = -1;
            } else if (rc > 0) {
                int soError = 0;
                socklen_t len = sizeof soError;
                getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &len);
                lastError = soError;
                rc = soError == 0 ? 0 : -1;
            } else {
                lastError = errno;
            }
        } else if (rc < 0) {
            lastError = errno;
        }
        if (rc == 0)
            fd = s;
        else
            ::close(s);
    }
    if (fd < 0) {
        // Only the last address's failure decides the message: refused, timed out, or the system's
        // text for any other error.
        if (lastError == ECONNREFUSED)
            *error = QStringLiteral("打印机 %1 拒绝连接").arg(printer.display());
        else if (lastError == ETIMEDOUT)
            *error = QStringLiteral("连接打印机 %1 超时").arg(printer.display());
        else
            *error = QStringLiteral("无法连接打印机 %1: %2").arg(printer.display(), systemError(lastError));
    }
    return fd;
}

QString brokenOff(const PrinterAddress& printer)
{
    return QStringLiteral("打印机 %1 中途断开了连接").arg(printer.display());
}

QString timedOut(const PrinterAddress& printer)
{
    return QStringLiteral("打印机 %1 没有接收数据(超时)").arg(printer.display());
}

// Writes everything within the deadline: to a socket or a device file.
QString writeAll(int fd, const QByteArray& data, bool socket, const PrinterAddress& printer, Clock::time_point deadline)
{
    qsizetype done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE, so the failure comes back as
        // EPIPE instead. Device files use plain write.
        const ssize_t n = socket ? ::send(fd, data.constData() + done, data.size() - done, MSG_NOSIGNAL)
                                 : ::write(fd, data.constData() + done, data.size() - done);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            if (errno == EPIPE || errno == ECONNRESET)
                return brokenOff(printer);
            return QStringLiteral("打印机 %1 写入失败: %2").arg(printer.display(), systemError(errno));
        }
        pollfd p { fd, POLLOUT, 0 };
        // EAGAIN, or a write of zero, waits here for room until the deadline. A poll error falls
        // through and the write is retried.
        if (::poll(&p, 1, msLeft(deadline)) == 0)
            return timedOut(printer);
    }
    return QString();
}

// Waits until the printer's side has acknowledged every byte sent, so that a printer
// that stops reading or drops the connection is told apart from one that printed.
QString waitUntilTaken(int fd, const PrinterAddress& printer, Clock::time_point deadline)
{
    for (;;) {
        int unacked = 0;
        // SIOCOUTQ gives the bytes the kernel still holds for this socket, whether unsent or
        // unacknowledged. Where the ioctl fails, a completed write counts as success.
        if (::ioctl(fd, SIOCOUTQ, &unacked) < 0)
            return QString(); // not known here; the data has been handed over
        int soError = 0;
        socklen_t len = sizeof soError;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
        if (soError != 0)
            return brokenOff(printer);
        if (unacked == 0)
            return QString();
        if (msLeft(deadline) == 0)
            return timedOut(printer);
        // Status bytes the printer may send are read and dropped; its end of the
        // connection closing before all was taken is a break.
        pollfd p { fd, POLLIN, 0 };
        // Waits at most 2 ms per round, so the send queue is checked again about every 2 ms even
        // when nothing arrives.
        if (::poll(&p, 1, std::min(msLeft(deadline), 2)) > 0) {
            char sink[256];
            const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                // A peer that closed or failed still counts as printed if its queue is empty at
                // that moment.
                if (::ioctl(fd, SIOCOUTQ, &unacked) == 0 && unacked == 0)
                    return QString();
                return brokenOff(printer);
            }
        }
    }
}

QString sendNetwork(const PrinterAddress& printer, const QByteArray& data, const EscPosPort::Limits& limits)
{
    QString error;
    // The connect deadline covers the lookup and the connection. The write deadline starts only
    // after them, so with the defaults a send can take about 2000 + 5000 = 7000 ms.
    const Fd fd(connectTo(printer, Clock::now() + std::chrono::milliseconds(limits.connectMs), &error));
    if (fd.get() < 0)
        return error;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limits.writeMs);
    error = writeAll(fd.get(), data, true, printer, deadline);
    if (error.isEmpty())
        error = waitUntilTaken(fd.get(), printer, deadline);
    if (error.isEmpty())
        ::shutdown(fd.get(), SHUT_WR);
    return error;
}

QString sendDevice(const PrinterAddress& printer, const QByteArray& data, const EscPosPort::Limits& limits)
{
    // O_NONBLOCK makes a device that cannot take data return EAGAIN, so writeAll polls under the
    // deadline instead of blocking.
    const Fd fd(::open(printer.path.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_APPEND));
    if (fd.get() < 0)
        return QStringLiteral("无法打开打印机 %1: %2").arg(printer.path, systemError(errno));
    // There is no acknowledgement wait for device files: success means the device accepted every
    // byte.
    return writeAll(fd.get(), data, false, printer, Clock::now() + std::chrono::milliseconds(limits.writeMs));
}

QString sendCups(const PrinterAddress& printer, const QByteArray& data, const EscPosPort::Limits& limits)
{
#ifdef TALLYO_HAVE_CUPS
    http_t* http
        = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, limits.connectMs, nullptr);
    if (!http)
        return QStringLiteral("无法连接打印服务(CUPS),%1 无法打印").arg(printer.display());
    // CUPS takes the timeout in seconds, so 5000 ms becomes 5.0.
    httpSetTimeout(http, limits.writeMs / 1000.0, nullptr, nullptr);
    const QByteArray queue = printer.queue.toUtf8();
    QString error;
    const int job = cupsCreateJob(http, queue.constData(), "小票", 0, nullptr);
    // A job id of zero or less means the server refused to create the job.
    if (job <= 0) {
        error = QStringLiteral("%1 无法打印: %2").arg(printer.display(), QString::fromUtf8(cupsLastErrorString()));
    } else if (cupsStartDocument(http, queue.constData(), job, "小票", CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE
        || cupsWriteRequestData(http, data.constData(), static_cast<size_t>(data.size())) != HTTP_STATUS_CONTINUE
        || cupsFinishDocument(http, queue.constData()) != IPP_STATUS_OK) {
        error = QStringLiteral("%1 打印失败: %2").arg(printer.display(), QString::fromUtf8(cupsLastErrorString()));
    }
    // The connection is closed whether or not the job succeeded.
    httpClose(http);
    return error;
#else
    Q_UNUSED(data);
    Q_UNUSED(limits);
    return QStringLiteral("本程序没有 CUPS 支持,无法使用 %1").arg(printer.display());
#endif
}

QString sendWithin(const PrinterAddress& printer, const QByteArray& data, const EscPosPort::Limits& limits)
{
    switch (printer.kind) {
    case PrinterAddress::Kind::Network:
        return sendNetwork(printer, data, limits);
    case PrinterAddress::Kind::Device:
        return sendDevice(printer, data, limits);
    case PrinterAddress::Kind::CupsQueue:
        return sendCups(printer, data, limits);
    // System and Invalid addresses reach the settings error below without any attempt to send.
    case PrinterAddress::Kind::System:
    case PrinterAddress::Kind::Invalid:
        break;
    }
    return QStringLiteral("小票打印机设置有误");
}

} // namespace

void EscPosPort::queue(const PrinterAddress& printer, const QByteArray& data, Done done)
{
    // The lambda captures copies of the address, the data and the current limits, since it runs
    // later on the printing thread.
    PrintThread::queue(
        [printer, data, limits = g_limits] { return sendWithin(printer, data, limits); }, std::move(done));
}

int EscPosPort::pending()
{
    return PrintThread::pending();
}

bool EscPosPort::finish(int waitMs)
{
    return PrintThread::finish(waitMs);
}

QString EscPosPort::send(const PrinterAddress& printer, const QByteArray& data)
{
    // Runs on the caller's thread, which blocks for up to the limits.
    return sendWithin(printer, data, g_limits);
}

void EscPosPort::setLimits(const Limits& limits)
{
    g_limits = limits;
}

EscPosPort::Limits EscPosPort::limits()
{
    return g_limits;
}
