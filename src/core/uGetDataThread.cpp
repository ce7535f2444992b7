/*
 * Runs one HTTP GET per TGetDataThread on its own std::thread, and turns that into a blocking
 * call. The constructor starts the thread at once. Execute stores the failure kind, the unanswered
 * flag and the status, and appends the body to the caller's list. wait, or else the destructor,
 * joins the thread. fetchReply builds a worker on the stack, waits, copies its results and then
 * joins the list into text.
 */
#include "core/uGetDataThread.h"

#include "core/ServerConfig.h"

#include <utility>

TGetDataThread::TGetDataThread(
    const QString& httpurl, QStringList* sget, int m, RequestHeaders headers, RequestLimits limits)
    : GetUrl(m == 1 ? ServerConfig::baseUrl() + httpurl : httpurl)
    , ResultList(sget)
    , Headers(std::move(headers))
    , Limits(limits)
{
    // Started in the body, after every member is set, because Execute reads GetUrl, Headers and
    // Limits.
    m_thread = std::thread([this] { Execute(); });
}

TGetDataThread::~TGetDataThread()
{
    // Joining here keeps the thread from outliving this object and the list it writes to.
    wait();
}

void TGetDataThread::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

void TGetDataThread::Execute()
{
    const HttpResult result = httpGet(GetUrl, Headers, Limits);
    Failure = result.failure;
    Unanswered = unanswered(result);
    HttpStatus = result.httpStatus;
    // The body is decoded as UTF-8 and added as one item, even when it is empty.
    ResultList->append(QString::fromUtf8(result.body));
}

QString fetchReplyText(const QString& httpurl, const RequestHeaders& headers)
{
    return fetchReply(httpurl, headers).text;
}

FetchedReply fetchReply(const QString& httpurl, const RequestHeaders& headers, RequestLimits limits)
{
    QStringList list;
    FetchedReply reply;
    {
        // m = 1 puts the base URL in front of httpurl.
        TGetDataThread worker(httpurl, &list, 1, headers, limits);
        worker.wait();
        reply.failure = worker.Failure;
        reply.unanswered = worker.Unanswered;
        reply.httpStatus = worker.HttpStatus;
    }
    // With one item this is body + CR LF; an empty body gives "\r\n" alone, which isEmptyReply
    // counts as blank.
    reply.text = list.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    return reply;
}

bool isEmptyReply(const QString& replyText)
{
    // trimmed removes CR, LF and other white space, so "\r\n" counts as empty.
    return replyText.trimmed().isEmpty();
}
