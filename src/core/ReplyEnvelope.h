#pragma once

#include "core/Amount.h"
#include "core/HttpGet.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// A JSON member read as text: a string's characters, a number's decimal text,
// "true"/"false", empty for null or missing; an object or array raises TallyoError.
QString jsonText(const nlohmann::json& object, const char* key);
QString jsonText(const nlohmann::json& value);
// A member read as a 32-bit integer: a whole number, also when sent with a decimal
// point (1.0), or the text of one ("1"); anything else raises ConversionError.
int jsonInt32(const nlohmann::json& object, const char* key);
// A member read as money ("12.5", "-1.5", also as a JSON number); 0 when missing, null
// or empty; anything else (letters, a number beyond an Amount) raises ConversionError.
Amount jsonMoney(const nlohmann::json& object, const char* key);
// A member read as a whole count: 0 when missing or null, else as jsonInt32.
int jsonCount(const nlohmann::json& object, const char* key);
// A member read as an object or array: an empty one when missing or null.
const nlohmann::json& jsonMember(const nlohmann::json& object, const char* key);

// The server's reply: {"status": ..., "data": ..., "msg": ...}.
class ReplyEnvelope {
public:
    // Parses the reply text. Raises TallyoError for text that is not JSON or a JSON
    // value that is not an object (the application-wide handler shows it).
    static ReplyEnvelope parse(const QString& replyText);

    QString status() const { return jsonText(m_root, "status"); }
    bool ok() const { return status() == u"200"; }
    const nlohmann::json& data() const { return jsonMember(m_root, "data"); }
    const nlohmann::json& msgObject() const { return jsonMember(m_root, "msg"); }
    QString msg() const { return jsonText(m_root, "msg"); }
    const nlohmann::json& root() const { return m_root; }

private:
    nlohmann::json m_root;
};

// The request client's convention for a reply judged by the envelope: sends the request
// (relative to the server base URL) and waits for it. Nothing for an empty reply (the
// request failed); otherwise the decoded envelope, where a reply that is not a JSON
// object raises the decoding error.
std::optional<ReplyEnvelope> fetchEnvelope(const QString& request, const RequestHeaders& headers = {});
// The same request sent as a POST: its path to the server base URL, its query (already
// percent-encoded by requestText) as the form. For requests that carry a PIN or a grant.
std::optional<ReplyEnvelope> postEnvelope(const QString& request, const RequestHeaders& headers = {});
// One request, relative to the server base URL, as a GET or (post) as the POST of its
// query, on the calling thread.
HttpResult sendRequest(const QString& request, const RequestHeaders& headers, bool post);
