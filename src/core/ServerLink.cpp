/*
 * Holds whether the server answered lately, in one instance made on first use and never deleted.
 */
#include "core/ServerLink.h"

ServerLink* ServerLink::instance()
{
    static ServerLink* link = new ServerLink;
    return link;
}

void ServerLink::lost()
{
    // exchange returns the earlier value, so only the call that actually flips the flag emits,
    // even when threads race.
    if (m_online.exchange(false))
        emit changed(false);
}

void ServerLink::answered()
{
    if (!m_online.exchange(true))
        emit changed(true);
}
