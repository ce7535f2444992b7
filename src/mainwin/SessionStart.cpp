/*
 * Settles the session's role at the first login and after a re-login, and matches a server refusal
 * to the running session, all by session mode.
 */
#include "mainwin/SessionStart.h"

#include "core/ServerConfig.h"

void SessionStart::settleRole(Session& s)
{
    if (s.isLocal())
        s.role = kOwnerRole;
    else
        settleRoleAfterRelogin(s);
}

void SessionStart::settleRoleAfterRelogin(Session& s)
{
    // A local session keeps its boss role here.
    if (!s.isLocal() && s.user.size() == 11)
        s.role = roleFromRights(s.admin, s.sell, s.purchase);
}

bool SessionStart::refusalConcerns(const Session& s, const QString& secret)
{
    return !s.isLocal() && secret == ServerConfig::sessionSecret();
}
