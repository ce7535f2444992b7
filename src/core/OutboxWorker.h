#pragma once

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class Outbox;

// Delivers the outbox to the shop server on a thread of its own, with its own database
// connection: pending sales in the order they were made, at most one request in flight,
// each with its sale id as Idempotency-Key. After a failed attempt it tries again after
// 1, 2, 4, ... seconds, never waiting more than a minute. WeChat charges left open
// (the payment window closed before the payment was seen, or the program stopped) are
// asked after with "pcQueryOrder" until they are paid (the sale is then delivered) or
// declined. The window never waits on it longer than one request.
class OutboxWorker : public QObject {
    Q_OBJECT
public:
    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kMaxRetryMs = 60000;

    explicit OutboxWorker(QString databaseFile, QObject* parent = nullptr);
    ~OutboxWorker() override;

    void start();
    void stop();
    // Something new to send: try at once.
    void nudge();

    // The payment window is charging a WeChat code for this sale: the worker leaves the
    // charge alone until the window releases it.
    void hold(const QString& saleId);
    void release(const QString& saleId);

    enum class Outcome { Delivered, Waiting, Refused };
    // Sends the outbox now and waits (the calling thread blocks, at most about one
    // request time) until this sale was tried. The sale's state afterwards.
    Outcome deliverNow(const QString& saleId);

    // Delay before the next attempt after `failures` failed passes in a row.
    static int retryDelayMs(int failures);

signals:
    // Sales not yet on the server, and sales the server refused for good.
    void countsChanged(int waiting, int refused);
    // Sales delivered by the worker on its own (kept earlier, or left by a stop).
    void deliveredLater(int sales);
    // The server refused a sale for good; `why` is its message.
    void saleRefused(const QString& saleId, const QString& why);
    // A WeChat charge completed after its payment window had closed; the sale is sent.
    void chargeCompleted(const QString& saleId, const QString& total);

private:
    struct Pass {
        bool workLeft = false; // something failed or is still open: come back later
        int deliveredLater = 0;
    };
    void run();
    Pass runPass(Outbox& box);
    void resolveCharges(Outbox& box, Pass& pass);
    void deliverPending(Outbox& box, Pass& pass);
    void publishCounts(Outbox& box);

    const QString m_file;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_passEnded;
    bool m_stopping = false;
    bool m_nudged = false;
    quint64 m_passesStarted = 0;
    quint64 m_passesEnded = 0;
    int m_failures = 0;
    std::chrono::steady_clock::time_point m_nextPass;
    QSet<QString> m_held;
    QSet<QString> m_awaited;
    // Outcomes of the sales a window is waiting for, by sale id.
    QMap<QString, Outcome> m_outcomes;
};
