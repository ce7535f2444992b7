#pragma once

#include <QString>
#include <QStringList>

#include <QByteArray>
#include <QObject>
#include <QList>
#include <QPair>

#include <initializer_list>
#include <thread>
#include <utility>

// The shop server's base address, ending in "/". A shop points the program at its
// server with the key "baseurl" in section "server" of the configuration file.
namespace ServerConfig {
inline const QString kDefaultBaseUrl = QStringLiteral("http://127.0.0.1:8080/");
QString baseUrl();
// Reads [server] baseurl from the configuration file; empty keeps the default.
void loadFromConfig(const QString& configPath);
void setBaseUrl(const QString& url);
// Bounded time of every request: connecting, and the whole transfer.
int connectTimeoutMs();
int totalTimeoutMs();
void setTimeouts(int connectMs, int totalMs);
// A reply larger than this is a failed request.
constexpr qint64 kMaxReplyBytes = 8 * 1024 * 1024;
// The secret of the session the shop server opened at login; once set, every request
// carries it as "Authorization: Bearer <secret>". Empty: none (local mode, before login).
QString sessionSecret();
void setSessionSecret(const QString& secret);
// A CA certificate file for an https:// base URL ([server] cafile); empty: the system's.
QString caFile();
void setCaFile(const QString& file);
}

// Tells the windows that the shop server refused the session (HTTP 401 to a request
// that carried it): expired or revoked. Emitted from whichever thread made the request.
class SessionWatch : public QObject {
    Q_OBJECT
public:
    static SessionWatch* instance();
    void notifyRefused(const QString& secret) { emit refused(secret); }

signals:
    // `secret`: the refused session's secret (a newer login may have replaced it).
    void refused(const QString& secret);
};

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

// One bounded HTTP GET of a complete URL on the calling thread. `ok` is false for a
// failure of any kind (no connection, time-out, an HTTP status outside 2xx); the body
// is then empty. An "Authorization" among `headers` takes the place of the session's
// (an empty value sends none).
struct HttpResult {
    bool ok = false;
    long httpStatus = 0;
    QByteArray body;
    RequestFailure failure = RequestFailure::None;
};
HttpResult httpGet(const QString& url, const RequestHeaders& headers = {});

// One HTTP GET on its own worker thread. The reply (the body, or nothing when the
// request failed in any way) is added to ResultList as one item when the thread ends.
class TGetDataThread {
public:
    // m == 1: GetUrl = base URL + httpurl; otherwise httpurl as it is. Starts at once.
    TGetDataThread(const QString& httpurl, QStringList* sget, int m, RequestHeaders headers = {});
    ~TGetDataThread();
    TGetDataThread(const TGetDataThread&) = delete;
    TGetDataThread& operator=(const TGetDataThread&) = delete;

    // Blocks until the request has ended (never longer than the bounded request time).
    void wait();

    QString GetUrl;
    QStringList* ResultList;
    RequestHeaders Headers;
    // Why the request failed; read after wait().
    RequestFailure Failure = RequestFailure::None;

private:
    void Execute();

    std::thread m_thread;
};

// Request text: path + "?" + key=value pairs joined with "&", every value
// percent-encoded as UTF-8 so "&", "=", "#", "+", blanks and Chinese arrive whole.
QString requestText(const QString& path, std::initializer_list<std::pair<QString, QString>> query);
// Common start of most queries: phone=<session user>&shop_id=1.
QString requestText(
    const QString& path, const QString& phone, std::initializer_list<std::pair<QString, QString>> more = {});

// The calling convention in one call: worker with m = 1, wait, reply text (the body
// followed by CR LF; CR LF alone for a failed request).
QString fetchReplyText(const QString& httpurl, const RequestHeaders& headers = {});
// The same with the kind of failure, for a caller that tells the user why a request failed.
struct FetchedReply {
    QString text;
    RequestFailure failure = RequestFailure::None;
};
FetchedReply fetchReply(const QString& httpurl, const RequestHeaders& headers = {});
// A reply holding nothing but white space.
bool isEmptyReply(const QString& replyText);
