#include "login/LoginPoll.h"

#include "core/Convert.h"
#include "core/ReplyEnvelope.h"
#include "core/Session.h"
#include "core/uGetDataThread.h"

LoginPoll::LoginPoll(qint64 startTickMs)
    : m_startTick(static_cast<double>(startTickMs))
{
}

LoginPoll::Outcome LoginPoll::requests(const QString& token)
{
    Outcome outcome;
    Session& s = session();

    // The token goes into the URL as it is: it only ever holds letters and digits.
    const QString scanReply = fetchReplyText(QStringLiteral("pcIsLogin?token=") + token);
    bool scanned = false;
    if (!isEmptyReply(scanReply)) {
        if (!scanReply.contains(QStringLiteral("status"))) {
            outcome.refusal = Refusal::NoStatus;
        } else {
            const ReplyEnvelope reply = ReplyEnvelope::parse(scanReply);
            if (reply.ok()) {
                s.user = jsonText(reply.data(), "phone");
                // The session the server opened for this login; every later request
                // carries it. A server without sessions sends none.
                ServerConfig::setSessionSecret(jsonText(reply.root(), "session"));
                scanned = true;
            }
        }
    }
    if (!scanned)
        return outcome;

    const QString rightsReply
        = fetchReplyText(requestText(QStringLiteral("pcGetAccess"), { { QStringLiteral("phone"), s.user } }));
    if (!isEmptyReply(rightsReply)) {
        if (!rightsReply.contains(QStringLiteral("status"))) {
            outcome.refusal = Refusal::NoRightsStatus;
        } else {
            const ReplyEnvelope reply = ReplyEnvelope::parse(rightsReply);
            if (!reply.ok()) {
                outcome.refusal = Refusal::RightsRefused;
            } else {
                s.admin = jsonInt32(reply.data(), "admin");
                s.purchase = jsonInt32(reply.data(), "purchase");
                s.sell = jsonInt32(reply.data(), "sell");
            }
        }
    }
    outcome.accepted = true;
    return outcome;
}

bool LoginPoll::checkTimeout(qint64 nowTickMs)
{
    if (m_timedOut)
        return false;
    if (static_cast<double>(nowTickMs) - m_startTick > static_cast<double>(kTimeoutMs)) {
        m_timedOut = true;
        return true;
    }
    return false;
}
