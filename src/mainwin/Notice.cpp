#include "mainwin/Notice.h"

#include "core/ReplyEnvelope.h"

QString Notice::fetch()
{
    const auto reply = fetchEnvelope(QStringLiteral("pcNotice"));
    if (!reply || !reply->ok())
        return QString();
    const nlohmann::json& data = reply->data();
    // Only an array of notices carries one; anything else is no notice.
    if (!data.is_array() || data.empty())
        return QString();
    return jsonText(data.front(), "text");
}
