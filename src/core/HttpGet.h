#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// Extra request headers ("Idempotency-Key", ...): name and value.
using RequestHeaders = QList<QPair<QByteArray, QByteArray>>;

// What kind of failure ended a request, by libcurl's error code.
enum class RequestFailure {
    None, // the server answered with a 2xx status
    Unreachable, // no connection: refused, unknown host, time-out, connection lost
    Untrusted, // TLS: the server's certificate is not trusted (or the CA file cannot be read)
    HttpStatus, // the server answered with a status outside 2xx
    Other, // anything else (a reply over the size cap, ...)
};

// One bounded HTTP GET of a complete URL on the calling thread (libcurl), with the
// time limits, CA file and session of ServerConfig. `ok` is false for a failure of any
// kind (no connection, time-out, an HTTP status outside 2xx); the body is then empty,
// and what the server sent with a status outside 2xx is in `failureBody`.
// An "Authorization" among `headers` takes the place of the session's (an empty value
// sends none). A 401 to a request that carried the session tells SessionWatch.
// Time limits of one request in ms; 0 takes ServerConfig's.
struct RequestLimits {
    int connectMs = 0;
    int totalMs = 0;
    // ServerConfig's quick limit for both.
    static RequestLimits quick();
};

struct HttpResult {
    bool ok = false;
    long httpStatus = 0;
    QByteArray body;
    QByteArray failureBody;
    RequestFailure failure = RequestFailure::None;
};
HttpResult httpGet(const QString& url, const RequestHeaders& headers = {}, RequestLimits limits = {});
// No answer from the server: no connection, a time-out, or a server error (5xx).
bool unanswered(const HttpResult& result);
// A 4xx is the server's refusal, which a repeat cannot change (a request it cannot take,
// an account it does not know or that may not sell, a key used for another request),
// except for the ones that pass: a session it no longer knows (401, the till logs in
// again), a request that took too long (408) or came too often (429).
bool finalRefusal(long httpStatus);
// The same as a POST of `form` (application/x-www-form-urlencoded, already encoded):
// for requests that carry what must not stand in an address (a PIN, a grant).
HttpResult httpPost(const QString& url, const QByteArray& form, const RequestHeaders& headers = {});
