#include "core/uGetDataThread.h"

#include "core/IniFile.h"

#include <QUrl>

#include <atomic>
#include <mutex>

#include <curl/curl.h>

namespace {
std::mutex g_configMutex;
QString g_baseUrl = ServerConfig::kDefaultBaseUrl;
std::atomic<int> g_connectMs { 5000 };
std::atomic<int> g_totalMs { 20000 };
QString g_secret;
QString g_caFile;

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
        return httpStatus >= 200 && httpStatus < 300 ? RequestFailure::None : RequestFailure::HttpStatus;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SSL_CONNECT_ERROR:
        return RequestFailure::Unreachable;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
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

QString ServerConfig::baseUrl()
{
    std::lock_guard lock(g_configMutex);
    return g_baseUrl;
}

void ServerConfig::setBaseUrl(const QString& url)
{
    std::lock_guard lock(g_configMutex);
    g_baseUrl = url.endsWith(u'/') ? url : url + u'/';
}

void ServerConfig::loadFromConfig(const QString& configPath)
{
    const IniFile ini(configPath);
    const QString url = ini.read(QStringLiteral("server"), QStringLiteral("baseurl")).trimmed();
    setBaseUrl(url.isEmpty() ? kDefaultBaseUrl : url);
    setCaFile(ini.read(QStringLiteral("server"), QStringLiteral("cafile")).trimmed());
}

QString ServerConfig::sessionSecret()
{
    std::lock_guard lock(g_configMutex);
    return g_secret;
}

void ServerConfig::setSessionSecret(const QString& secret)
{
    std::lock_guard lock(g_configMutex);
    g_secret = secret;
}

QString ServerConfig::caFile()
{
    std::lock_guard lock(g_configMutex);
    return g_caFile;
}

void ServerConfig::setCaFile(const QString& file)
{
    std::lock_guard lock(g_configMutex);
    g_caFile = file;
}

SessionWatch* SessionWatch::instance()
{
    static SessionWatch watch;
    return &watch;
}

int ServerConfig::connectTimeoutMs()
{
    return g_connectMs;
}
int ServerConfig::totalTimeoutMs()
{
    return g_totalMs;
}

void ServerConfig::setTimeouts(int connectMs, int totalMs)
{
    g_connectMs = connectMs;
    g_totalMs = totalMs;
}

TGetDataThread::TGetDataThread(const QString& httpurl, QStringList* sget, int m, RequestHeaders headers)
    : GetUrl(m == 1 ? ServerConfig::baseUrl() + httpurl : httpurl)
    , ResultList(sget)
    , Headers(std::move(headers))
{
    m_thread = std::thread([this] { Execute(); });
}

TGetDataThread::~TGetDataThread()
{
    wait();
}

void TGetDataThread::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

void TGetDataThread::Execute()
{
    const HttpResult result = httpGet(GetUrl, Headers);
    Failure = result.failure;
    ResultList->append(QString::fromUtf8(result.body));
}

HttpResult httpGet(const QString& url, const RequestHeaders& headers)
{
    static CurlGlobal global;
    HttpResult result;
    CURL* curl = curl_easy_init();
    if (!curl)
        return result;
    const QByteArray encoded = encodeUrl(url);
    curl_easy_setopt(curl, CURLOPT_URL, encoded.constData());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ServerConfig::connectTimeoutMs()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(ServerConfig::totalTimeoutMs()));
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(ServerConfig::kMaxReplyBytes));
    const QByteArray caFile = ServerConfig::caFile().toLocal8Bit();
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    curl_slist* list = nullptr;
    bool ownAuthorization = false;
    for (const auto& [name, value] : headers) {
        const bool authorization = name.compare("Authorization", Qt::CaseInsensitive) == 0;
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
    // FAILONERROR ends the transfer at the status line: the code is still known.
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.httpStatus);
    result.ok = rc == CURLE_OK && result.httpStatus >= 200 && result.httpStatus < 300;
    result.failure = result.ok ? RequestFailure::None : failureOf(rc, result.httpStatus);
    if (!result.ok)
        result.body.clear(); // any failure is the empty reply
    if (result.httpStatus == 401 && !secret.isEmpty())
        SessionWatch::instance()->notifyRefused(QString::fromLatin1(secret));
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return result;
}

QString requestText(const QString& path, std::initializer_list<std::pair<QString, QString>> query)
{
    QString text = path;
    bool firstKey = true;
    for (const auto& [key, value] : query) {
        text += firstKey ? u'?' : u'&';
        firstKey = false;
        text += key + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    return text;
}

QString requestText(const QString& path, const QString& phone, std::initializer_list<std::pair<QString, QString>> more)
{
    QString text
        = requestText(path, { { QStringLiteral("phone"), phone }, { QStringLiteral("shop_id"), QStringLiteral("1") } });
    for (const auto& [key, value] : more)
        text += u'&' + key + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
    return text;
}

QString fetchReplyText(const QString& httpurl, const RequestHeaders& headers)
{
    return fetchReply(httpurl, headers).text;
}

FetchedReply fetchReply(const QString& httpurl, const RequestHeaders& headers)
{
    QStringList list;
    FetchedReply reply;
    {
        TGetDataThread worker(httpurl, &list, 1, headers);
        worker.wait();
        reply.failure = worker.Failure;
    }
    reply.text = list.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    return reply;
}

bool isEmptyReply(const QString& replyText)
{
    return replyText.trimmed().isEmpty();
}
