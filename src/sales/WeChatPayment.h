#pragma once

#include <QString>

#include <functional>
#include <optional>

// Payment by the WeChat payment code shown on the customer's phone: "pcGoPay" hands
// the code and the amount to the shop server, which charges it; "pcQueryOrder" then
// asks, up to 36 times one second apart, whether the payment is done.
class WeChatPayment {
public:
    static constexpr int kMaxQueries = 36;
    static constexpr int kQueryIntervalMs = 1000;

    explicit WeChatPayment(QString user);

    // "pcGoPay": the order number (the reply's `msg`), or nothing when the reply was
    // empty. A reply that is not a JSON object raises. The sale id goes along as
    // Idempotency-Key: the shop server charges at most one code per sale.
    std::optional<QString> submit(const QString& totalText, const QString& authCode, const QString& saleId);

    // Asks "pcQueryOrder" until the status is "200" (true) or 36 queries went
    // unanswered (false), waiting the query interval after each one that is not done.
    // An empty reply counts as not done; a reply that is not a JSON object raises.
    bool waitForPayment(const QString& orderNo);
    int queriesMade() const { return m_queries; }
    // One "pcQueryOrder": the reply's status, empty when the reply was empty.
    QString status(const QString& orderNo);

    // The wait between two queries. By default it sleeps; with the clock pinned it
    // moves the clock on instead, so tests run the whole loop at once.
    using Wait = std::function<void(int ms)>;
    static void setWait(Wait wait); // empty: the default again

private:
    QString m_user;
    int m_queries = 0;
};
