#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace shophttp {

using Clock = std::chrono::steady_clock;

// Bytes of request line and headers a request may bring: what the parser keeps in memory
// for one connection stays bounded whatever the client sends.
constexpr std::size_t kHeaderBytes = 64 * 1024;

// One accepted connection, served by one worker thread from start to end. Every wait on
// the socket is bounded by the request's deadline (set when the request's first byte is
// there), so a client that trickles bytes is cut off however often it sends one.
struct Connection {
    int fd = -1;
    int wakeFd = -1;
    SSL* ssl = nullptr;
    std::string address;
    int port = 0;
    Clock::time_point deadline;
    Clock::time_point requestStart;
    std::size_t requestBytes = 0;
    std::size_t maxRequestBytes = 0;
    std::size_t maxBodyBytes = 0;
    bool inHeaders = true;
    bool overflow = false; // the request line and headers went past kHeaderBytes
    int overflowBytes = 0;
    std::size_t lineBytes = 0; // of the request line or header line being read
    int lineNumber = 0; // 0: the request line
    bool longHeaderLine = false; // a header line went past the parser's limit for one line
    bool logged = false; // the request got its answer and its log line
    bool closeAfter = false; // the request was refused before its body: close, do not read on
    int requestsLeft = 0; // the connection serves this many more after the current request
    bool slotHeld = false; // counts against the connection limits (in all and per address)
    char buffer[4096];
    std::size_t head = 0;
    std::size_t tail = 0;
    // Header lines with an empty value ("Idempotency-Key:"): httplib drops them, but an
    // empty key is a malformed one, not a request without a key.
    std::vector<std::string> emptyHeaders;
    std::string headerLine; // the line being read, while it is short
    bool longLine = false;

    // Waits until the socket is ready for the events or the deadline has passed.
    bool wait(short events, Clock::time_point until) const;
    // Waits for the next request's first byte; false when the connection should close.
    bool waitForRequest(int idleMs);
    void startRequest(int timeoutMs);
    // The headers are in: from here on only the body is read, up to its own limit.
    void headersRead();
    ssize_t read(char* out, std::size_t size);
    ssize_t write(const char* data, std::size_t size);
    bool handshake();
    // What the client may still send after a refused request is read a little on, so
    // that closing does not reset the connection and lose the answer.
    void drain();

private:
    void scanHeaders(const char* data, std::size_t n);
    // Fills the buffer from the socket: bytes, 0 at the end of the stream, -1 on failure.
    ssize_t fill();
    // The parser refuses a header line longer than its limit as a bad request; noted here,
    // so that the answer is the one for headers too large.
    void measureLines(const char* bytes, std::size_t n);
};

// The connection as httplib's parser reads and writes it.
class ConnectionStream : public httplib::Stream {
public:
    explicit ConnectionStream(Connection& c)
        : m_c(c)
    {
    }
    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override { return m_c.read(ptr, size); }
    ssize_t write(const char* ptr, size_t size) override { return m_c.write(ptr, size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return m_c.fd; }

private:
    Connection& m_c;
};

}
