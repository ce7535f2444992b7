#pragma once

#include "ShopService.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace httplib {
struct Request;
}
namespace shophttp {
class Engine;
}

// Limits of the HTTP side. Defaults suit a shop: a few tills and phones on one network.
struct ServerOptions {
    // Connections served at once (one thread each); more are refused at once.
    int maxConnections = 64;
    // Connections one client address may hold open; more are refused at once.
    int maxConnectionsPerAddress = 8;
    // A whole request, from its first byte to the last byte of the answer.
    int requestTimeoutMs = 10000;
    // How long an open connection may wait for its (next) request. Replies tell it in
    // Keep-Alive (whole seconds, none below one second) with the requests left.
    int idleTimeoutMs = 2000;
    int maxRequestsPerConnection = 100;
    std::size_t maxBodyBytes = 64 * 1024;
    // Both set: the server speaks HTTPS only (PEM files).
    std::string tlsCertFile;
    std::string tlsKeyFile;
    // Load balancers in front of the server, by IP address. A request that comes through
    // one counts for the client address the balancer names in X-Forwarded-For (the
    // right-most address that is not itself a trusted balancer): in the login limits and
    // the request log. The balancer's own connections are held only to maxConnections,
    // not to the per-address limit. Throws std::invalid_argument for a word that is not
    // an IP address.
    std::vector<std::string> trustedProxies;
    // The request log (one line per request) and internal failure details; nothing when empty.
    std::function<void(const std::string& line)> log;
    // Told of every accepted connection, on the accepting thread, once it is let in (true)
    // or refused for the connection limits (false, its answer sent and the socket closed).
    std::function<void(const std::string& address, bool admitted)> connectionSeen;
};

// The HTTP side of the shop server: GET /<endpoint>?<query> answered by ShopService,
// the pairing page at /pcLogin (GET form, POST phone and PIN), and a JSON envelope for
// every failure the HTTP layer finds itself (unknown path, a request line too long,
// a refused body, too many connections). A request whose end is in doubt (not HTTP,
// a body where none is taken, lengths that disagree) is answered and its connection
// closed, so that no byte after it is read as a request.
class ShopServer {
public:
    // Throws std::runtime_error when the TLS certificate or key cannot be used.
    explicit ShopServer(ShopService& service, ServerOptions options = {});
    ~ShopServer();

    // Binds host:port (0: any free port) and serves on background threads.
    // Returns the bound port, or -1 when binding failed.
    int start(const std::string& host, int port);
    void stop();

    bool tls() const;

    // An IP address as the server writes it (IPv4 dotted, IPv6 compressed, an IPv4-mapped
    // IPv6 address as IPv4); empty when the text is not an IP address.
    static std::string canonicalAddress(const std::string& text);

private:
    void setupRoutes();
    // The address a request counts for: the connection's, or behind a trusted balancer
    // the client's it forwards.
    std::string clientOf(const httplib::Request& req) const;

    ShopService& m_service;
    ServerOptions m_options;
    std::unique_ptr<shophttp::Engine> m_engine;
};
