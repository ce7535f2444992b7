#include "mainwin/Notice.h"

#include "core/ReplyEnvelope.h"
#include "core/uGetDataThread.h"

QString Notice::fetch()
{
    return fromReply(fetchReplyText(QStringLiteral("pcNotice")));
}

QString Notice::fromReply(const QString& replyText)
{
    if (isEmptyReply(replyText))
        return QString();
    const ReplyEnvelope reply = ReplyEnvelope::parse(replyText);
    if (!reply.ok())
        return QString();
    const nlohmann::json& data = reply.data();
    // Only an array of notices carries one; anything else is no notice.
    if (!data.is_array() || data.empty())
        return QString();
    return jsonText(data.front(), "text");
}
