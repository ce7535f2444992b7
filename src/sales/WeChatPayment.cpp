/*
 * Talks to the shop server for WeChat code payment: submit sends the charge with the sale id as
 * its Idempotency-Key, and waitForPayment polls the order's status, pausing between polls through
 * one wait hook shared by the whole process.
 */
#include "sales/WeChatPayment.h"

#include "core/Clock.h"
#include "core/ReplyEnvelope.h"
#include "core/RequestText.h"

#include <chrono>
#include <thread>

namespace {
// Shared by every WeChatPayment; setWait replaces it, and while it is empty the wait sleeps or
// moves the pinned clock.
WeChatPayment::Wait g_wait;

void waitBetweenQueries(int ms)
{
    if (g_wait) {
        g_wait(ms);
        return;
    }
    if (Clock::isPinned())
        Clock::advance(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
} // namespace

WeChatPayment::WeChatPayment(QString user)
    : m_user(std::move(user))
{
}

void WeChatPayment::setWait(Wait wait)
{
    g_wait = std::move(wait);
}

std::optional<QString> WeChatPayment::submit(const QString& totalText, const QString& authCode, const QString& saleId)
{
    const auto envelope
        = fetchEnvelope(requestText(QStringLiteral("pcGoPay"), m_user,
                            { { QStringLiteral("total_feel"), totalText }, { QStringLiteral("auth_code"), authCode } }),
            { { QByteArrayLiteral("Idempotency-Key"), saleId.toLatin1() } });
    if (!envelope)
        return std::nullopt;
    return envelope->msg();
}

QString WeChatPayment::status(const QString& orderNo)
{
    const auto envelope = fetchEnvelope(
        requestText(QStringLiteral("pcQueryOrder"), m_user, { { QStringLiteral("out_trade_no"), orderNo } }));
    return envelope ? envelope->status() : QString();
}

bool WeChatPayment::waitForPayment(const QString& orderNo)
{
    m_queries = 0;
    // m_queries is reset on each call, so queriesMade reports this call only; a payment reported
    // done on the third query takes three queries and two waits.
    while (m_queries < kMaxQueries) {
        ++m_queries;
        if (status(orderNo) == u"200")
            return true;
        waitBetweenQueries(kQueryIntervalMs);
    }
    return false;
}
