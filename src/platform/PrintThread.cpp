/*
 * Runs printing jobs one at a time, in queued order, on a single detached thread that the first
 * call to queue starts. Each job carries its work, an optional done callback and the round it was
 * queued in. The thread runs the work without the lock, then posts done to the application's
 * thread only when the round is still the current one. finish waits on the same mutex for the
 * queue to drain; on timeout it drops the waiting jobs and raises the round, so a job still
 * running then reports to nobody.
 */
#include "platform/PrintThread.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {
// The thread and its jobs. Never freed: the thread may still be inside a job when the
// program ends.
struct JobQueue {
    struct Job {
        PrintThread::Work work;
        PrintThread::Done done;
        quint64 round = 0;
    };
    std::mutex mutex;
    std::condition_variable queued;
    std::condition_variable over;
    std::deque<Job> jobs;
    bool running = false;
    bool started = false;
    // Raised when jobs are abandoned: a job of an earlier round tells nobody its end.
    quint64 round = 0;

    void run()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                queued.wait(lock, [this] { return !jobs.empty(); });
                job = std::move(jobs.front());
                jobs.pop_front();
                running = true;
            }
            // The work runs unlocked so that queue and pending are not held up while a printer is
            // slow.
            const QString error = job.work();
            std::lock_guard lock(mutex);
            running = false;
            // Example: a job queued in round 0 that is still running when finish times out sees
            // round 1 here, so its done is skipped.
            if (job.done && job.round == round && QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [done = std::move(job.done), error] { done(error); },
                    Qt::QueuedConnection);
            over.notify_all();
        }
    }
};

JobQueue& jobQueue()
{
    static JobQueue* queue = new JobQueue;
    return *queue;
}
} // namespace

void PrintThread::queue(Work work, Done done)
{
    JobQueue& q = jobQueue();
    std::lock_guard lock(q.mutex);
    q.jobs.push_back({ std::move(work), std::move(done), q.round });
    if (!q.started) {
        q.started = true;
        std::thread([&q] { q.run(); }).detach();
    }
    q.queued.notify_one();
}

int PrintThread::pending()
{
    JobQueue& q = jobQueue();
    std::lock_guard lock(q.mutex);
    return static_cast<int>(q.jobs.size()) + (q.running ? 1 : 0);
}

bool PrintThread::finish(int waitMs)
{
    JobQueue& q = jobQueue();
    std::unique_lock lock(q.mutex);
    if (q.over.wait_for(lock, std::chrono::milliseconds(waitMs), [&q] { return q.jobs.empty() && !q.running; }))
        return true;
    q.jobs.clear();
    ++q.round;
    return false;
}
