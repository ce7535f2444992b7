// The adapter between httplib and the shop: the routes, and the library's hooks that
// hold every request to the body and keep-alive rules and write the request log.
#include "ShopServer.h"

#include "ClientAddress.h"
#include "FormParsing.h"
#include "HttpEngine.h"
#include "RequestLog.h"
#include "RequestRules.h"
#include "Text.h"

#include <httplib.h>

#include <stdexcept>

using shophttp::Connection;
using shophttp::Engine;

namespace {
// Request headers for the service: names in lower case, the header lines httplib dropped
// for their empty value, and the client's address.
ShopHeaders toHeaders(const httplib::Headers& headers, const std::string& clientAddress)
{
    ShopHeaders out;
    std::vector<std::string> empty;
    for (const auto& [name, value] : headers) {
        if (name == Engine::kEmptyHeader)
            empty.push_back(value);
        else
            out.emplace(shoptext::lowerCase(name), value);
    }
    for (const std::string& name : empty)
        out.emplace(shoptext::lowerCase(name), std::string());
    out.emplace(kClientAddressHeader, clientAddress);
    return out;
}

void send(httplib::Response& res, const ShopReply& reply)
{
    res.status = reply.http;
    res.set_content(reply.body, reply.contentType.c_str());
}

ServerOptions withCanonicalProxies(ServerOptions options)
{
    for (std::string& proxy : options.trustedProxies) {
        const std::string canonical = shophttp::canonicalAddress(proxy);
        if (canonical.empty())
            throw std::invalid_argument("not an IP address: \"" + proxy + "\"");
        proxy = canonical;
    }
    return options;
}
}

ShopServer::ShopServer(ShopService& service, ServerOptions options)
    : m_service(service)
    , m_options(withCanonicalProxies(std::move(options)))
    , m_engine(std::make_unique<Engine>(m_options))
{
    setupRoutes();
}

ShopServer::~ShopServer()
{
    stop();
}

std::string ShopServer::canonicalAddress(const std::string& text)
{
    return shophttp::canonicalAddress(text);
}

std::string ShopServer::clientOf(const httplib::Request& req) const
{
    std::vector<std::string> forwarded;
    const auto range = req.headers.equal_range("X-Forwarded-For");
    for (auto it = range.first; it != range.second; ++it)
        forwarded.push_back(it->second);
    return shophttp::forwardedClient(req.remote_addr, forwarded, m_options.trustedProxies);
}

bool ShopServer::tls() const
{
    return m_engine->tls();
}

int ShopServer::start(const std::string& host, int port)
{
    return m_engine->bindAndServe(host, port);
}

void ShopServer::stop()
{
    m_engine->stopServing();
}

