/*
 * Provides the checkout for the current session and builds receipt data from the pay query.
 * forSession chooses LocalCheckout or AccountCheckout over the shared data module. The local
 * checkout posts through LocalSalePosting and declines every WeChat step. The account checkout
 * builds a RemoteSalePosting or WeChatPayment for the session user at each call, and records the
 * pay order number in the sale's outbox row. receipt() is shared by both, and reads the settings,
 * the session and the pay query's sold lines.
 */
#include "sales/SaleCheckout.h"

#include "core/Clock.h"
#include "core/Errors.h"
#include "core/Outbox.h"
#include "core/OutboxWorker.h"
#include "core/UDm.h"
#include "sales/LocalSalePosting.h"
#include "sales/RemoteSalePosting.h"
#include "sales/SoldLines.h"
#include "sales/WeChatPayment.h"

namespace {

class LocalCheckout : public SaleCheckout {
public:
    // Posting uses the main connection plus the pay, chuku and huiyuan queries of the data module.
    explicit LocalCheckout(TDM& dm)
        : SaleCheckout(*dm.qry_pay)
        , m_posting(*dm.con_main, *dm.qry_pay, *dm.qry_chuku, *dm.qry_huiyuan)
    {
    }

    SessionMode mode() const override { return SessionMode::Local; }
    bool takesWeChat() const override { return false; }
    bool canCharge() const override { return false; }
    // Local sales get no id here; an empty id is what the posting receives.
    QString newSaleId() const override { return QString(); }
    PostingResult post(const SaleFacts& sale) override { return m_posting.post(sale); }
    void prepareCharge(const SaleFacts&) override { }
    bool holdCharge(const QString&) override { return false; }
    void releaseCharge(const QString&) override { }
    std::optional<QString> submitCharge(const QString&, const QString&, const QString&) override
    {
        return std::nullopt;
    }
    bool waitForCharge(const QString&) override { return false; }
    // There is never a local charge, so cancelling reports Cancelled with every other field empty.
    ChargeCancel cancelCharge(const QString&) override { return { ChargeCancel::State::Cancelled, {}, {}, {} }; }

private:
    LocalSalePosting m_posting;
};

// The account is the session's user at each step: a new login while the window is
// open goes on under the new account.
class AccountCheckout : public SaleCheckout {
public:
    explicit AccountCheckout(TDM& dm)
        : SaleCheckout(*dm.qry_pay)
        , m_db(*dm.con_main)
    {
    }

    SessionMode mode() const override { return SessionMode::Account; }
    bool takesWeChat() const override { return true; }
    // Charging is offered only when the session user is exactly 11 characters long.
    bool canCharge() const override { return session().user.size() == 11; }
    QString newSaleId() const override { return Outbox::newSaleId(); }
    PostingResult post(const SaleFacts& sale) override { return posting().post(sale); }
    void prepareCharge(const SaleFacts& sale) override { posting().prepareCharge(sale); }

    // The worker is looked up at each call: a window may outlive the data module when
    // the program ends.
    bool holdCharge(const QString& saleId) override
    {
        // Without a data module or outbox, the charge is not held and false tells the caller so.
        if (!DM || !DM->outbox)
            return false;
        DM->outbox->hold(saleId);
        return true;
    }

    void releaseCharge(const QString& saleId) override
    {
        if (DM && DM->outbox)
            DM->outbox->release(saleId);
    }

    std::optional<QString> submitCharge(const QString& amountDue, const QString& code, const QString& saleId) override
    {
        // The order number is stored on the sale's outbox row only when the submit returned one.
        const std::optional<QString> order = WeChatPayment(session().user).submit(amountDue, code, saleId);
        if (order)
            Outbox(m_db).setPayOrder(saleId, *order);
        return order;
    }

    bool waitForCharge(const QString& orderNo) override
    {
        return WeChatPayment(session().user).waitForPayment(orderNo);
    }

    ChargeCancel cancelCharge(const QString& saleId) override
    {
        const ChargeCancel c = ChargeCancel::request(session().user, saleId, false);
        // A cancel that finds the charge already paid records its order number on the row.
        if (c.state == ChargeCancel::State::Paid && !c.orderNo.isEmpty())
            Outbox(m_db).setPayOrder(saleId, c.orderNo);
        return c;
    }

private:
    // A posting is built at each call, so it uses the session user and the outbox worker of that
    // moment. A null worker means outbox only.
    RemoteSalePosting posting() const
    {
        return RemoteSalePosting(session().user, m_pay, m_db, DM ? DM->outbox.get() : nullptr);
    }

    Database& m_db;
};

} // namespace

SaleCheckout::SaleCheckout(Query& pay)
    : m_pay(pay)
{
}

ReceiptData SaleCheckout::receipt(
    const SaleFacts& sale, const QString& amountDue, const ReceiptSettings& settings) const
{
    ReceiptData data;
    data.title = settings.title;
    data.tip = settings.tip;
    data.picture = settings.picture();
    // Only the local mode marks the receipt as local.
    data.localMode = mode() == SessionMode::Local;
    data.user = session().user;
    data.vipPhone = sale.vipPhone;
    data.saleTotal = sale.saleTotal;
    data.vipTotal = sale.vipTotal;
    data.amountDue = amountDue;
    data.totalQuantity = cartQuantityText(m_pay);
    // The printed time is taken when the receipt is made, not when the sale was posted.
    data.printedAt = Clock::now();
    data.lines = readSoldLines(m_pay);
    return data;
}

std::unique_ptr<SaleCheckout> SaleCheckout::forSession()
{
    // Both checkouts need the main connection, so none is made without it.
    if (!DM || !DM->con_main)
        throw TallyoError(QStringLiteral("数据库未打开"));
    if (session().isLocal())
        return std::make_unique<LocalCheckout>(*DM);
    return std::make_unique<AccountCheckout>(*DM);
}
