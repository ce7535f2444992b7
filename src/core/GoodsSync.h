#pragma once

#include <QObject>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

// Keeps the till's copy of the shop's goods (GoodsCache) current, on a thread of its own
// with its own database connection, so that no window ever waits for it: a full copy
// first, then every `pollMs` the changes after the version it holds ("pcGoodsSync",
// page by page, with removals; a server that has gone back behind the till sends the
// whole copy again with `reset`). A poll that finds nothing new costs the server one
// small reply. While the till is offline (ServerLink) the same request, with the short
// time limit, is the probe that finds the server again every `probeMs`. An account that
// may not sell is refused the goods: the worker then stops asking, without a word.
class GoodsSync : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollMs = 10000;
    static constexpr int kProbeMs = 3000;

    GoodsSync(QString databaseFile, QString account, QObject* parent = nullptr);
    ~GoodsSync() override;

    void start();
    void stop();
    // Ask the server now.
    void nudge();
    // The waits between requests (tests and benchmarks shorten or lengthen them).
    void setPeriods(int pollMs, int probeMs);

    // Passes ended so far, and whether the server refused this account the goods.
    quint64 passes() const;
    bool refused() const;
    // No pass under way and none asked for: the worker waits out its period.
    bool idle() const;

signals:
    // A pass brought the copy up to `version`; `changes` goods were written or removed.
    void synced(qint64 version, int changes);

private:
    enum class PassEnd { Current, NoAnswer, Refused, Failed };
    void run();
    PassEnd pass(class GoodsCache& cache);

    const QString m_file;
    const QString m_account;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_nudged = false;
    bool m_passing = false;
    bool m_refused = false;
    quint64 m_passes = 0;
    int m_pollMs = kPollMs;
    int m_probeMs = kProbeMs;
    QMetaObject::Connection m_linkWatch;
};
