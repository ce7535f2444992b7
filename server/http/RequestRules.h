#pragma once

#include <httplib.h>

#include <cstddef>
#include <optional>
#include <string>

// Where a request ends and whether its connection goes on: the rules the server holds
// every request to before it is routed, and the keep-alive it promises after.
namespace shophttp {

struct Refused {
    int http;
    std::string msg;
};

// Bodies are refused by their announced size before a byte of them is read. A body
// without a length (chunked) is refused outright: the only form the server takes comes
// from a browser, which always sends the length. Nothing when the body may be read.
std::optional<Refused> refusedBody(const httplib::Request& req, std::size_t maxBodyBytes);

// The message of the envelope for a failure the HTTP layer answers itself.
std::string failureText(int http);

// Whether the connection closes after this answer.
bool closesAfter(const httplib::Request& req, const httplib::Response& res, bool refused, int requestsLeft);

// The Keep-Alive header of an answer: the idle time-out in whole seconds, rounded down
// (below one second no time-out is promised at all), and the requests left.
std::string keepAlive(int idleTimeoutMs, int requestsLeft);
}
