#include "members/RemoteMemberStore.h"

#include "core/Convert.h"
#include "core/ReplyEnvelope.h"
#include "core/uGetDataThread.h"

namespace {
const QString kQuery = QStringLiteral("pcIntegralQuery");
const QString kAdd = QStringLiteral("pcSetAddUser");
const QString kChange = QStringLiteral("pcSetIntegral");
const QString kDelete = QStringLiteral("pcSetDelUser");
const QString kOk = QStringLiteral("200");
const QString kRefused = QStringLiteral("401");

QString pointsOf(const ReplyEnvelope& reply)
{
    return jsonText(reply.msgObject(), "inttegral");
}
} // namespace

RemoteMemberStore::RemoteMemberStore(QString user)
    : m_user(std::move(user))
{
}

std::optional<ReplyEnvelope> RemoteMemberStore::send(const QString& path, const QString& phone, const QString& integral)
{
    const QString request = integral.isNull()
        ? requestText(path, m_user, { { QStringLiteral("viphone"), phone } })
        : requestText(path, m_user, { { QStringLiteral("viphone"), phone }, { QStringLiteral("integral"), integral } });
    const QString reply = fetchReplyText(request);
    if (isEmptyReply(reply))
        return std::nullopt;
    return ReplyEnvelope::parse(reply);
}

QString RemoteMemberStore::statusOf(const QString& path, const QString& phone)
{
    const auto reply = send(path, phone);
    return reply ? reply->status() : QString();
}

MemberResult RemoteMemberStore::add(const QString& phone)
{
    const QString status = statusOf(kAdd, phone);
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
        return { MemberOutcome::Done, pointsOf(*reply) };
    if (status == kRefused)
        return { MemberOutcome::NotFound, {} };
    return { MemberOutcome::Failed, {} };
}

MemberResult RemoteMemberStore::change(const QString& phone, const QString& balance)
{
    const auto reply = send(kChange, phone, balance);
    if (!reply)
        return { MemberOutcome::ChangeNoReply, QStringLiteral("?") };
    if (reply->status() == kOk)
        return { MemberOutcome::Done, balance };
    return { MemberOutcome::ChangeFailed, {} };
}

MemberResult RemoteMemberStore::exchange(const QString& phone, int points)
{
    const auto reply = send(kQuery, phone);
    if (!reply)
        return { MemberOutcome::NoReply, {} };
    if (reply->status() != kOk)
        return { MemberOutcome::NotFound, {} };
    const int balance = toInt32(pointsOf(*reply));
    if (points > balance)
        return { MemberOutcome::TooMuch, {} };
    return change(phone, QString::number(static_cast<qint64>(balance) - points));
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
    if (pointsOf(*reply) == value)
        return { MemberOutcome::AlreadySet, value };
    return change(phone, value);
}

MemberResult RemoteMemberStore::remove(const QString& phone)
{
    const QString status = statusOf(kDelete, phone);
    if (status == kOk)
        return { MemberOutcome::Done, {} };
    if (status == kRefused)
        return { MemberOutcome::NotFound, {} };
    return { MemberOutcome::Failed, {} };
}
