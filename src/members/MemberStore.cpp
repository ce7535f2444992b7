/*
 * Chooses the store for the current session: the local member query, or the server as the session
 * user.
 */
#include "members/MemberStore.h"

#include "core/Session.h"
#include "core/UDm.h"
#include "members/LocalMemberStore.h"
#include "members/RemoteMemberStore.h"

std::unique_ptr<MemberStore> MemberStore::forSession()
{
    if (session().isLocal())
        return std::make_unique<LocalMemberStore>(DM ? DM->qry_huiyuan.get() : nullptr);
    return std::make_unique<RemoteMemberStore>(session().user);
}
