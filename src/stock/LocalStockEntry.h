#pragma once

#include "core/Amount.h"
#include "stock/StockEntryService.h"

#include <QDateTime>

class Query;

// Goods in the local table ruku (local mode), through the data module's shared query.
class LocalStockEntry : public StockEntryService {
public:
    // Pause before the clock is read for a generated code, holding the caller.
    static constexpr int kGenerationPauseMs = 600;
    // The most pieces one stock-in takes, as on the shop server.
    static constexpr int kMaxIncoming = 1000000;
    // The highest price of a goods, as on the shop server.
    static Amount mostPrice() { return Amount::fromInt(10000000); }

    SessionMode mode() const override { return SessionMode::Local; }
    LookupResult lookup(const QString& barcode) override;
    GeneratedBarcode generateBarcode() override;
    // Known barcode: the incoming quantity is added to the stored stock, nothing else
    // of the row changes. New barcode: one row with the sale price as member price
    // unless a member price is set. Numbers are checked before anything is written.
    SubmitResult submit(const EntryFields& entry) override;

    // The 14-digit code of a moment: year, month, day, hour, minute, second.
    static QString codeForTime(const QDateTime& at);

private:
    static Query& query();
};
