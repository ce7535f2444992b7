/*
 * Picks the session's shift service. There is none without an open main connection. Local mode
 * gets the till's own shifts; otherwise the shop server's shifts, keyed by this till's id.
 */
#include "shift/ShiftService.h"

#include "core/Database.h"
#include "core/OutboxWorker.h"
#include "core/Session.h"
#include "core/UDm.h"
#include "shift/LocalShifts.h"
#include "shift/RemoteShifts.h"
#include "shift/TillId.h"

std::unique_ptr<ShiftService> ShiftService::forSession()
{
    if (!DM || !DM->con_main)
        return nullptr;
    if (session().isLocal())
        return std::make_unique<LocalShifts>(LocalShifts::ofThisTill(*DM->con_main));
    return std::make_unique<RemoteShifts>(
        session().user, TillId::forDatabase(DM->con_main->file()), *DM->con_main, DM->outbox.get());
}
