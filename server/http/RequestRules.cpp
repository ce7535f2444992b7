#include "RequestRules.h"

#include <cerrno>
#include <cstdlib>

namespace shophttp {

namespace {
    // Methods whose body httplib reads; any other request with a body would leave the
    // body's bytes on the connection to be read as the next request.
    bool takesBody(const std::string& method)
    {
        return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
    }
}

std::optional<Refused> refusedBody(const httplib::Request& req, std::size_t maxBodyBytes)
{
    if (req.has_header("Transfer-Encoding"))
        return Refused { 411, "请求须带 Content-Length" };
    if (!req.has_header("Content-Length") && (req.method == "POST" || req.method == "PUT" || req.method == "PATCH"))
        return Refused { 411, "请求须带 Content-Length" };
    if (!req.has_header("Content-Length"))
        return std::nullopt;
    const std::string length = req.get_header_value("Content-Length");
    // Where the body ends must be beyond doubt: a length given twice is given alike.
    const auto lengths = req.headers.equal_range("Content-Length");
    for (auto it = lengths.first; it != lengths.second; ++it)
        if (it->second != length)
            return Refused { 400, "请求无效" };
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(length.c_str(), &end, 10);
    if (length.empty() || *end != '\0' || errno == ERANGE || length[0] == '-')
        return Refused { 400, "请求无效" };
    // httplib leaves the body of a GET unread; its bytes would pass for the next request
    // on the connection.
    if (n > 0 && !takesBody(req.method))
        return Refused { 400, "请求无效" };
    if (n > maxBodyBytes)
        return Refused { 413, "请求内容过大" };
    return std::nullopt;
}

std::string failureText(int http)
{
    switch (http) {
    case 404:
        return "未知的接口";
    case 414:
        return "请求过长";
    case 413:
        return "请求内容过大";
    case 431:
        return "请求头过长";
    case 405:
        return "不支持的请求方法";
    default:
        return "请求无效";
    }
}

bool closesAfter(const httplib::Request& req, const httplib::Response& res, bool refused, int requestsLeft)
{
    const std::string asked = req.get_header_value("Connection");
    return refused || requestsLeft <= 0 || asked == "close" || (req.version == "HTTP/1.0" && asked != "Keep-Alive")
        || res.get_header_value("Connection") == "close";
}

std::string keepAlive(int idleTimeoutMs, int requestsLeft)
{
    std::string value;
    if (idleTimeoutMs >= 1000)
        value = "timeout=" + std::to_string(idleTimeoutMs / 1000) + ", ";
    return value + "max=" + std::to_string(requestsLeft);
}

}
