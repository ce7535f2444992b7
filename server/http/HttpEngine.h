#pragma once

#include "Connection.h"
#include "ConnectionLimits.h"
#include "ShopServer.h"

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace shophttp {

// httplib parses requests and routes them; accepting, admitting and the socket I/O are
// ours. The library's own accept loop queues every connection without bound and its
// reads time out per read, not per request, so a few slow clients could hold every
// worker: this engine feeds accepted connections to Server::process_request through a
// stream whose every wait ends at the request's deadline. One worker thread per place.
class Engine : public httplib::Server {
public:
    explicit Engine(const ServerOptions& options);
    ~Engine() override;

    bool tls() const { return m_ctx != nullptr; }
    // Returns the bound port, or -1.
    int bindAndServe(const std::string& host, int port);
    void stopServing();
    void log(const std::string& line) const;

    // A connection's place among the open ones is given up as soon as its client can tell
    // that it closes (the answer that says so, or the close itself): a client that then
    // opens a new one at once is not refused for the one that is ending.
    void releaseSlot(Connection& c);

    // The connection whose request this thread is serving, for httplib's hooks (they are
    // given the request and the answer only); nothing outside a request.
    static Connection* current();

    // The pseudo-header under which each header line with an empty value is named to the
    // routes. No client can send it: a header name cannot start with a colon.
    static constexpr const char* kEmptyHeader = ":empty-header";

private:
    struct Accepted {
        int fd;
        std::string address;
        int port;
    };

    void acceptLoop();
    // Tells ServerOptions::connectionSeen of a connection let in or refused.
    void seen(const std::string& address, bool admitted) const;
    void work();
    void serve(const Accepted& a);

    ServerOptions m_options;
    SSL_CTX* m_ctx = nullptr;
    int m_listenFd = -1;
    int m_wakeFd = -1;
    std::thread m_acceptor;
    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Accepted> m_queue;
    ConnectionLimits m_limits; // under m_mutex
    bool m_stopping = false;
};

}
