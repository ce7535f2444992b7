#pragma once

#include "core/ChargeCancel.h"
#include "core/Session.h"
#include "sales/ReceiptBuilder.h"
#include "sales/ReceiptSettings.h"
#include "sales/SalePosting.h"

#include <QString>

#include <memory>
#include <optional>

// The payment window's way to its sale: posting it, charging a WeChat payment code and
// collecting what the receipt shows. The session mode is decided once, by forSession():
// local mode posts into the local tables and takes no WeChat codes; account mode posts
// through the outbox and charges codes on the shop server.
class SaleCheckout {
public:
    virtual ~SaleCheckout() = default;

    virtual SessionMode mode() const = 0;
    // Payment codes are taken in this mode.
    virtual bool takesWeChat() const = 0;
    // A code can be charged for this session's account (an 11-digit phone).
    virtual bool canCharge() const = 0;
    // The id of a new sale (Idempotency-Key); empty where sales carry none.
    virtual QString newSaleId() const = 0;

    // Posts the cart as one sale. A database or data error raises and leaves nothing written.
    virtual PostingResult post(const SaleFacts& sale) = 0;

    // Before a code is charged: the sale is on record, so a charge whose posting never
    // happened is found again.
    virtual void prepareCharge(const SaleFacts& sale) = 0;
    // The outbox worker leaves this sale's charge to the caller; false when no worker runs.
    virtual bool holdCharge(const QString& saleId) = 0;
    virtual void releaseCharge(const QString& saleId) = 0;
    // "pcGoPay": the order number, kept with the sale; nothing when the reply was empty.
    virtual std::optional<QString> submitCharge(const QString& amountDue, const QString& code, const QString& saleId)
        = 0;
    // Asks after the order until it is paid (true) or the queries run out (false).
    virtual bool waitForCharge(const QString& orderNo) = 0;
    // "确认收款" after a charge of this sale whose outcome is not known: asks the shop
    // server to cancel it ("pcCancelPay"). Paid: the payment's order number is kept
    // with the sale.
    virtual ChargeCancel cancelCharge(const QString& saleId) = 0;

    // What the receipt of this sale shows: the cart's lines and quantity, the totals,
    // the amount due as the window shows it, the operator and the time of printing.
    ReceiptData receipt(const SaleFacts& sale, const QString& amountDue, const ReceiptSettings& settings) const;

    // The checkout of the current session, on the data module's database.
    static std::unique_ptr<SaleCheckout> forSession();

protected:
    explicit SaleCheckout(Query& pay);

    Query& m_pay;
};
