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
// connection: at most one request in flight, each sale with its sale id as
// Idempotency-Key and the till's id (TillId of the database, made at start()) as
// X-Till-Id. Every sale has its own back-off: after a failed attempt it is tried
// again after 1, 2, 4, ... seconds, never waiting more than a minute, while the other
// sales go on in the order they were made; the retry times are kept in the outbox, so a
// restart keeps them. WeChat charges left open (the payment window closed before the
// payment was seen, or the program stopped) are asked after with "pcQueryOrder" until
// they are paid (the sale is then delivered) or declined. A charge left open under a
// sale paid in cash is cancelled with "pcCancelPay", or refunded when it completed. The
// window never waits on it longer than about one request.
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

    enum class Outcome {
        Delivered,
        Refused, // refused for good
        Failed, // the server answered with an error: the sale is tried again later
        NoAnswer, // no reply at all: tried again later
        NotTried, // the worker did not get to it in time (or is not running)
    };
    // Sends this sale now and waits (the calling thread blocks, at most about one
    // request time) until it was tried. The sale's state afterwards.
    Outcome deliverNow(const QString& saleId);

    // Delay before the next attempt after `failures` failed attempts in a row.
    static int retryDelayMs(int failures);

signals:
    // Sales not yet on the server, sales the server refused for good, and WeChat
    // charges still to cancel or refund.
    void countsChanged(int waiting, int refused, int undoing);
    // Sales delivered by the worker on its own (kept earlier, or left by a stop).
    void deliveredLater(int sales);
    // Refunds the server made after their window had stopped waiting for them.
    void refundsDeliveredLater(int refunds);
    // The server refused a sale for good; `why` is its message.
    void saleRefused(const QString& saleId, const QString& why);
    // The server refused a cash move or drawer opening for good, with no window waiting.
    void moveRefused(const QString& key, const QString& why);
    // A WeChat charge completed after its payment window had closed; the sale is sent.
    void chargeCompleted(const QString& saleId, const QString& total);
    // The open WeChat charge of a sale paid in cash was cancelled, or (`refunded`) its
    // payment of `total` went back to the customer.
    void chargeUndone(const QString& saleId, bool refunded, const QString& total);

private:
    struct Pass {
        int deliveredLater = 0;
        int refundsLater = 0;
    };
    void run();
    Pass runPass(Outbox& box);
    void resolveCharges(Outbox& box);
    void undoCharges(Outbox& box);
    void deliverPending(Outbox& box, Pass& pass);
    // The earliest retry time (ms since the epoch) of what is still to do and not held;
    // -1 when nothing is.
    qint64 nextDueMs(Outbox& box);
    void publishCounts(Outbox& box);
    bool stopping();

    const QString m_file;
    // The till's id (TillId of the database), sent with every request as X-Till-Id.
    QByteArray m_till;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_passEnded;
    bool m_stopping = false;
    bool m_nudged = false;
    quint64 m_passesStarted = 0;
    quint64 m_passesEnded = 0;
    // When the next retry is due; time_point::max() for none.
    std::chrono::steady_clock::time_point m_nextPass = std::chrono::steady_clock::time_point::max();
    QSet<QString> m_held;
    QSet<QString> m_awaited;
    // Outcomes of the sales a window is waiting for, by sale id.
    QMap<QString, Outcome> m_outcomes;
};
