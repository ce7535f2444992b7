/*
 * Chooses the member lookup by session mode, then answers a phone query from `huiyuan` or from the
 * server's "pcIntegralQuery". Each outcome is mapped onto a MemberLookupResult kind. The remote
 * path keeps the shared ServerLink informed: lost() when the request got no answer, answered()
 * when a non-empty reply came back.
 */
#include "sales/MemberLookup.h"

#include "core/Database.h"
#include "core/ReplyEnvelope.h"
#include "core/RequestText.h"
#include "core/ServerLink.h"
#include "core/Session.h"
#include "core/uGetDataThread.h"

std::unique_ptr<MemberLookup> MemberLookup::forSession(Query& huiyuan)
{
    if (session().isLocal())
        return std::make_unique<LocalMemberLookup>(huiyuan);
    return std::make_unique<RemoteMemberLookup>(session().user);
}

MemberLookupResult LocalMemberLookup::find(const QString& phone)
{
    MemberLookupResult result;
    m_huiyuan.setSql(QStringLiteral("select jifenzhi from huiyuan where shoujihaoma= ? limit 1"));
    m_huiyuan.bind(phone);
    m_huiyuan.open();
    // No row means Unknown. Otherwise the stored `jifenzhi` is read as an Amount and kept as its
    // text.
    if (m_huiyuan.recordCount() == 0) {
        result.kind = MemberLookupResult::Kind::Unknown;
    } else {
        result.kind = MemberLookupResult::Kind::Exists;
        result.points = m_huiyuan.fieldByName(QStringLiteral("jifenzhi")).asAmount().toString();
    }
    // The query is closed so that the shared `huiyuan` query is left free for its other users.
    m_huiyuan.close();
    return result;
}

MemberLookupResult RemoteMemberLookup::find(const QString& phone)
{
    MemberLookupResult result;
    // Offline the server is not asked: the cashier is told at once.
    ServerLink* link = ServerLink::instance();
    if (!link->online()) {
        result.kind = MemberLookupResult::Kind::Unreachable;
        return result;
    }
    const FetchedReply reply = fetchReply(
        requestText(QStringLiteral("pcIntegralQuery"), m_user, { { "viphone", phone } }), {}, RequestLimits::quick());
    // No answer at all marks the link lost, so the next lookup returns Unreachable without sending
    // a request.
    if (reply.unanswered) {
        link->lost();
        result.kind = MemberLookupResult::Kind::Unreachable;
        return result;
    }
    // An empty reply keeps the default ServerError, and neither lost() nor answered() is called.
    if (isEmptyReply(reply.text))
        return result;
    link->answered();
    const ReplyEnvelope envelope = ReplyEnvelope::parse(reply.text);
    const QString status = envelope.status();
    // Status "200" means the member exists and "401" means unknown. Any other status keeps
    // ServerError.
    if (status == u"200") {
        result.kind = MemberLookupResult::Kind::Exists;
        result.points = jsonText(envelope.msgObject(), "inttegral");
    } else if (status == u"401") {
        result.kind = MemberLookupResult::Kind::Unknown;
    }
    return result;
}
