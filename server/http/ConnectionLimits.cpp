/*
 * Keeps the counts the acceptor checks before it queues a connection. m_open counts the places
 * taken in all, m_perAddress counts them per client address, and m_held maps each admitted socket
 * to its address, so that a release by socket finds the count to lower. Every change goes through
 * admit and the private release, which keep the three in step.
 */
#include "ConnectionLimits.h"

#include <poll.h>

#include <algorithm>

namespace shophttp {

ConnectionLimits::ConnectionLimits(int maxConnections, int maxPerAddress, std::vector<std::string> balancers)
    : m_maxConnections(maxConnections)
    , m_maxPerAddress(maxPerAddress)
    , m_balancers(std::move(balancers))
{
}

bool ConnectionLimits::admit(int fd, const std::string& address)
{
    // A balancer skips only the per-address check; its connections still count in both tallies.
    const bool balancer = std::find(m_balancers.begin(), m_balancers.end(), address) != m_balancers.end();
    const auto mine = m_perAddress.find(address);
    const int held = mine == m_perAddress.end() ? 0 : mine->second;
    if (m_open >= m_maxConnections || (!balancer && held >= m_maxPerAddress))
        return false;
    ++m_perAddress[address];
    ++m_open;
    m_held.emplace(fd, address);
    return true;
}

bool ConnectionLimits::releaseClosedByClients(const std::string& address)
{
    // When every place is taken, any client-closed connection may be released, not only this
    // address's own.
    const bool all = m_open >= m_maxConnections;
    bool released = false;
    for (auto it = m_held.begin(); it != m_held.end();) {
        // A zero-timeout poll finds sockets whose clients hung up, without reading from them.
        pollfd p { it->first, POLLRDHUP, 0 };
        if ((all || it->second == address) && ::poll(&p, 1, 0) > 0
            && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
            it = release(it);
            released = true;
        } else {
            ++it;
        }
    }
    return released;
}

void ConnectionLimits::release(int fd)
{
    // Not there when the acceptor found the connection closed by its client first.
    if (auto it = m_held.find(fd); it != m_held.end())
        release(it);
}

void ConnectionLimits::clear()
{
    m_held.clear();
    m_perAddress.clear();
    m_open = 0;
}

std::map<int, std::string>::iterator ConnectionLimits::release(std::map<int, std::string>::iterator held)
{
    --m_open;
    // An address's entry is erased when its count reaches zero, so the map holds only addresses
    // that hold places.
    if (auto mine = m_perAddress.find(held->second); mine != m_perAddress.end() && --mine->second <= 0)
        m_perAddress.erase(mine);
    return m_held.erase(held);
}

}
