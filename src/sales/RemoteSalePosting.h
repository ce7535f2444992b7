#pragma once

#include "core/Outbox.h"
#include "sales/SalePosting.h"

class Database;
class OutboxWorker;
class Query;

// Account mode: "pcPayOutStock" with the order description, the total and, for a
// member sale, the member's phone. The server keeps stock and points. The sale goes
// through the outbox: written to the local database first, then sent by the outbox
// worker with its sale id as Idempotency-Key, so a repeat after a lost reply is
// recorded once and a sale the server did not take is sent again later.
class RemoteSalePosting : public SalePosting {
public:
    // `worker` may be null: the sale is then only written to the outbox.
    RemoteSalePosting(QString user, Query& qry_pay, Database& db, OutboxWorker* worker);

    // Before a WeChat code is charged: the sale is written as "charging", so a charge
    // whose posting never happened (a crash, a closed window) is found again.
    void prepareCharge(const SaleFacts& sale);
    // Writes the sale as pending and waits for the worker's first attempt (about one
    // request time at most). Always posted; `kept`/`refused` tell the server's side.
    PostingResult post(const SaleFacts& sale) override;

    // The number of a sale in the outbox: the server's order id once it has the sale,
    // the sale id while it waits.
    static QString saleNumberOf(const Outbox::Entry& entry);

    // The request text for a cart (relative to the server base URL).
    static QString requestFor(const QString& user, const QString& orderDesc, const SaleFacts& sale);

private:
    void write(const SaleFacts& sale, const QString& state);

    QString m_user;
    Query& m_pay;
    Database& m_db;
    OutboxWorker* m_worker;
};
