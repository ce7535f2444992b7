#pragma once

#include "ShopService.h"

#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

// The HTTP side of the shop server: GET /<endpoint>?<query> answered by ShopService,
// the pairing page at /pcLogin (GET form, POST phone and PIN), and a JSON envelope for
// every failure the HTTP layer finds itself (unknown path, a request line too long).
class ShopServer {
public:
    explicit ShopServer(ShopService& service);
    ~ShopServer();

    // Binds host:port (0: any free port) and serves on a background thread.
    // Returns the bound port, or -1 when binding failed.
    int start(const std::string& host, int port);
    // Serves on the calling thread until stop().
    bool run(const std::string& host, int port);
    void stop();

private:
    void setupRoutes();

    ShopService& m_service;
    std::unique_ptr<httplib::Server> m_http;
    std::thread m_thread;
};
