#include "shift/ShiftService.h"

#include "core/Session.h"
#include "core/UDm.h"
#include "shift/LocalShifts.h"

std::unique_ptr<ShiftService> ShiftService::forSession()
{
    if (!session().isLocal() || !DM || !DM->con_main)
        return nullptr;
    return std::make_unique<LocalShifts>(LocalShifts::ofThisTill(*DM->con_main));
}
