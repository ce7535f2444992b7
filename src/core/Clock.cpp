/*
 * Keeps the pinned time and tick in globals behind one mutex. While pinned, now and tickMs return
 * those values; otherwise they read the system clock and a monotonic timer that starts on first
 * use.
 */
#include "core/Clock.h"

#include <QElapsedTimer>

#include <atomic>
#include <mutex>

namespace {
std::mutex g_mutex;
bool g_pinned = false;
QDateTime g_pinnedAt;
qint64 g_pinnedTick = 0;

QElapsedTimer& monotonic()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}
} // namespace

QDateTime Clock::now()
{
    std::lock_guard lock(g_mutex);
    return g_pinned ? g_pinnedAt : QDateTime::currentDateTime();
}

qint64 Clock::tickMs()
{
    std::lock_guard lock(g_mutex);
    return g_pinned ? g_pinnedTick : monotonic().elapsed();
}

void Clock::pin(const QDateTime& at)
{
    std::lock_guard lock(g_mutex);
    // Pinning again keeps the tick where it was, so only the date-time jumps.
    if (!g_pinned)
        g_pinnedTick = monotonic().elapsed();
    g_pinned = true;
    g_pinnedAt = at;
}

void Clock::advance(qint64 ms)
{
    std::lock_guard lock(g_mutex);
    // When not yet pinned, advance first pins at the current moment. advance(1000) alone therefore
    // puts both readings one second past the moment of the call.
    if (!g_pinned) {
        g_pinned = true;
        g_pinnedAt = QDateTime::currentDateTime();
        g_pinnedTick = monotonic().elapsed();
    }
    g_pinnedAt = g_pinnedAt.addMSecs(ms);
    g_pinnedTick += ms;
}

void Clock::unpin()
{
    std::lock_guard lock(g_mutex);
    // Unpinning returns both readings to the system clock and the timer.
    g_pinned = false;
}

bool Clock::isPinned()
{
    std::lock_guard lock(g_mutex);
    return g_pinned;
}
