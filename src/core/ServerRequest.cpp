/*
 * Sends a GET relative to the base URL and parses the reply as an envelope, giving nothing when
 * the reply is blank.
 */
#include "core/ServerRequest.h"

std::optional<ReplyEnvelope> fetchEnvelope(const QString& request, const RequestHeaders& headers)
{
    const QString reply = fetchReplyText(request, headers);
    if (isEmptyReply(reply))
        return std::nullopt;
    return ReplyEnvelope::parse(reply);
}
