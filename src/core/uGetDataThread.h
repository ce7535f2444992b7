#pragma once

#include "core/HttpGet.h"

#include <QString>
#include <QStringList>

#include <thread>

// One HTTP GET on its own worker thread. The reply (the body, or nothing when the
// request failed in any way) is added to ResultList as one item when the thread ends.
class TGetDataThread {
public:
    // m == 1: GetUrl = base URL + httpurl; otherwise httpurl as it is. Starts at once.
    TGetDataThread(
        const QString& httpurl, QStringList* sget, int m, RequestHeaders headers = {}, RequestLimits limits = {});
    ~TGetDataThread();
    TGetDataThread(const TGetDataThread&) = delete;
    TGetDataThread& operator=(const TGetDataThread&) = delete;

    // Blocks until the request has ended (never longer than the bounded request time).
    void wait();

    QString GetUrl;
    QStringList* ResultList;
    RequestHeaders Headers;
    RequestLimits Limits;
    // Why the request failed; read after wait().
    RequestFailure Failure = RequestFailure::None;
    // No answer from the server (see unanswered()); read after wait().
    bool Unanswered = false;
    // The HTTP status the server answered with (0: no answer); read after wait().
    long HttpStatus = 0;

private:
    void Execute();

    std::thread m_thread;
};

// The calling convention in one call: worker with m = 1, wait, reply text (the body
// followed by CR LF; CR LF alone for a failed request).
QString fetchReplyText(const QString& httpurl, const RequestHeaders& headers = {});
// The same with the kind of failure, for a caller that tells the user why a request failed.
struct FetchedReply {
    QString text;
    RequestFailure failure = RequestFailure::None;
    bool unanswered = false;
    long httpStatus = 0; // 0: no answer
};
FetchedReply fetchReply(const QString& httpurl, const RequestHeaders& headers = {}, RequestLimits limits = {});
// A reply holding nothing but white space.
bool isEmptyReply(const QString& replyText);
