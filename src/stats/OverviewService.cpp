/*
 * Picks the overview for the session: the server's in account mode, otherwise the local
 * database's, or null when none is open.
 */
#include "stats/OverviewService.h"

#include "core/Session.h"
#include "core/UDm.h"
#include "stats/LocalOverview.h"
#include "stats/RemoteOverview.h"

std::unique_ptr<OverviewService> OverviewService::forSession()
{
    if (!session().isLocal())
        return std::make_unique<RemoteOverview>(session().user);
    if (!DM || !DM->con_main)
        return nullptr;
    return std::make_unique<LocalOverview>(*DM->con_main);
}
