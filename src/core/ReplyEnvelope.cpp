/*
 * Reads the shop server's JSON replies and the values inside them, and sends the requests that
 * produce them. jsonText turns any scalar into text, and the typed readers (jsonInt32, jsonMoney,
 * jsonCount) build on it, so a number sent as a JSON number or as a string reads the same.
 * jsonMember hands back one shared empty object in place of a missing member. ReplyEnvelope::parse
 * decodes the whole reply. fetchEnvelope and postEnvelope wrap a GET or a POST around it and give
 * nothing for a blank reply. sendRequest splits a request's query off as the POST form.
 */
#include "core/ReplyEnvelope.h"

#include "core/Convert.h"
#include "core/ServerConfig.h"
#include "core/uGetDataThread.h"

#include <cmath>
#include <limits>

namespace {
// A function-local static, so every missing member gets a reference to one object that outlives
// the call; it is built once, on the first call.
const nlohmann::json& emptyJson()
{
    static const nlohmann::json empty = nlohmann::json::object();
    return empty;
}
} // namespace

QString jsonText(const nlohmann::json& v)
{
    switch (v.type()) {
    case nlohmann::json::value_t::string:
        // get_ref reads the stored std::string without copying it, and fromStdString decodes it as
        // UTF-8.
        return QString::fromStdString(v.get_ref<const std::string&>());
    case nlohmann::json::value_t::boolean:
        return v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case nlohmann::json::value_t::number_integer:
        return QString::number(v.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
        return QString::number(v.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
        // dump() gives nlohmann's shortest round-trip text (12.5 gives "12.5") where
        // QString::number would cut to 6 significant digits; jsonMoney parses this text.
        return QString::fromStdString(v.dump());
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
        // null reads like a missing member, as empty text.
        return QString();
    default:
        // A value that is no scalar cannot be read as text; the message says whether it was an
        // array.
        throw TallyoError(QStringLiteral("JSON value is an %1, not a text")
                              .arg(v.is_array() ? QStringLiteral("array") : QStringLiteral("object")));
    }
}

QString jsonText(const nlohmann::json& object, const char* key)
{
    // A value that is not an object has no members, so it reads as empty text, like a missing key.
    if (!object.is_object())
        return QString();
    const auto it = object.find(key);
    return it == object.end() ? QString() : jsonText(*it);
}

int jsonInt32(const nlohmann::json& object, const char* key)
{
    if (object.is_object()) {
        const auto it = object.find(key);
        // dump() would write a whole float such as 3.0 as "3.0", so such floats are taken here
        // when they fit an int; 3.5 or 3e10 go on to the text path.
        if (it != object.end() && it->is_number_float()) {
            const double v = it->get<double>();
            // The range test keeps the static_cast defined, because converting a double outside
            // int's range is undefined behaviour.
            if (std::trunc(v) == v && v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
                return static_cast<int>(v);
        }
    }
    // Integers, strings and everything else go through their text, so 7 and "7" read alike.
    return toInt32(jsonText(object, key));
}

Amount jsonMoney(const nlohmann::json& object, const char* key)
{
    const QString text = jsonText(object, key);
    // A missing or null member, or one holding only white space, gives a default Amount.
    if (text.trimmed().isEmpty())
        return Amount();
    // An empty optional from tryParse means the text is no amount; the error then names the key
    // and at most 40 characters of the text.
    if (const auto amount = Amount::tryParse(text))
        return *amount;
    // Taken as 0 it would show, print or pay out a wrong figure as if the server had sent it.
    throw ConversionError(
        QStringLiteral("服务器回复中的金额无法读取: %1 = %2").arg(QString::fromLatin1(key), text.left(40)));
}

int jsonCount(const nlohmann::json& object, const char* key)
{
    // Only a missing or null member counts as 0 here; an empty string goes on to jsonInt32 and its
    // text rule.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return 0;
    return jsonInt32(object, key);
}

const nlohmann::json& jsonMember(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return emptyJson();
    const auto it = object.find(key);
    // null is treated as missing, so a reply with "data": null still hands callers an object they
    // can read.
    if (it == object.end() || it->is_null())
        return emptyJson();
    // This is a reference into the caller's JSON, valid only while that value lives (for
    // ReplyEnvelope, while the envelope does).
    return *it;
}

ReplyEnvelope ReplyEnvelope::parse(const QString& replyText)
{
    ReplyEnvelope e;
    try {
        // toStdString converts to UTF-8; text that is not JSON makes parse throw, and any nlohmann
        // exception is caught here.
        e.m_root = nlohmann::json::parse(replyText.toStdString());
    } catch (const nlohmann::json::exception& ex) {
        throw TallyoError(QStringLiteral("服务器回复不是有效的JSON: %1").arg(QString::fromUtf8(ex.what())));
    }
    // A bare number, string or array parses fine but has no status, data or msg members.
    if (!e.m_root.is_object())
        throw TallyoError(QStringLiteral("服务器回复不是JSON对象"));
    return e;
}

std::optional<ReplyEnvelope> fetchEnvelope(const QString& request, const RequestHeaders& headers)
{
    const QString reply = fetchReplyText(request, headers);
    // A failed request comes back as CR LF alone, which counts as blank and gives nothing.
    if (isEmptyReply(reply))
        return std::nullopt;
    return ReplyEnvelope::parse(reply);
}

HttpResult sendRequest(const QString& request, const RequestHeaders& headers, bool post)
{
    if (!post)
        return httpGet(ServerConfig::baseUrl() + request, headers);
    // Splits at the first '?': "api/pay?a=1&b=2" posts "a=1&b=2" to base + "api/pay", and a
    // request with no '?' posts an empty form.
    const qsizetype mark = request.indexOf(QLatin1Char('?'));
    const QString path = mark < 0 ? request : request.left(mark);
    const QByteArray form = mark < 0 ? QByteArray() : request.mid(mark + 1).toUtf8();
    return httpPost(ServerConfig::baseUrl() + path, form, headers);
}

std::optional<ReplyEnvelope> postEnvelope(const QString& request, const RequestHeaders& headers)
{
    // Blocks the calling thread; only the body is judged, and the HTTP status and failure kind are
    // dropped.
    const HttpResult r = sendRequest(request, headers, true);
    const QString reply = QString::fromUtf8(r.body);
    if (isEmptyReply(reply))
        return std::nullopt;
    return ReplyEnvelope::parse(reply);
}