void ShopServer::setupRoutes()
{
    Engine& http = *m_engine;
    http.set_payload_max_length(m_options.maxBodyBytes);
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        Connection* c = Engine::current();
        auto refuseBody = [&](int http, const std::string& msg) {
            send(res, ShopService::errorReply(http, msg));
            if (c)
                c->closeAfter = true;
            return httplib::Server::HandlerResponse::Handled;
        };
        if (c) {
            c->headersRead();
            if (c->overflow)
                return refuseBody(431, "请求头过长");
        }
        if (const auto refused = shophttp::refusedBody(req, m_options.maxBodyBytes))
            return refuseBody(refused->http, refused->msg);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Queries and forms are read by parseParams, not from req.params: httplib keeps only
    // what follows the last "=" of a pair.
    http.Get("/pcLogin", [this](const httplib::Request& req, httplib::Response& res) {
        send(res, m_service.loginPage(shophttp::queryOf(req.target), clientOf(req)));
    });
    http.Post("/pcLogin", [this](const httplib::Request& req, httplib::Response& res) {
        send(res, m_service.loginSubmit(shophttp::parseParams(req.body), clientOf(req)));
    });
    http.Get(R"(/([A-Za-z]+))", [this](const httplib::Request& req, httplib::Response& res) {
        send(res,
            m_service.handle(req.matches[1], shophttp::queryOf(req.target), toHeaders(req.headers, clientOf(req))));
    });
    // The requests that carry an owner's PIN or grant come from the till as a POST form,
    // so that neither stands in an address, and so do the shifts' changes; they are
    // answered as their GET is.
    http.Post(R"(/(pcSaleReprint|pcRefundApprove|pcSaleRefund|pcShiftOpen|pcShiftMove|pcShiftClose))",
        [this](const httplib::Request& req, httplib::Response& res) {
            send(res,
                m_service.handle(
                    req.matches[1], shophttp::parseParams(req.body), toHeaders(req.headers, clientOf(req))));
        });
    // Whatever the routes above did not answer (unknown path, other method, a request
    // line beyond the limit) gets the envelope with the HTTP status as its status.
    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // Refused before routing (a request line too long or not HTTP): where this request
        // ends is unknown, so nothing after it on the connection is read as a request.
        if (Connection* c = Engine::current(); c && c->inHeaders) {
            c->closeAfter = true;
            if (res.status == 400 && (c->longHeaderLine || c->overflow))
                res.status = 431;
        }
        if (!res.body.empty())
            return;
        const ShopReply reply = ShopService::errorReply(res.status, shophttp::failureText(res.status));
        res.set_content(reply.body, reply.contentType.c_str());
    });
    // The caller learns only that something failed; what failed goes to the log.
    http.set_exception_handler([this](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown exception";
        try {
            if (ep)
                std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        m_engine->log(shophttp::utcNow() + " internal error at " + shophttp::logSafe(req.path, 64) + ": " + what);
        send(res, ShopService::errorReply(500, "服务器内部错误"));
    });
    // httplib writes its own Keep-Alive values and keeps it on a connection about to close:
    // the header says what this connection does.
    http.set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        Connection* c = Engine::current();
        const bool closing = !c || shophttp::closesAfter(req, res, c->closeAfter, c->requestsLeft);
        res.headers.erase("Connection");
        res.headers.erase("Keep-Alive");
        if (closing) {
            res.set_header("Connection", "close");
            if (c)
                m_engine->releaseSlot(*c);
            return;
        }
        res.set_header("Keep-Alive", shophttp::keepAlive(m_options.idleTimeoutMs, c->requestsLeft));
    });
    // One line per answered request. Never the query, the body, PINs, tokens or headers.
    http.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        Connection* c = Engine::current();
        long long ms = 0;
        if (c) {
            c->logged = true;
            ms = std::chrono::duration_cast<std::chrono::milliseconds>(shophttp::Clock::now() - c->requestStart)
                     .count();
        }
        if (!m_options.log)
            return;
        // A request refused before routing has no address of its own (nor trustworthy
        // headers): the connection's stands for it, and what was read of its request line
        // is not repeated.
        const bool parsed = !req.remote_addr.empty();
        const std::string client = parsed ? clientOf(req) : c ? c->address : std::string();
        std::string phone;
        if (parsed) {
            const auto query = shophttp::queryOf(req.target);
            if (auto it = query.find("phone"); it != query.end())
                phone = it->second;
            if (phone.empty() && req.method == "POST" && req.path == "/pcLogin") {
                const auto form = shophttp::parseParams(req.body);
                if (auto it = form.find("phone"); it != form.end())
                    phone = it->second;
            }
        }
        using shophttp::logSafe;
        m_engine->log(shophttp::utcNow() + " " + logSafe(client, 64) + " " + logSafe(parsed ? req.method : "", 8) + " "
            + logSafe(parsed ? req.path : "", 64) + " account=" + shophttp::accountOf(phone)
            + " http=" + std::to_string(res.status)
            + " status=" + shophttp::envelopeStatus(res.get_header_value("Content-Type"), res.body) + " "
            + std::to_string(ms) + "ms");
    });
}
