/*
 * Chooses the stock-entry backend from the session: local mode gets LocalStockEntry, and any other
 * mode gets RemoteStockEntry with the session user as phone.
 */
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

std::optional<QString> GeneratedBarcode::barcodeField() const
{
    // Done gives the code, TooShort gives an empty text, and any other outcome gives nullopt.
    if (outcome == StockOutcome::Done)
        return code;
    if (outcome == StockOutcome::TooShort)
        return QString();
    return std::nullopt;
}
