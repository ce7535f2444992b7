#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// An HTTP proxy on 127.0.0.1 in front of a real server, which injects the faults
// between till and server: each request is forwarded on a connection of its own
// unless a fault scripted for its path says otherwise.
class FaultProxy {
public:
    enum class Fault {
        Pass, // forward the request, return the answer
        DropReply, // forward (the server acts), then close without answering
        Http500, // answer HTTP 500 without forwarding (the server does nothing)
        DelayReply, // forward (the server acts), answer only after delayMs
        HoldRequest, // keep the connection open and never forward, until the proxy stops
        HoldReply, // forward (the server acts), never answer, until the proxy stops
    };

    explicit FaultProxy(int upstreamPort);
    ~FaultProxy();

    QString baseUrl() const;
    int port() const { return m_port; }

    // Faults for the next requests to a path ("pcPayOutStock"), in order; the requests
    // after them pass.
    void script(const std::string& path, std::deque<Fault> faults);
    void setDelayMs(int ms) { m_delayMs = ms; }
    // Refusing: the listening socket is closed, so connections are refused outright.
    void setRefusing(bool refusing);
    // A fault for every request to every path until cleared (Pass), before any script: a
    // black-holed server is HoldRequest. Clearing it closes the connections held so far.
    void setEveryRequest(Fault fault);

    // Requests received per path, and how many of them reached the server.
    int received(const std::string& path) const;
    int forwarded(const std::string& path) const;

private:
    void acceptLoop();
    void serve(int client);
    bool listenOnPort();

    int m_upstream;
    int m_port = 0;
    int m_listenFd = -1;
    std::atomic<bool> m_stopping { false };
    std::atomic<int> m_delayMs { 0 };
    Fault m_every = Fault::Pass;
    // Changes when the standing fault is cleared: connections held under it end.
    int m_releases = 0;
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    std::condition_variable m_stopCv;
    std::map<std::string, std::deque<Fault>> m_faults;
    std::map<std::string, int> m_received;
    std::map<std::string, int> m_forwarded;
    std::vector<std::thread> m_connections;
};
