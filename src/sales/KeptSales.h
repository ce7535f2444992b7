#pragma once

#include "core/Outbox.h"
#include "core/OutboxMessages.h"

#include <QString>

#include <vector>

class Database;
class OutboxWorker;

// The sales the till keeps in its outbox, for the window "待上传销售", and the owner's
// two actions on a refused one: send it again with its own sale id ("重新上传"), or
// mark it handled with a note ("标记已处理"). Nothing is deleted. Each action is first
// recorded in the shop server's audit ("pcOutboxAudit", refused with "权限不足" to an
// account that is not the owner's) and taken on the till only once the server has it:
// without an answer nothing changes and the owner tries again later. The request's key
// is made from the sale, the action, the sale's attempts and the note, so a repeat
// after a lost reply is recorded once.
class KeptSales {
public:
    // `worker` may be null: a sale sent again then waits for the next start of one.
    KeptSales(Database& db, QString user, OutboxWorker* worker);

    // Pending, charging, refused and handled sales, newest first.
    std::vector<Outbox::Entry> list();

    struct ActionResult {
        OutboxOutcome outcome = OutboxOutcome::Done;
        QString why; // ServerRefused: the server's word
    };
    ActionResult resend(const QString& saleId);
    ActionResult markHandled(const QString& saleId, const QString& note);

    // The Idempotency-Key of an action on a sale: 32 hex digits.
    static QString actionKey(const Outbox::Entry& sale, const QString& action, const QString& note);

private:
    // Finds the refused sale and records the action on the server; Done when it did.
    ActionResult record(const QString& saleId, const QString& action, const QString& note);

    Database& m_db;
    QString m_user;
    OutboxWorker* m_worker;
};
