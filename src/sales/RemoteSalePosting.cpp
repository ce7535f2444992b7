/*
 * Posts an account-mode sale. A "pcPayOutStock" request is written into the local outbox inside a
 * transaction, then the outbox worker is asked to deliver it when the server link is online.
 * post() combines the worker's outcome with the outbox row to form a PostingResult. saleNumberOf
 * reads the server's order id out of a delivered reply. prepareCharge writes the row in the
 * "charging" state before a WeChat charge. The query passed in supplies the sold lines for the
 * order description.
 */
#include "sales/RemoteSalePosting.h"

#include "core/Database.h"
#include "core/Errors.h"
#include "core/Outbox.h"
#include "core/OutboxWorker.h"
#include "core/ReplyEnvelope.h"
#include "core/RequestText.h"
#include "core/ServerLink.h"
#include "sales/Cart.h"
#include "sales/SoldLines.h"

RemoteSalePosting::RemoteSalePosting(QString user, Query& qry_pay, Database& db, OutboxWorker* worker)
    : m_user(std::move(user))
    , m_pay(qry_pay)
    , m_db(db)
    , m_worker(worker)
{
}

QString RemoteSalePosting::requestFor(const QString& user, const QString& orderDesc, const SaleFacts& sale)
{
    // The total is the charged total. viphone is added only for a member sale.
    const QString total = sale.chargedTotal().toString();
    if (sale.hasMember())
        return requestText(QStringLiteral("pcPayOutStock"), user,
            { { QStringLiteral("orderdesc"), orderDesc }, { QStringLiteral("allprice"), total },
                { QStringLiteral("viphone"), sale.vipPhone } });
    return requestText(QStringLiteral("pcPayOutStock"), user,
        { { QStringLiteral("orderdesc"), orderDesc }, { QStringLiteral("allprice"), total } });
}

void RemoteSalePosting::write(const SaleFacts& sale, const QString& state)
{
    // An empty id is refused before anything is written.
    if (sale.saleId.isEmpty())
        throw TallyoError(QStringLiteral("销售编号为空"));
    const QString desc = orderDescription(readSoldLines(m_pay));
    // put and setUndo are committed together.
    Transaction tx(m_db);
    Outbox box(m_db);
    box.put(sale.saleId, m_user, requestFor(m_user, desc, sale), sale.chargedTotal(), state, Cart::pricedFrom());
    if (sale.undoCharge)
        box.setUndo(sale.saleId, QStringLiteral("cancel"));
    tx.commit();
}

void RemoteSalePosting::prepareCharge(const SaleFacts& sale)
{
    write(sale, QStringLiteral("charging"));
}

PostingResult RemoteSalePosting::post(const SaleFacts& given)
{
    SaleFacts sale = given;
    // An empty id is replaced by a fresh one on a copy; the caller's facts are left untouched.
    if (sale.saleId.isEmpty())
        sale.saleId = Outbox::newSaleId();
    write(sale, QStringLiteral("pending"));
    PostingResult result;
    result.posted = true;
    using Outcome = OutboxWorker::Outcome;
    // Offline the cashier does not wait for a server that did not answer: the outbox
    // sends the sale when it is back.
    Outcome outcome = Outcome::NotTried;
    // Online with a worker: one delivery attempt now. Offline: the worker is only nudged. No
    // worker: nothing happens and the outcome stays NotTried.
    if (m_worker && ServerLink::instance()->online())
        outcome = m_worker->deliverNow(sale.saleId);
    else if (m_worker)
        m_worker->nudge();
    // Example outcomes. Failed gives kept, tried and answered, with why set to lastError.
    // Delivered gives none of kept, refused or why. NotTried gives kept but neither tried nor
    // answered.
    result.kept = outcome != Outcome::Delivered;
    result.refused = outcome == Outcome::Refused;
    result.tried = outcome != Outcome::NotTried;
    result.answered = outcome == Outcome::Delivered || outcome == Outcome::Refused || outcome == Outcome::Failed;
    // A missing row gives a default Entry, whose sale number is then replaced by the sale id.
    const Outbox::Entry entry = Outbox(m_db).find(sale.saleId).value_or(Outbox::Entry {});
    if (outcome == Outcome::Refused || outcome == Outcome::Failed)
        result.why = entry.lastError;
    result.saleNumber = saleNumberOf(entry);
    if (result.saleNumber.isEmpty())
        result.saleNumber = sale.saleId;
    return result;
}

QString RemoteSalePosting::saleNumberOf(const Outbox::Entry& entry)
{
    // Only a delivered row with a reply is parsed, with exceptions off. A non-object reply or one
    // without order_id falls back to the sale id.
    if (entry.state == u"delivered" && !entry.reply.isEmpty()) {
        const nlohmann::json data = nlohmann::json::parse(entry.reply.toStdString(), nullptr, false);
        if (data.is_object()) {
            const QString orderId = jsonText(data, "order_id");
            if (!orderId.isEmpty())
                return orderId;
        }
    }
    return entry.saleId;
}
