#pragma once

#include <QObject>

#include <atomic>

// Whether the till reaches the shop server, as account mode's requests find it: a
// request that gets no answer (refused, reset, time-out, 5xx) takes the till offline,
// an answer brings it back. Offline, scans come from the goods kept on the till and a
// background probe watches the server. Read and set from any thread; `changed` is
// emitted by the thread that changed the state, once per change.
class ServerLink : public QObject {
    Q_OBJECT
public:
    static ServerLink* instance();

    bool online() const { return m_online.load(); }
    // A request got no answer from the server.
    void lost();
    // The server answered a request.
    void answered();

signals:
    void changed(bool online);

private:
    ServerLink() = default;
    std::atomic<bool> m_online { true };
};
