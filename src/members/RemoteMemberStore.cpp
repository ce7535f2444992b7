#include "members/RemoteMemberStore.h"

#include "core/Convert.h"
#include "core/HttpGet.h"
#include "core/ReplyEnvelope.h"
#include "core/RequestText.h"

#include <QUuid>

namespace {
const QString kQuery = QStringLiteral("pcIntegralQuery");
const QString kAdd = QStringLiteral("pcSetAddUser");
const QString kChange = QStringLiteral("pcSetIntegral");
const QString kDelete = QStringLiteral("pcSetDelUser");
const QString kOk = QStringLiteral("200");
const QString kRefused = QStringLiteral("401");
const QString kStale = QStringLiteral("412");
constexpr int kExchangeAttempts = 3;

QString pointsOf(const ReplyEnvelope& reply)
{
    return jsonText(reply.msgObject(), "inttegral");
}
} // namespace

RemoteMemberStore::RemoteMemberStore(QString user)
    : m_user(std::move(user))
{
}

std::optional<ReplyEnvelope> RemoteMemberStore::send(
    const QString& path, const QString& phone, const QString& integral, const QString& ifMatch, const QString& key)
{
    const QString request = integral.isNull()
        ? requestText(path, m_user, { { QStringLiteral("viphone"), phone } })
        : requestText(path, m_user, { { QStringLiteral("viphone"), phone }, { QStringLiteral("integral"), integral } });
    RequestHeaders headers;
    if (!ifMatch.isNull())
        headers.append({ QByteArrayLiteral("If-Match"), ifMatch.toLatin1() });
    if (!key.isEmpty())
        headers.append({ QByteArrayLiteral("Idempotency-Key"), key.toLatin1() });
    return fetchEnvelope(request, headers);
}

QString RemoteMemberStore::keyedStatusOf(const QString& path, const QString& phone)
{
    const auto reply = send(path, phone, {}, {}, m_openWrite.keyFor(path + u'\n' + phone));
    if (!reply)
        return QString();
    m_openWrite.answered();
    return reply->status();
}

MemberResult RemoteMemberStore::add(const QString& phone)
{
    const QString status = keyedStatusOf(kAdd, phone);
    if (status == kOk)
        return { MemberOutcome::Done, {} };
    if (status == kRefused)
        return { MemberOutcome::Exists, {} };
    return { MemberOutcome::Failed, {} };
}

MemberResult RemoteMemberStore::search(const QString& phone)
{
    const auto reply = send(kQuery, phone);
    const QString status = reply ? reply->status() : QString();
    if (status == kOk)
        return shows(phone, { MemberOutcome::Done, pointsOf(*reply) });
    if (status == kRefused)
        return { MemberOutcome::NotFound, {} };
    return { MemberOutcome::Failed, {} };
}

MemberResult RemoteMemberStore::shows(const QString& phone, MemberResult result)
{
    if (!result.balance)
        return result; // the display stays as it was
    if (*result.balance == u"?") {
        m_shownPhone.clear();
        m_shownBalance.clear();
    } else {
        m_shownPhone = phone;
        m_shownBalance = *result.balance;
    }
    return result;
}

MemberResult RemoteMemberStore::change(const QString& phone, const QString& balance, const QString& shown)
{
    const auto reply = send(kChange, phone, balance, shown);
    if (!reply)
        return { MemberOutcome::ChangeNoReply, QStringLiteral("?") };
    if (reply->status() == kOk)
        return { MemberOutcome::Done, balance };
    if (reply->status() == kStale) {
        // Another till or a sale changed the balance since it was shown: nothing was set,
        // and the user sees the balance as it is now before setting it again.
        const auto now = send(kQuery, phone);
        if (now && now->status() == kOk)
            return { MemberOutcome::PointsChanged, pointsOf(*now) };
        return { MemberOutcome::PointsChanged, QStringLiteral("?") };
    }
    return { MemberOutcome::ChangeFailed, {} };
}

MemberResult RemoteMemberStore::exchange(const QString& phone, int points)
{
    // The same redemption asked again after its change got no reply: the same change with
    // its key. The server answers as it did if it made it; else it is made now, or refused
    // ("412") when the balance has moved, and then worked out afresh below.
    if (m_openExchange && m_openExchange->phone == phone && m_openExchange->points == points) {
        const OpenExchange open = *m_openExchange;
        const auto outcome = send(kChange, phone, open.balance, open.read, open.key);
        if (!outcome)
            return shows(phone, { MemberOutcome::ChangeNoReply, QStringLiteral("?") });
        m_openExchange.reset();
        if (outcome->status() == kOk)
            return shows(phone, { MemberOutcome::Done, open.balance });
        if (outcome->status() != kStale)
            return { MemberOutcome::ChangeFailed, {} };
    }
    m_openExchange.reset();
    // The new balance is worked out from the balance read; the server refuses it
    // ("412") when another till changed the balance in between, and it is read again.
    for (int attempt = 0;; ++attempt) {
        const auto reply = send(kQuery, phone);
        if (!reply)
            return { MemberOutcome::NoReply, {} };
        if (reply->status() != kOk)
            return { MemberOutcome::NotFound, {} };
        const QString read = pointsOf(*reply);
        const int balance = toInt32(read);
        if (points > balance)
            return { MemberOutcome::TooMuch, {} };
        const QString after = QString::number(static_cast<qint64>(balance) - points);
        const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const auto outcome = send(kChange, phone, after, read, key);
        if (outcome && outcome->status() == kStale && attempt < kExchangeAttempts - 1)
            continue;
        if (!outcome) {
            m_openExchange = OpenExchange { phone, points, after, read, key };
            return shows(phone, { MemberOutcome::ChangeNoReply, QStringLiteral("?") });
        }
        if (outcome->status() == kOk)
            return shows(phone, { MemberOutcome::Done, after });
        return { MemberOutcome::ChangeFailed, {} };
    }
}

MemberResult RemoteMemberStore::setPoints(const QString& phone, const QString& value)
{
    const auto reply = send(kQuery, phone);
    if (!reply)
        return { MemberOutcome::NoReply, {} };
    const QString status = reply->status();
    if (status == kRefused)
        return { MemberOutcome::NotFound, {} };
    if (status != kOk)
        return { MemberOutcome::Ignored, {} };
    // A textual comparison: "010" against a stored "10" still sends the change.
    const QString read = pointsOf(*reply);
    if (read == value)
        return shows(phone, { MemberOutcome::AlreadySet, value });
    // The new balance was decided on the balance the display shows for this member;
    // without one shown, on the balance just read.
    const QString shown = m_shownPhone == phone && !m_shownBalance.isEmpty() ? m_shownBalance : read;
    return shows(phone, change(phone, value, shown));
}

MemberResult RemoteMemberStore::remove(const QString& phone)
{
    const QString status = keyedStatusOf(kDelete, phone);
    if (status == kOk)
        return { MemberOutcome::Done, {} };
    if (status == kRefused)
        return { MemberOutcome::NotFound, {} };
    return { MemberOutcome::Failed, {} };
}
