#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

// A shop server on 127.0.0.1 and a free port with scripted replies per path. It logs
// every raw request target it receives (path and query, still percent-encoded).
class FakeShopServer {
public:
    enum class Mode {
        Normal, // scripted replies; an unscripted path answers 404 with an empty body
        NeverAnswer, // holds every request open until the server stops
        Http500, // answers HTTP 500 with a JSON body
    };

    FakeShopServer();
    ~FakeShopServer();

    // Base URL to give ServerConfig::setBaseUrl, ending in "/".
    QString baseUrl() const;
    void setMode(Mode mode) { m_mode = mode; }
    // HTTP status of scripted replies in Normal mode (200 unless set).
    void setHttpStatus(int status) { m_httpStatus = status; }

    // The same body for every request to the path ("pcNotice", no leading slash).
    void setReply(const std::string& path, const std::string& body);
    // Bodies served one per request, in order; the last one repeats.
    void setReplies(const std::string& path, std::deque<std::string> bodies);
    // A reply computed from the decoded query parameters.
    using Handler = std::function<std::string(const std::map<std::string, std::string>& params)>;
    void setHandler(const std::string& path, Handler handler);

    // Raw targets received, oldest first ("/pcNotice", "/pcList?phone=...").
    QStringList targets() const;
    // Targets whose path is the given one.
    QStringList targetsFor(const std::string& path) const;
    // Decoded query of the last request to a path (empty map when none).
    std::map<std::string, std::string> lastParams(const std::string& path) const;
    int count(const std::string& path) const { return targetsFor(path).size(); }
    // The Idempotency-Key header of every request to a path, in order ("" when absent).
    std::vector<std::string> idempotencyKeys(const std::string& path) const;
    // The "Authorization" or "If-Match" header of the last request to a path ("" when absent).
    std::string lastHeader(const std::string& path, const std::string& name) const;
    // The value of a header in every request to a path, in order ("" when absent).
    std::vector<std::string> headerValues(const std::string& path, const std::string& name) const;
    void clearLog();

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<Mode> m_mode { Mode::Normal };
    std::atomic<int> m_httpStatus { 200 };
    std::atomic<bool> m_listenEnded { false };
    mutable std::mutex m_mutex;
    std::condition_variable m_stopCv;
    bool m_stopping = false;
    std::map<std::string, std::deque<std::string>> m_replies;
    std::map<std::string, Handler> m_handlers;
    QStringList m_targets;
    std::map<std::string, std::map<std::string, std::string>> m_lastParams;
    std::map<std::string, std::vector<std::string>> m_keys;
    std::map<std::string, std::map<std::string, std::string>> m_lastHeaders;
    // Every request's headers per path, names in lower case.
    std::map<std::string, std::vector<std::map<std::string, std::string>>> m_headers;
};
