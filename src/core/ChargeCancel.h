#pragma once

#include <QString>

// "pcCancelPay": asks the shop server to cancel the WeChat charge of a sale, or with
// `refund` to give back a charge that completed. The payment window sends it when the
// cashier takes cash after a charge whose outcome it did not see; the outbox worker
// sends it until the charge is undone. The sale id goes along as Idempotency-Key.
struct ChargeCancel {
    enum class State {
        NoAnswer, // no reply at all (no connection, time-out)
        Failed, // the server answered, but not with the charge's state: `why`
        Cancelled, // nothing is or will be charged for the sale
        Paid, // a payment of the sale completed (asked without refund)
        Refunded, // the sale's payment went back to the customer
    };
    State state = State::NoAnswer;
    QString orderNo; // Paid: the payment's order number
    QString totalFee; // Paid: the amount paid, as money text
    QString why;

    // Unknown outcome: the charge may still take the customer's money.
    bool unknown() const { return state == State::NoAnswer || state == State::Failed; }

    static ChargeCancel request(const QString& account, const QString& saleId, bool refund);
};
