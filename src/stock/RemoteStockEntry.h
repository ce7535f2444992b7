#pragma once

#include "core/RepeatKey.h"
#include "stock/StockEntryService.h"

// Goods on the shop server (account mode): "pcBarSearch", "pcGetBarCode", "pcAddGoods".
class RemoteStockEntry : public StockEntryService {
public:
    explicit RemoteStockEntry(QString phone);

    SessionMode mode() const override { return SessionMode::Account; }
    LookupResult lookup(const QString& barcode) override;
    GeneratedBarcode generateBarcode() override;
    // Sends the current type id as TypeId; the member price only when it is set. An entry
    // sent again unchanged until the server has taken it carries the same Idempotency-Key.
    SubmitResult submit(const EntryFields& entry) override;

    // Request texts, relative to the server base URL.
    QString lookupRequest(const QString& barcode) const;
    QString submitRequest(const EntryFields& entry, const QString& typeId) const;

private:
    QString m_phone;
    // The last entry sent and its key, until the server has said it took it.
    RepeatKey m_key;
};
