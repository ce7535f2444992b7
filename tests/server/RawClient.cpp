#include "RawClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

RawClient::RawClient(int port, const std::string& from)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    // The port stays zero so the kernel picks the source port; only the address is fixed, which is
    // what makes the server see a different peer such as 127.0.0.2.
    sockaddr_in local {};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in server {};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    // Binding must come before connect to choose the source address; if either fails the socket is
    // closed and m_fd is -1, so connected() is false and later calls do nothing.
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
        || ::connect(m_fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

RawClient::~RawClient()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RawClient::send(const std::string& bytes)
{
    // A send may write only part of what it is given, so done advances by each partial count.
    // MSG_NOSIGNAL makes a closed peer give an error result instead of SIGPIPE, which would end
    // the test process.
    size_t done = 0;
    while (m_fd >= 0 && done < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return m_fd >= 0;
}

std::string RawClient::readUntil(std::chrono::milliseconds limit, const std::function<bool(const std::string&)>& done)
{
    std::string out;
    // One deadline covers the whole read, and each poll waits only for what is left; with a 60 s
    // limit and 20 s spent, the next poll waits 40000 ms.
    const auto until = std::chrono::steady_clock::now() + limit;
    char buf[4096];
    while (m_fd >= 0 && !done(out)) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd p { m_fd, POLLIN, 0 };
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

std::string RawClient::readAll(std::chrono::milliseconds limit)
{
    return readUntil(limit, [](const std::string&) { return false; });
}

std::string RawClient::readAnswer(std::chrono::milliseconds limit)
{
    // Done once the blank line is in and the body after it is as long as "Content-Length: " says,
    // or 0 without such a header before it; headers ending at offset 100 with length 5 need 109
    // bytes.
    return readUntil(limit, [](const std::string& out) {
        const auto end = out.find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        const auto at = out.find("Content-Length: ");
        const size_t length = at < end ? std::strtoul(out.c_str() + at + 16, nullptr, 10) : 0;
        return out.size() >= end + 4 + length;
    });
}

bool RawClient::closedWithin(std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    char buf[4096];
    while (m_fd >= 0) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p { m_fd, POLLIN, 0 };
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            return false;
        // recv giving 0 (orderly close) or -1 (reset) both count as closed; any data that arrives
        // is discarded.
        if (::recv(m_fd, buf, sizeof buf, 0) <= 0)
            return true;
    }
    return true;
}

std::string RawClient::request(int port, const std::string& from, const std::string& head, const std::string& body,
    std::chrono::milliseconds limit)
{
    RawClient c(port, from);
    if (!c.connected())
        return {};
    // head ends without a line break, so the joining CRLF comes first; "Connection: close" makes
    // the server end the connection, which is what ends readAll.
    std::string bytes = head + "\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!body.empty())
        bytes += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size())
            + "\r\n";
    bytes += "\r\n" + body;
    if (!c.send(bytes))
        return {};
    return c.readAll(limit);
}

int httpStatusOf(const std::string& answer)
{
    // The prefix and the 12 characters guarantee the three digits at offsets 9 to 11; "HTTP/1.1
    // 404 Not Found" gives 404.
    if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12)
        return 0;
    return std::atoi(answer.substr(9, 3).c_str());
}

std::string bodyOf(const std::string& answer)
{
    const auto at = answer.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : answer.substr(at + 4);
}
