#pragma once

#include "core/Amount.h"

#include <QString>

#include <optional>

// What the checkout hands to the payment: the member (empty: none) and the two totals.
struct SaleFacts {
    QString vipPhone;
    Amount saleTotal;
    Amount vipTotal;
    // Account mode: the sale's id (Idempotency-Key); made by the posting when empty.
    QString saleId {};
    // Account mode: a WeChat charge of this sale whose outcome is not known is left
    // open while the customer pays cash; the outbox cancels it, or refunds it when it
    // completed.
    bool undoCharge = false;

    bool hasMember() const { return !vipPhone.isEmpty(); }
    // A member pays member prices, everybody else sale prices.
    Amount chargedTotal() const { return hasMember() ? vipTotal : saleTotal; }
};

struct PostingResult {
    bool posted = false;
    // The number a person reads on the receipt and types or scans to find the sale again.
    QString saleNumber;
    // Local member sale: the member's points after the sale.
    std::optional<Amount> memberPoints;
    // Account mode: the sale is always taken (kept in the outbox until the server has
    // it). `kept`: the server has not acknowledged it yet; `refused`: the server refused
    // it for good and it stays in the outbox as refused; `why` is the server's message.
    bool kept = false;
    bool refused = false;
    // Kept: whether the sale was tried before the window went on, and whether the server
    // answered that attempt at all; `why` then says what it answered.
    bool tried = false;
    bool answered = false;
    QString why;
};

// Posts the cart as one sold sale: to the shop server in account mode, into the local
// sales and member tables in local mode. SaleCheckout picks the one of the session.
class SalePosting {
public:
    virtual ~SalePosting() = default;
    // A database or data error raises and leaves nothing written.
    virtual PostingResult post(const SaleFacts& sale) = 0;
};
