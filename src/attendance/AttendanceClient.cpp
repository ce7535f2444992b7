/*
 * Sends the attendance requests and turns each reply into an outcome for the window. fetch()
 * classifies the raw reply as empty, missing its word, or decoded, and unusable() maps the first
 * two to fixed outcomes. Each request then reads the envelope's status and, for lists, its array.
 * Only clockOut keeps state between calls: the repeat key of a clock-out that got no reply.
 */
#include "attendance/AttendanceClient.h"

#include "core/ReplyEnvelope.h"
#include "core/RequestText.h"
#include "core/uGetDataThread.h"

namespace {

// envelope is set only for a decoded reply; the defaults describe an empty reply.
struct Fetched {
    AttendanceClient::Reply reply = AttendanceClient::Reply::Empty;
    std::optional<ReplyEnvelope> envelope;
};

// Judges the reply text before decoding: a failed request, then the required word
// anywhere in the raw text, then the JSON object.
Fetched fetch(const QString& request, const QString& requiredWord, const RequestHeaders& headers = {})
{
    const QString text = fetchReplyText(request, headers);
    if (isEmptyReply(text))
        return {};
    // The word is searched in the raw text, so it can match anywhere, not only as a key.
    if (!text.contains(requiredWord))
        return { AttendanceClient::Reply::MissingWord, std::nullopt };
    return { AttendanceClient::Reply::Decoded, ReplyEnvelope::parse(text) };
}

const QString kStatus = QStringLiteral("status");

// The outcome of a reply that did not come, or came without its word; nothing for a
// decoded one.
std::optional<AttendanceOutcome> unusable(AttendanceClient::Reply reply)
{
    switch (reply) {
    case AttendanceClient::Reply::Empty:
        return AttendanceOutcome::NoReply;
    case AttendanceClient::Reply::MissingWord:
        return AttendanceOutcome::MissingWord;
    case AttendanceClient::Reply::Decoded:
        break;
    }
    return std::nullopt;
}

} // namespace

AttendanceClient::AttendanceClient(QString user)
    : m_user(std::move(user))
{
}

AttendanceClient::ClockState AttendanceClient::clockState()
{
    const Fetched f = fetch(requestText(QStringLiteral("pcSaleClick"), m_user), QStringLiteral("is_sign"));
    // A decoded reply counts as Done; signedIn stays false unless is_sign reads "1".
    ClockState s { f.reply, unusable(f.reply).value_or(AttendanceOutcome::Done), false };
    if (f.envelope)
        s.signedIn = jsonText(f.envelope->root(), "is_sign") == u"1";
    return s;
}

AttendanceClient::Status AttendanceClient::clockIn()
{
    const Fetched f = fetch(requestText(QStringLiteral("pcGoClick"), m_user), kStatus);
    Status s { f.reply, unusable(f.reply).value_or(AttendanceOutcome::Failed), {} };
    if (!f.envelope)
        return s;
    s.status = f.envelope->status();
    // "401": clocked in already, as good as clocking in now.
    if (s.status == u"200" || s.status == u"401")
        s.outcome = AttendanceOutcome::Done;
    return s;
}

AttendanceClient::Status AttendanceClient::clockOut()
{
    const QString request = requestText(QStringLiteral("pcLoginOut"), m_user);
    const Fetched f = fetch(request, kStatus, m_openClockOut.headerFor(request));
    // Any reply that came, even one missing its word, ends the key's use. Only a failed request
    // keeps the key for the next clock-out.
    if (f.reply != Reply::Empty)
        m_openClockOut.answered();
    Status s { f.reply, unusable(f.reply).value_or(AttendanceOutcome::Failed), {} };
    if (!f.envelope)
        return s;
    s.status = f.envelope->status();
    // Unlike clockIn, only "200" succeeds here; "401" stays Failed.
    if (s.status == u"200")
        s.outcome = AttendanceOutcome::Done;
    return s;
}

AttendanceClient::Records AttendanceClient::records(const std::optional<QString>& staffPhone)
{
    // When a phone is given, the request carries it as queryphone.
    const QString request = staffPhone
        ? requestText(QStringLiteral("pcQueryLog"), m_user, { { QStringLiteral("queryphone"), *staffPhone } })
        : requestText(QStringLiteral("pcQueryLog"), m_user);
    const Fetched f = fetch(request, kStatus);
    // Any status but "200", "401" included, means no records.
    Records r { f.reply, unusable(f.reply).value_or(AttendanceOutcome::NoRecords), {}, {} };
    if (!f.envelope)
        return r;
    r.status = f.envelope->status();
    if (r.status != u"200")
        return r;
    // The records sit in the root's "phone" member. A member that is not an array yields no
    // records, and so Empty.
    const nlohmann::json& entries = jsonMember(f.envelope->root(), "phone");
    if (entries.is_array()) {
        for (const auto& e : entries)
            r.records.append({ jsonText(e, "date"), jsonText(e, "login_time"), jsonText(e, "login_out_time") });
    }
    r.outcome = r.records.isEmpty() ? AttendanceOutcome::Empty : AttendanceOutcome::Done;
    return r;
}

AttendanceClient::Staff AttendanceClient::staff()
{
    const Fetched f = fetch(requestText(QStringLiteral("pcGetSalePhone"), m_user), kStatus);
    Staff s { f.reply, unusable(f.reply).value_or(AttendanceOutcome::Failed), {}, {} };
    if (!f.envelope)
        return s;
    s.status = f.envelope->status();
    // "401" means no staff; any other status but "200" keeps Failed.
    if (s.status == u"401")
        s.outcome = AttendanceOutcome::NoRecords;
    if (s.status != u"200")
        return s;
    // Staff phones come from the envelope's data array, not the root.
    const nlohmann::json& entries = f.envelope->data();
    if (entries.is_array()) {
        for (const auto& e : entries)
            s.phones << jsonText(e, "phone");
    }
    s.outcome = s.phones.isEmpty() ? AttendanceOutcome::Empty : AttendanceOutcome::Done;
    return s;
}
