/*
 * Sends the pcCancelPay request for a sale and turns the reply into a ChargeCancel. No HTTP status
 * at all means NoAnswer. Any other result starts as Failed and becomes Cancelled, Refunded or Paid
 * only when the reply's data names that state.
 */
#include "core/ChargeCancel.h"

#include "core/Errors.h"
#include "core/HttpGet.h"
#include "core/ReplyEnvelope.h"
#include "core/RequestText.h"
#include "core/ServerConfig.h"

ChargeCancel ChargeCancel::request(const QString& account, const QString& saleId, bool refund)
{
    const QString path = QStringLiteral("pcCancelPay");
    const QString text = refund
        ? requestText(path,
            { { QStringLiteral("phone"), account }, { QStringLiteral("out_trade_no"), saleId },
                { QStringLiteral("refund"), QStringLiteral("1") } })
        : requestText(path, { { QStringLiteral("phone"), account }, { QStringLiteral("out_trade_no"), saleId } });
    // The same sale id is sent as Idempotency-Key on every repeat of this request for the sale.
    const HttpResult r
        = httpGet(ServerConfig::baseUrl() + text, { { QByteArrayLiteral("Idempotency-Key"), saleId.toLatin1() } });
    ChargeCancel c;
    // Status 0 is taken as no reply at all, leaving the default NoAnswer.
    if (r.httpStatus == 0)
        return c;
    c.state = State::Failed;
    if (!r.ok) {
        c.why = QStringLiteral("HTTP %1").arg(r.httpStatus);
        return c;
    }
    try {
        const ReplyEnvelope reply = ReplyEnvelope::parse(QString::fromUtf8(r.body));
        if (!reply.ok()) {
            QString msg;
            // A missing or unreadable msg is ignored, so the reply's status text becomes the
            // reason instead.
            try {
                msg = reply.msg();
            } catch (const TallyoError&) {
            }
            c.why = msg.isEmpty() ? QStringLiteral("状态 ") + reply.status() : msg;
            return c;
        }
        const nlohmann::json& data = reply.data();
        // Data that is not an object, or a state outside the three known words, leaves Failed with
        // the unrecognised-reply reason.
        const QString state = data.is_object() ? jsonText(data, "state") : QString();
        if (state == u"cancelled") {
            c.state = State::Cancelled;
        } else if (state == u"refunded") {
            c.state = State::Refunded;
        } else if (state == u"paid") {
            c.state = State::Paid;
            c.orderNo = jsonText(data, "out_trade_no");
            c.totalFee = jsonText(data, "total_fee");
        } else {
            c.why = QStringLiteral("回复无法识别");
        }
    } catch (const TallyoError&) {
        c.why = QStringLiteral("回复无法识别");
    }
    return c;
}
