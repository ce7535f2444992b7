#pragma once

#include "core/Amount.h"

#include <QString>

#include <optional>
#include <vector>

class Database;

// The till's outbox: every account-mode sale from the moment it is confirmed until the
// shop server has acknowledged it, in table `outbox` of the local database. A row holds
// the sale id (sent as the request's Idempotency-Key, so a repeat is recorded once),
// the account that made the sale, the exact "pcPayOutStock" request and its state:
//   charging  - a WeChat code is being charged for the sale; not to be sent yet
//   pending   - to be sent to the server
//   delivered - the server answered "200"
//   refused   - the server refused it for good (kept, shown, never dropped)
//   unpaid    - the WeChat charge did not go through; nothing to send
class Outbox {
public:
    struct Entry {
        qint64 id = 0;
        QString saleId;
        QString account;
        QString request;
        Amount total;
        QString state;
        int attempts = 0;
        QString lastError;
        QString payOrder;
        QString created;
        QString done;
    };

    explicit Outbox(Database& db);

    // 128 random bits from the operating system, as 32 hex digits.
    static QString newSaleId();

    // Writes the sale (or, when the row exists from its WeChat charge, its final request)
    // in state `state`, in one transaction.
    void put(const QString& saleId, const QString& account, const QString& request, Amount total, const QString& state);
    void setPayOrder(const QString& saleId, const QString& orderNo);
    // State change; `error` is kept as the last error when not empty.
    void setState(const QString& saleId, const QString& state, const QString& error = QString());
    void recordFailedAttempt(const QString& saleId, const QString& error);

    std::optional<Entry> find(const QString& saleId);
    // The oldest sale to send.
    std::optional<Entry> nextPending();
    std::vector<Entry> charging();
    std::vector<Entry> all();
    // Sales the server has not taken yet (pending, or a charge not yet resolved).
    int waitingCount();
    int refusedCount();

private:
    Database& m_db;
};
