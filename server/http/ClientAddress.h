#pragma once

#include <sys/socket.h>

#include <string>
#include <vector>

// The address a request counts for, in the limits and in the request log.
namespace shophttp {
// An IP address as the server writes it (IPv4 dotted, IPv6 compressed, an IPv4-mapped
// IPv6 address as IPv4); empty when the text is not an IP address.
std::string canonicalAddress(const std::string& text);
// A socket's address as text and its port; empty and 0 for an address of another family.
std::string socketAddressText(const sockaddr_storage& address, int& port);
// The client of a request that came from `peer` with these X-Forwarded-For values: the
// peer itself unless it is one of the trusted balancers (canonical addresses); behind
// one, the right-most forwarded address that is not itself a trusted balancer.
std::string forwardedClient(
    const std::string& peer, const std::vector<std::string>& forwardedFor, const std::vector<std::string>& trusted);
}
