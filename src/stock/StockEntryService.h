#pragma once

#include "core/SessionMode.h"
#include "stock/StockOutcome.h"

#include <QString>

#include <memory>
#include <optional>

// What the stock-in window's entry fields hold, as typed.
struct EntryFields {
    QString category; // second-level category text (local mode: stored category)
    QString name;
    QString barcode;
    QString stock; // stock shown by the last lookup
    QString incoming; // quantity coming in now
    QString unit;
    QString inPrice;
    QString price;
    bool memberPriceChecked = false;
    QString memberPrice;
};

// The fields a lookup changes; a field left unset keeps what the window shows.
struct LookupResult {
    StockOutcome outcome = StockOutcome::NoAnswer; // Done, NotFound or NoAnswer (nothing changes)
    std::optional<QString> name;
    std::optional<QString> inPrice;
    std::optional<QString> price;
    std::optional<QString> stock;
    std::optional<QString> unit;
    std::optional<QString> category;
    std::optional<bool> memberPriceChecked;
    std::optional<QString> memberPrice;
};

struct GeneratedBarcode {
    // Done; NoAnswer for no answer or a refusal (no code); TooShort for a server code
    // of fewer than 13 characters.
    StockOutcome outcome = StockOutcome::NoAnswer;
    QString code;

    // The barcode field's new text: the code, emptied for a code too short; nothing
    // when no code came.
    std::optional<QString> barcodeField() const;
};

struct SubmitResult {
    StockOutcome outcome = StockOutcome::NoAnswer; // Done (stored), NoAnswer or Refused
    // The server's explanation of a refusal, when its reply carries one.
    std::optional<QString> message;
};

// Lookup, barcode generation and submission of incoming goods: against the local
// table ruku, or against the shop server in account mode.
class StockEntryService {
public:
    virtual ~StockEntryService() = default;

    virtual SessionMode mode() const = 0;
    virtual LookupResult lookup(const QString& barcode) = 0;
    virtual GeneratedBarcode generateBarcode() = 0;
    virtual SubmitResult submit(const EntryFields& entry) = 0;

    // The implementation for the current session's mode.
    static std::unique_ptr<StockEntryService> forSession();
};
