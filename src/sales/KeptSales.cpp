/*
 * Records each owner action on a refused outbox sale in the server's audit first, and changes the
 * local outbox row only after a Done answer. record() is shared by resend() and markHandled(), and
 * both return its first outcome other than Done unchanged. After a local change the worker, when
 * there is one, is nudged. The request key is a hash of the sale id, the action, the sale's
 * attempts and the note. An identical retry therefore sends the same key, while a different note
 * or attempt count gives a new one.
 */
#include "sales/KeptSales.h"

#include "core/Database.h"
#include "core/Errors.h"
#include "core/OutboxWorker.h"
#include "core/ReplyEnvelope.h"
#include "core/RequestText.h"

#include <QCryptographicHash>

KeptSales::KeptSales(Database& db, QString user, OutboxWorker* worker)
    : m_db(db)
    , m_user(std::move(user))
    , m_worker(worker)
{
}

std::vector<Outbox::Entry> KeptSales::list()
{
    return Outbox(m_db).kept();
}

QString KeptSales::actionKey(const Outbox::Entry& sale, const QString& action, const QString& note)
{
    // Newlines between the fields keep neighbouring fields from running together in the hashed
    // text. Because the attempt count is part of it, the same action taken after the count has
    // changed gets a fresh key.
    const QString made = sale.saleId + u'\n' + action + u'\n' + QString::number(sale.attempts) + u'\n' + note;
    // SHA-256 in hex is 64 digits, and only the first 32 are kept, which is 128 bits of the hash.
    return QString::fromLatin1(QCryptographicHash::hash(made.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

KeptSales::ActionResult KeptSales::record(const QString& saleId, const QString& action, const QString& note)
{
    const auto sale = Outbox(m_db).find(saleId);
    // An unknown sale id and a sale in any state but "refused" both give NotRefused, and then no
    // request is sent.
    if (!sale || sale->state != u"refused")
        return { OutboxOutcome::NotRefused, {} };
    const auto reply = fetchEnvelope(requestText(QStringLiteral("pcOutboxAudit"), m_user,
                                         { { QStringLiteral("sale_id"), saleId }, { QStringLiteral("action"), action },
                                             { QStringLiteral("note"), note } }),
        { { QByteArrayLiteral("Idempotency-Key"), actionKey(*sale, action, note).toLatin1() } });
    // With no reply nothing on the till is touched, so the owner can simply try again.
    if (!reply)
        return { OutboxOutcome::NoAnswer, {} };
    if (!reply->ok()) {
        QString why;
        // msg() may throw TallyoError. The error is swallowed so that `why` stays empty and the
        // status is shown instead, for example "状态 403".
        try {
            why = reply->msg();
        } catch (const TallyoError&) {
        }
        return { OutboxOutcome::ServerRefused, why.isEmpty() ? QStringLiteral("状态 ") + reply->status() : why };
    }
    return { OutboxOutcome::Done, {} };
}

KeptSales::ActionResult KeptSales::resend(const QString& saleId)
{
    ActionResult r = record(saleId, QStringLiteral("resend"), QString());
    if (r.outcome != OutboxOutcome::Done)
        return r;
    // At this point the server already holds the audit entry, and a false here is still reported
    // to the caller as NotRefused.
    if (!Outbox(m_db).resend(saleId))
        return { OutboxOutcome::NotRefused, {} };
    if (m_worker)
        m_worker->nudge();
    return r;
}

KeptSales::ActionResult KeptSales::markHandled(const QString& saleId, const QString& given)
{
    // The note is trimmed before the empty check, so a note of blanks counts as missing. The
    // trimmed text is also what goes into the key, the server request and the outbox.
    const QString note = given.trimmed();
    if (note.isEmpty())
        return { OutboxOutcome::NoteMissing, {} };
    ActionResult r = record(saleId, QStringLiteral("handled"), note);
    if (r.outcome != OutboxOutcome::Done)
        return r;
    if (!Outbox(m_db).markHandled(saleId, m_user, note))
        return { OutboxOutcome::NotRefused, {} };
    // The worker tells the counts again: one refused sale less.
    if (m_worker)
        m_worker->nudge();
    return r;
}
