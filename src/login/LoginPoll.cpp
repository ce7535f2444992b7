#include "login/LoginPoll.h"

#include "core/ReplyEnvelope.h"
#include "core/RequestText.h"
#include "core/ServerConfig.h"
#include "core/Session.h"
#include "core/uGetDataThread.h"

#include <QRandomGenerator>
#include <QUrl>

#include <array>
#include <optional>

namespace {

QString newTillKey()
{
    // From the operating system's random source, drawn apart from the token: the token
    // stands on screen, the key never leaves the till.
    std::array<quint32, 4> words {};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QString key;
    for (const quint32 word : words)
        key += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    return key;
}

// The server's answers for a code that can no longer log in.
bool codeSpent(const QString& msg)
{
    return msg == u"登录码已过期" || msg == u"登录码已使用" || msg == u"无效的登录码";
}

LoginPoll::Line lineOfFailure(RequestFailure failure, long httpStatus)
{
    switch (failure) {
    case RequestFailure::Untrusted:
        return LoginPoll::Line::Untrusted;
    case RequestFailure::HttpStatus:
        return httpStatus >= 500 ? LoginPoll::Line::ServerFailing : LoginPoll::Line::NotShopServer;
    default:
        return LoginPoll::Line::Unreachable;
    }
}

} // namespace

LoginPoll::LoginPoll(qint64 startTickMs)
    : m_startTick(static_cast<double>(startTickMs))
    , m_tillKey(newTillKey())
{
}

FetchedReply LoginPoll::poll(const QString& token, RequestLimits limits) const
{
    // The token goes into the URL as it is: it only ever holds letters and digits.
    return fetchReply(QStringLiteral("pcIsLogin?token=") + token,
        { { QByteArrayLiteral("X-Till-Key"), m_tillKey.toLatin1() } }, limits);
}

void LoginPoll::holdCode(const QString& token)
{
    poll(token, RequestLimits::quick());
}

LoginPoll::Outcome LoginPoll::requests(const QString& token)
{
    Outcome outcome;

    const FetchedReply scanReply = poll(token);
    m_httpStatus = scanReply.httpStatus;
    if (scanReply.failure != RequestFailure::None)
        m_line = lineOfFailure(scanReply.failure, scanReply.httpStatus);
    if (isEmptyReply(scanReply.text))
        return outcome;
    if (!scanReply.text.contains(QStringLiteral("status"))) {
        m_line = Line::Waiting;
        outcome.refusal = Refusal::NoStatus;
        return outcome;
    }
    const ReplyEnvelope scan = ReplyEnvelope::parse(scanReply.text);
    if (!scan.ok()) {
        m_line = codeSpent(scan.msg()) ? Line::Expired : Line::Waiting;
        return outcome;
    }
    m_line = Line::Waiting;
    const QString phone = jsonText(scan.data(), "phone");
    // The session the server opened for this login. A server without sessions sends none.
    const QString secret = jsonText(scan.root(), "session");
    if (!m_requiredAccount.isEmpty() && phone != m_requiredAccount) {
        // Another account's session is never used, not even to ask for its rights.
        outcome.otherAccount = true;
        return outcome;
    }

    // The rights are asked with the new session; the session in use stays until the
    // login is complete.
    const QString rightsReply = fetchReplyText(
        requestText(QStringLiteral("pcGetAccess"), { { QStringLiteral("phone"), phone } }),
        { { QByteArrayLiteral("Authorization"), secret.isEmpty() ? QByteArray() : "Bearer " + secret.toLatin1() } });
    struct Rights {
        int admin, purchase, sell;
    };
    std::optional<Rights> rights;
    if (!isEmptyReply(rightsReply)) {
        if (!rightsReply.contains(QStringLiteral("status"))) {
            outcome.refusal = Refusal::NoRightsStatus;
            return outcome;
        }
        const ReplyEnvelope reply = ReplyEnvelope::parse(rightsReply);
        if (!reply.ok()) {
            outcome.refusal = Refusal::RightsRefused;
            return outcome;
        }
        rights = Rights { jsonInt32(reply.data(), "admin"), jsonInt32(reply.data(), "purchase"),
            jsonInt32(reply.data(), "sell") };
    }

    Session& s = session();
    s.user = phone;
    if (rights) {
        s.admin = rights->admin;
        s.purchase = rights->purchase;
        s.sell = rights->sell;
    }
    ServerConfig::setSessionSecret(secret);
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

QString LoginPoll::serverAddress(const QString& baseUrl)
{
    const QUrl url(baseUrl);
    const int port = url.port(url.scheme() == u"https" ? 443 : 80);
    const QString host = url.host();
    return (host.contains(u':') ? u'[' + host + u']' : host) + u':' + QString::number(port);
}
