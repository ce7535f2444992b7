#pragma once

#include <map>
#include <string>
#include <vector>

namespace shophttp {

// The places among the open connections: in all, and per client address. Trusted load
// balancers are held only to the limit in all. Not locked: its owner holds a lock.
class ConnectionLimits {
public:
    ConnectionLimits(int maxConnections, int maxPerAddress, std::vector<std::string> balancers);

    // Takes a place for the connection (its socket) when the limits leave one.
    bool admit(int fd, const std::string& address);
    // Connections that their clients have closed give up their places now, before their
    // workers get to notice (a worker may be busy with the connection's last answer). A
    // client that closes connections and opens new ones at once is not refused for the
    // old ones. Only the address's own connections, unless all places are taken.
    bool releaseClosedByClients(const std::string& address);
    // Gives up the connection's place; nothing when it holds none (any more).
    void release(int fd);
    void clear();

private:
    std::map<int, std::string>::iterator release(std::map<int, std::string>::iterator held);

    int m_maxConnections;
    int m_maxPerAddress;
    std::vector<std::string> m_balancers;
    std::map<std::string, int> m_perAddress;
    std::map<int, std::string> m_held; // the socket and client address of each connection holding a place
    int m_open = 0;
};

}
