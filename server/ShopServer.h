#pragma once

#include "ShopService.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// Limits of the HTTP side. Defaults suit a shop: a few tills and phones on one network.
struct ServerOptions {
    // Connections served at once (one thread each); more are refused at once.
    int maxConnections = 64;
    // Connections one client address may hold open; more are refused at once.
    int maxConnectionsPerAddress = 8;
    // A whole request, from its first byte to the last byte of the answer.
    int requestTimeoutMs = 10000;
    // How long an open connection may wait for its (next) request.
    int idleTimeoutMs = 2000;
    int maxRequestsPerConnection = 100;
    std::size_t maxBodyBytes = 64 * 1024;
    // Both set: the server speaks HTTPS only (PEM files).
    std::string tlsCertFile;
    std::string tlsKeyFile;
    // The request log (one line per request) and internal failure details; nothing when empty.
    std::function<void(const std::string& line)> log;
};

// The HTTP side of the shop server: GET /<endpoint>?<query> answered by ShopService,
// the pairing page at /pcLogin (GET form, POST phone and PIN), and a JSON envelope for
// every failure the HTTP layer finds itself (unknown path, a request line too long,
// a refused body, too many connections).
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

    class Engine;
    struct Connection;

private:
    void setupRoutes();

    ShopService& m_service;
    ServerOptions m_options;
    std::unique_ptr<Engine> m_engine;
};
