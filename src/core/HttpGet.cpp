/*
 * Performs one blocking HTTP request per call with libcurl's easy interface. perform() sets up a
 * handle with the escaped URL, time limits, no proxy, a capped reply buffer, an optional CA file
 * and the headers, then runs it and sorts the outcome into HttpResult. httpGet and httpPost differ
 * only in the form body and in httpPost always using the default limits. unanswered() and
 * finalRefusal() turn a result into callers' decisions: whether the server was reached, and
 * whether a 4xx reply is final.
 */
#include "core/HttpGet.h"

#include "core/ServerConfig.h"
#include "core/SessionWatch.h"

#include <curl/curl.h>

namespace {
size_t appendBody(char* data, size_t size, size_t n, void* user)
{
    auto* body = static_cast<QByteArray*>(user);
    // A reply beyond the cap ends the transfer: returning less than given fails it.
    if (body->size() + static_cast<qint64>(size * n) > ServerConfig::kMaxReplyBytes)
        return 0;
    body->append(data, static_cast<qsizetype>(size * n));
    return size * n;
}

// Escapes what may not stand in a URL; the structure (scheme, "/", "?", "&", "=")
// and escapes already present stay as they are.
QByteArray encodeUrl(const QString& url)
{
    // Because '%' is kept, existing escapes pass through unchanged; every other byte outside this
    // set and the alphanumerics is escaped, for example the UTF-8 bytes of "é" become "%C3%A9".
    static const QByteArray keep = "-._~:/?#[]@!$&'()*+,;=%";
    QByteArray out;
    const QByteArray utf8 = url.toUtf8();
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || keep.contains(ch))
            out.append(ch);
        else
            out.append('%').append(QByteArray::number(c, 16).toUpper().rightJustified(2, '0'));
    }
    return out;
}

RequestFailure failureOf(CURLcode rc, long httpStatus)
{
    switch (rc) {
    case CURLE_OK:
    case CURLE_HTTP_RETURNED_ERROR:
        // A completed transfer is judged by its status alone: 2xx is no failure, anything else is
        // HttpStatus.
        return httpStatus >= 200 && httpStatus < 300 ? RequestFailure::None : RequestFailure::HttpStatus;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SSL_CONNECT_ERROR:
        // The server was not reached, or the connection broke.
        return RequestFailure::Unreachable;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        // Certificate problems are kept apart from an unreachable server.
        return RequestFailure::Untrusted;
    default:
        return RequestFailure::Other;
    }
}

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};
} // namespace

RequestLimits RequestLimits::quick()
{
    const int ms = ServerConfig::quickTimeoutMs();
    // A quick request uses the same short limit for connecting and for the whole transfer.
    return { ms, ms };
}

bool unanswered(const HttpResult& result)
{
    if (result.ok)
        return false;
    // A 4xx reply counts as an answer and any other failure does not; for example 404 gives false,
    // while 503 or a timeout gives true.
    return result.failure != RequestFailure::HttpStatus || result.httpStatus >= 500;
}

bool finalRefusal(long httpStatus)
{
    // 401, 408 and 429 stay retryable; for example 403 gives true and 429 gives false.
    return httpStatus >= 400 && httpStatus < 500 && httpStatus != 401 && httpStatus != 408 && httpStatus != 429;
}

namespace {
HttpResult perform(const QString& url, const RequestHeaders& headers, RequestLimits limits, const QByteArray* form)
{
    // A function-local static, so libcurl's global setup runs once, on the first request, and its
    // cleanup runs at program exit.
    static CurlGlobal global;
    HttpResult result;
    CURL* curl = curl_easy_init();
    if (!curl)
        return result;
    const QByteArray encoded = encodeUrl(url);
    curl_easy_setopt(curl, CURLOPT_URL, encoded.constData());
    // Stops libcurl from using signals for its timeouts, which is needed because requests run on
    // worker threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A limit of 0 or less falls back to the configured default.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
        static_cast<long>(limits.connectMs > 0 ? limits.connectMs : ServerConfig::connectTimeoutMs()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
        static_cast<long>(limits.totalMs > 0 ? limits.totalMs : ServerConfig::totalTimeoutMs()));
    // An empty proxy text turns off any proxy, including one named in the environment.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    if (form) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form->size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form->constData());
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    // This rejects an oversized reply early when its size is announced; appendBody() catches the
    // rest.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(ServerConfig::kMaxReplyBytes));
    const QByteArray caFile = ServerConfig::caFile().toLocal8Bit();
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    curl_slist* list = nullptr;
    bool ownAuthorization = false;
    for (const auto& [name, value] : headers) {
        const bool authorization = name.compare("Authorization", Qt::CaseInsensitive) == 0;
        // Any caller-supplied Authorization header, even an empty one, suppresses the session
        // bearer below.
        ownAuthorization = ownAuthorization || authorization;
        if (authorization && value.isEmpty())
            list = curl_slist_append(list, "Authorization:"); // sends none
        else
            list = curl_slist_append(list, (name + ": " + value).constData());
    }
    const QByteArray secret = ownAuthorization ? QByteArray() : ServerConfig::sessionSecret().toLatin1();
    if (!secret.isEmpty())
        list = curl_slist_append(list, ("Authorization: Bearer " + secret).constData());
    if (list)
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    const CURLcode rc = curl_easy_perform(curl);
    // The status stays 0 when no response arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.httpStatus);
    result.ok = rc == CURLE_OK && result.httpStatus >= 200 && result.httpStatus < 300;
    result.failure = result.ok ? RequestFailure::None : failureOf(rc, result.httpStatus);
    if (!result.ok) {
        // Any failure is the empty reply; the body of a refusal is kept apart for the
        // callers that tell the server's word.
        if (rc == CURLE_OK)
            result.failureBody = result.body;
        result.body.clear();
    }
    // Only a 401 received with the session bearer attached is reported, together with the secret
    // that was refused.
    if (result.httpStatus == 401 && !secret.isEmpty())
        SessionWatch::instance()->notifyRefused(QString::fromLatin1(secret));
    // The header list is freed only after curl_easy_perform, because libcurl reads it during the
    // transfer.
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return result;
}
} // namespace

HttpResult httpGet(const QString& url, const RequestHeaders& headers, RequestLimits limits)
{
    return perform(url, headers, limits, nullptr);
}

HttpResult httpPost(const QString& url, const QByteArray& form, const RequestHeaders& headers)
{
    return perform(url, headers, {}, &form);
}
