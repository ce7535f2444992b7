/*
 * Counts commits and lost writes per thread, and pools database connections up to a fixed number.
 * acquire() hands out an idle usable connection, or opens a new one, and blocks while all are
 * leased. A Lease returns its connection when destroyed; release() and dropIdle() free the slot of
 * any connection that is discarded.
 */
#include "Database.h"

namespace {
thread_local std::uint64_t tlCommitsSent = 0;
thread_local std::uint64_t tlSeenWritesLost = 0;
}

std::uint64_t dbCommitsSent()
{
    return tlCommitsSent;
}

void noteCommitSent()
{
    ++tlCommitsSent;
}

std::uint64_t dbSeenWritesLost()
{
    return tlSeenWritesLost;
}

void noteSeenWritesLost()
{
    ++tlSeenWritesLost;
}

DbPool::Lease::~Lease()
{
    if (m_db)
        m_pool->release(std::move(m_db));
}

DbPool::DbPool(Opener open, int size)
    : m_open(std::move(open))
    , m_size(size < 1 ? 1 : size)
{
}

DbPool::Lease DbPool::acquire()
{
    {
        std::unique_lock lock(m_mutex);
        // A slot is reserved by incrementing m_opened under the lock, so opening outside the lock
        // never exceeds m_size.
        m_cv.wait(lock, [this] { return !m_free.empty() || m_opened < m_size; });
        while (!m_free.empty()) {
            auto db = std::move(m_free.back());
            m_free.pop_back();
            if (db->usable())
                return Lease(*this, std::move(db));
            --m_opened; // broken while it waited: a new one is opened instead
        }
        ++m_opened;
    }
    try {
        return Lease(*this, m_open());
    } catch (...) {
        {
            std::lock_guard lock(m_mutex);
            // A failed open gives its slot back and wakes one waiter to try again.
            --m_opened;
        }
        m_cv.notify_one();
        throw;
    }
}

void DbPool::release(std::unique_ptr<Db> db)
{
    {
        std::lock_guard lock(m_mutex);
        if (db->usable())
            m_free.push_back(std::move(db));
        else
            --m_opened;
    }
    m_cv.notify_one();
}

void DbPool::dropIdle()
{
    std::vector<std::unique_ptr<Db>> idle;
    {
        std::lock_guard lock(m_mutex);
        // Idle connections are closed when idle leaves scope, after the lock is released;
        // notify_all is used because several slots may now be free.
        idle.swap(m_free);
        m_opened -= static_cast<int>(idle.size());
    }
    m_cv.notify_all();
}
