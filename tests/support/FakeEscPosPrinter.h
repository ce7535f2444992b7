#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// A network receipt printer on 127.0.0.1 (a free port) that records the bytes of every
// connection. Its faults: it stops reading (a printer out of paper or hung: its small
// buffer fills and the sender's data is not taken), or it drops the connection after
// taking some bytes.
class FakeEscPosPrinter {
public:
    enum class Mode { Record, StopReading, DisconnectAfter };
    explicit FakeEscPosPrinter(Mode mode = Mode::Record, int disconnectAfterBytes = 0);
    ~FakeEscPosPrinter();

    int port() const { return m_port; }
    // The `printer` value that names it: "escpos://127.0.0.1:PORT".
    QString address() const;

    // The bytes of each connection that has ended, oldest first.
    QList<QByteArray> jobs() const;
    // Waits until `count` connections have ended; false when the time ran out first.
    bool waitForJobs(int count, int timeoutMs = 5000) const;
    // When the last byte so far arrived.
    std::chrono::steady_clock::time_point lastByteAt() const;
    void clear();

    // A port on 127.0.0.1 where nothing listens: connecting is refused.
    static int refusingPort();

private:
    void run();
    void serve(int fd);

    Mode m_mode;
    int m_disconnectAfter;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop { false };
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    QList<QByteArray> m_jobs;
    std::chrono::steady_clock::time_point m_lastByte;
    std::thread m_thread;
};

// A listener on 127.0.0.1 whose queue of connections is full and which never accepts:
// a new connection hangs in its opening, as with a printer that is switched off.
class HangingListener {
public:
    HangingListener();
    ~HangingListener();
    int port() const { return m_port; }

private:
    int m_listen = -1;
    int m_port = 0;
    QList<int> m_fillers;
};
