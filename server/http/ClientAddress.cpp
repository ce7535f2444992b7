#include "ClientAddress.h"

#include "Text.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

namespace shophttp {

std::string canonicalAddress(const std::string& text)
{
    char out[INET6_ADDRSTRLEN] = {};
    in_addr v4 {};
    in6_addr v6 {};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return inet_ntop(AF_INET, &v4, out, sizeof out) ? out : "";
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1 || !inet_ntop(AF_INET6, &v6, out, sizeof out))
        return {};
    std::string address = out;
    if (address.rfind("::ffff:", 0) == 0 && address.find('.') != std::string::npos)
        address.erase(0, 7);
    return address;
}

std::string socketAddressText(const sockaddr_storage& address, int& port)
{
    char text[INET6_ADDRSTRLEN] = {};
    port = 0;
    if (address.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* in = reinterpret_cast<const sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
        port = ntohs(in->sin6_port);
    }
    return text;
}

std::string forwardedClient(
    const std::string& peer, const std::vector<std::string>& forwardedFor, const std::vector<std::string>& trusted)
{
    auto isTrusted = [&](const std::string& address) {
        return std::find(trusted.begin(), trusted.end(), address) != trusted.end();
    };
    std::string client = peer;
    if (!isTrusted(client))
        return client;
    // Each balancer appends the address it got the request from; the hops are read from
    // the right, and the first that is not a trusted balancer is the client. Entries left
    // of it were written by the client itself and are not believed.
    std::vector<std::string> hops;
    for (const std::string& value : forwardedFor)
        for (const std::string_view hop : shoptext::split(value, ','))
            hops.emplace_back(shoptext::trimmed(hop));
    for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
        const std::string hop = canonicalAddress(*it);
        if (hop.empty())
            break; // a malformed entry: what lies beyond it cannot be believed either
        client = hop;
        if (!isTrusted(hop))
            break;
    }
    return client;
}

}
