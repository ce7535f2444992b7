#include "stock/StockEntryService.h"

#include "core/Session.h"
#include "stock/LocalStockEntry.h"
#include "stock/RemoteStockEntry.h"

std::unique_ptr<StockEntryService> StockEntryService::forSession()
{
    if (session().isLocal())
        return std::make_unique<LocalStockEntry>();
    return std::make_unique<RemoteStockEntry>(session().user);
}
