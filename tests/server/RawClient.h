#pragma once

#include <chrono>
#include <functional>
#include <string>

// How long a test waits for an answer, or a close, that must come: long enough that a
// busy machine never ends the wait, so that only one that never comes fails the test.
constexpr std::chrono::seconds kAnswerWait { 60 };

// A TCP client on 127.0.0.1 that sends exactly the bytes a test gives, from a chosen
// loopback source address (127.0.0.2, 127.0.0.3, ...): several "machines" on one host.
class RawClient {
public:
    RawClient(int port, const std::string& from = "127.0.0.1");
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return m_fd >= 0; }
    // Sends all bytes; false when the server has closed or reset the connection.
    bool send(const std::string& bytes);
    // Reads until the server closes the connection or the time is up.
    std::string readAll(std::chrono::milliseconds limit);
    // Reads one whole answer (headers and the body its Content-Length gives), leaving the
    // connection open; what came when the server closed or the time is up.
    std::string readAnswer(std::chrono::milliseconds limit);
    // True when the server has closed (or reset) the connection within the time.
    bool closedWithin(std::chrono::milliseconds limit);

    // One request with "Connection: close"; the whole answer (status line, headers, body).
    static std::string request(int port, const std::string& from, const std::string& head, const std::string& body = {},
        std::chrono::milliseconds limit = kAnswerWait);

private:
    // Reads until done(what was read) holds, the peer closes or the limit has passed.
    std::string readUntil(std::chrono::milliseconds limit, const std::function<bool(const std::string&)>& done);
    int m_fd = -1;
};

// The HTTP status of a raw answer, 0 when there is none.
int httpStatusOf(const std::string& answer);
// The body of a raw answer (after the blank line).
std::string bodyOf(const std::string& answer);
