#include "ShopServer.h"

#include <httplib.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <memory>

namespace {
ShopParams toParams(const httplib::Params& params)
{
    return ShopParams(params.begin(), params.end());
}

ShopHeaders toHeaders(const httplib::Headers& headers)
{
    ShopHeaders out;
    for (const auto& [name, value] : headers) {
        std::string lower = name;
        for (char& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        out.emplace(std::move(lower), value);
    }
    return out;
}

void send(httplib::Response& res, const ShopReply& reply)
{
    res.status = reply.http;
    res.set_content(reply.body, reply.contentType.c_str());
}
}

ShopServer::ShopServer(ShopService& service)
    : m_service(service)
    , m_http(std::make_unique<httplib::Server>())
{
    setupRoutes();
}

ShopServer::~ShopServer()
{
    stop();
}

void ShopServer::setupRoutes()
{
    m_http->set_payload_max_length(64 * 1024);
    // Headers and body go out as separate writes: without this, Nagle's algorithm holds
    // the body back until the client's delayed ACK, some 40 ms per request.
    m_http->set_tcp_nodelay(true);
    m_http->set_read_timeout(10, 0);
    m_http->set_write_timeout(10, 0);
    m_http->Get("/pcLogin", [this](const httplib::Request& req, httplib::Response& res) {
        send(res, m_service.loginPage(toParams(req.params)));
    });
    m_http->Post("/pcLogin", [this](const httplib::Request& req, httplib::Response& res) {
        httplib::Params form;
        httplib::detail::parse_query_text(req.body, form);
        send(res, m_service.loginSubmit(toParams(form)));
    });
    m_http->Get(R"(/([A-Za-z]+))", [this](const httplib::Request& req, httplib::Response& res) {
        send(res, m_service.handle(req.matches[1], toParams(req.params), toHeaders(req.headers)));
    });
    // Whatever the routes above did not answer (unknown path, other method, a request
    // line beyond the limit) gets the envelope with the HTTP status as its status.
    m_http->set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty())
            return;
        std::string msg = "请求无效";
        if (res.status == 404)
            msg = "未知的接口";
        else if (res.status == 414)
            msg = "请求过长";
        else if (res.status == 413)
            msg = "请求内容过大";
        else if (res.status == 405)
            msg = "不支持的请求方法";
        const ShopReply reply = ShopService::errorReply(res.status, msg);
        res.set_content(reply.body, reply.contentType.c_str());
    });
    m_http->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        const ShopReply reply = ShopService::errorReply(500, "服务器内部错误");
        send(res, reply);
    });
}

int ShopServer::start(const std::string& host, int port)
{
    int bound = port;
    if (port == 0) {
        bound = m_http->bind_to_any_port(host);
    } else if (!m_http->bind_to_port(host, port)) {
        bound = -1;
    }
    if (bound < 0)
        return -1;
    auto ended = std::make_shared<std::atomic<bool>>(false);
    m_thread = std::thread([this, ended] {
        m_http->listen_after_bind();
        *ended = true;
    });
    // stop() does nothing before the listening loop runs: wait for it, so a stop right
    // after the start cannot leave the loop (and the join) waiting forever.
    while (!m_http->is_running() && !*ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return bound;
}

bool ShopServer::run(const std::string& host, int port)
{
    return m_http->listen(host, port);
}

void ShopServer::stop()
{
    m_http->stop();
    if (m_thread.joinable())
        m_thread.join();
}
