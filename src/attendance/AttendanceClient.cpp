#include "attendance/AttendanceClient.h"

#include "core/ReplyEnvelope.h"
#include "core/uGetDataThread.h"

namespace {

struct Fetched {
    AttendanceClient::Reply reply = AttendanceClient::Reply::Empty;
    std::optional<ReplyEnvelope> envelope;
};

// Judges the reply text before decoding: a failed request, then the required word
// anywhere in the raw text, then the JSON object.
Fetched fetch(const QString& request, const QString& requiredWord)
{
    const QString text = fetchReplyText(request);
    if (isEmptyReply(text))
        return {};
    if (!text.contains(requiredWord))
        return { AttendanceClient::Reply::MissingWord, std::nullopt };
    return { AttendanceClient::Reply::Decoded, ReplyEnvelope::parse(text) };
}

const QString kStatus = QStringLiteral("status");

} // namespace

AttendanceClient::AttendanceClient(QString user)
    : m_user(std::move(user))
{
}

AttendanceClient::ClockState AttendanceClient::clockState()
{
    const Fetched f = fetch(requestText(QStringLiteral("pcSaleClick"), m_user), QStringLiteral("is_sign"));
    ClockState s { f.reply, false };
    if (f.envelope)
        s.signedIn = jsonText(f.envelope->root(), "is_sign") == u"1";
    return s;
}

AttendanceClient::Status AttendanceClient::clockIn()
{
    const Fetched f = fetch(requestText(QStringLiteral("pcGoClick"), m_user), kStatus);
    return { f.reply, f.envelope ? f.envelope->status() : QString() };
}

AttendanceClient::Status AttendanceClient::clockOut()
{
    const Fetched f = fetch(requestText(QStringLiteral("pcLoginOut"), m_user), kStatus);
    return { f.reply, f.envelope ? f.envelope->status() : QString() };
}

AttendanceClient::Records AttendanceClient::records(const std::optional<QString>& staffPhone)
{
    const QString request = staffPhone
        ? requestText(QStringLiteral("pcQueryLog"), m_user, { { QStringLiteral("queryphone"), *staffPhone } })
        : requestText(QStringLiteral("pcQueryLog"), m_user);
    const Fetched f = fetch(request, kStatus);
    Records r { f.reply, {}, {} };
    if (!f.envelope)
        return r;
    r.status = f.envelope->status();
    if (r.status != u"200")
        return r;
    const nlohmann::json& entries = jsonMember(f.envelope->root(), "phone");
    if (!entries.is_array())
        return r;
    for (const auto& e : entries)
        r.records.append({ jsonText(e, "date"), jsonText(e, "login_time"), jsonText(e, "login_out_time") });
    return r;
}

AttendanceClient::Staff AttendanceClient::staff()
{
    const Fetched f = fetch(requestText(QStringLiteral("pcGetSalePhone"), m_user), kStatus);
    Staff s { f.reply, {}, {} };
    if (!f.envelope)
        return s;
    s.status = f.envelope->status();
    if (s.status != u"200")
        return s;
    const nlohmann::json& entries = f.envelope->data();
    if (!entries.is_array())
        return s;
    for (const auto& e : entries)
        s.phones << jsonText(e, "phone");
    return s;
}
