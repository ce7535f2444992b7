/*
 * Runs a cpp-httplib server on a loopback port in its own thread, with one handler for every GET
 * and POST. Each request is logged first, under m_mutex and keyed by its path without the leading
 * slash. The mode then decides the answer: the request is held, it gets a fixed 500, or it gets a
 * handler result, a scripted body or a 404. Tests script replies and read the logs from their own
 * thread while requests arrive, so every map is touched only under the lock.
 */
#include "FakeShopServer.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>

namespace {
// Header names are stored and looked up through this, so "Idempotency-Key" and "idempotency-key"
// find one entry. The unsigned char parameter keeps std::tolower defined for bytes above 127.
std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}
} // namespace

FakeShopServer::FakeShopServer()
    : m_server(std::make_unique<httplib::Server>())
{
    // A POST (its form read as the query) is answered and logged as a GET of that path.
    const auto answer = [this](const httplib::Request& req, httplib::Response& res) {
        // The capture of "/(.*)" is the path without its slash, so "/pcList?phone=1" is logged
        // under "pcList".
        const std::string path = req.matches[1];
        std::map<std::string, std::string> params;
        for (const auto& [k, v] : req.params)
            params[k] = v;
        Handler handler;
        std::string body;
        bool scripted = false;
        {
            std::lock_guard lock(m_mutex);
            m_targets << QString::fromStdString(req.target);
            m_lastParams[path] = params;
            m_keys[path].push_back(req.get_header_value("Idempotency-Key"));
            m_lastHeaders[path] = { { "Authorization", req.get_header_value("Authorization") },
                { "If-Match", req.get_header_value("If-Match") } };
            auto& headers = m_headers[path].emplace_back();
            for (const auto& [name, value] : req.headers)
                headers[lowerCase(name)] = value;
            // A handler wins over scripted bodies for the same path. With bodies {a, b}, the first
            // request gets a and pops it, and every later one gets b, because the last body is
            // never popped.
            if (auto it = m_handlers.find(path); it != m_handlers.end()) {
                handler = it->second;
            } else if (auto rit = m_replies.find(path); rit != m_replies.end() && !rit->second.empty()) {
                body = rit->second.front();
                if (rit->second.size() > 1)
                    rit->second.pop_front();
                scripted = true;
            }
        }
        // The mode is read after logging, so requests that are held or failed still appear in
        // targets() and the other logs.
        switch (m_mode.load()) {
        case Mode::NeverAnswer: {
            std::unique_lock lock(m_mutex);
            // The wait releases m_mutex while blocked, so other requests and the test's queries go
            // on; only the destructor's m_stopping ends it.
            m_stopCv.wait(lock, [this] { return m_stopping; });
            return;
        }
        case Mode::Http500:
            res.status = 500;
            res.set_content(R"({"status":"500","msg":"server error"})", "application/json");
            return;
        case Mode::Normal:
            break;
        }
        if (handler) {
            res.status = m_httpStatus;
            res.set_content(handler(params), "application/json; charset=utf-8");
        } else if (scripted) {
            res.status = m_httpStatus;
            res.set_content(body, "application/json; charset=utf-8");
        } else {
            res.status = 404;
        }
    };
    m_server->Get(R"(/(.*))", answer);
    m_server->Post(R"(/(.*))", answer);
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] {
        m_server->listen_after_bind();
        m_listenEnded = true;
    });
    // stop() does nothing before the listening loop runs; a test that ends at once
    // would otherwise leave the loop (and the destructor's join) waiting forever.
    while (m_port > 0 && !m_server->is_running() && !m_listenEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Held NeverAnswer handlers are woken before stop(), so none is left blocked on m_stopCv while the
// listening thread is shut down and joined.
FakeShopServer::~FakeShopServer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stopCv.notify_all();
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

QString FakeShopServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_port);
}

void FakeShopServer::setReply(const std::string& path, const std::string& body)
{
    setReplies(path, { body });
}

void FakeShopServer::setReplies(const std::string& path, std::deque<std::string> bodies)
{
    std::lock_guard lock(m_mutex);
    m_handlers.erase(path);
    m_replies[path] = std::move(bodies);
}

void FakeShopServer::setHandler(const std::string& path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handlers[path] = std::move(handler);
}

QStringList FakeShopServer::targets() const
{
    std::lock_guard lock(m_mutex);
    return m_targets;
}

// For "pcList" this matches "/pcList" and "/pcList?phone=1" but not "/pcListAll". It filters a
// copy from targets(), so the lock is not held meanwhile.
QStringList FakeShopServer::targetsFor(const std::string& path) const
{
    const QString prefix = QStringLiteral("/") + QString::fromStdString(path);
    QStringList out;
    for (const QString& t : targets())
        if (t == prefix || t.startsWith(prefix + u'?'))
            out << t;
    return out;
}

std::map<std::string, std::string> FakeShopServer::lastParams(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_lastParams.find(path);
    return it == m_lastParams.end() ? std::map<std::string, std::string> {} : it->second;
}

std::vector<std::string> FakeShopServer::idempotencyKeys(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_keys.find(path);
    return it == m_keys.end() ? std::vector<std::string> {} : it->second;
}

// Only Authorization and If-Match are kept, so any other name gives ""; headerValues covers the
// rest.
std::string FakeShopServer::lastHeader(const std::string& path, const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_lastHeaders.find(path);
    if (it == m_lastHeaders.end())
        return {};
    auto h = it->second.find(name);
    return h == it->second.end() ? std::string() : h->second;
}

// Gives one entry per request, "" where the header was absent, so indexes line up with
// idempotencyKeys for the same path.
std::vector<std::string> FakeShopServer::headerValues(const std::string& path, const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    if (auto it = m_headers.find(path); it != m_headers.end())
        for (const auto& headers : it->second) {
            const auto h = headers.find(lowerCase(name));
            out.push_back(h == headers.end() ? std::string() : h->second);
        }
    return out;
}

// Scripted replies, handlers, mode and status stay in force; only the received log is emptied.
void FakeShopServer::clearLog()
{
    std::lock_guard lock(m_mutex);
    m_headers.clear();
    m_targets.clear();
    m_lastParams.clear();
    m_keys.clear();
    m_lastHeaders.clear();
}
