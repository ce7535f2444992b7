#pragma once

#include "SalesStore.h"

#include <cstdint>
#include <string>
#include <vector>

// A payment provider for trying the shop out, not for real money: it charges nothing.
// A payment code is reported paid once the charge delay has passed after it was
// submitted; a code that starts with kDeclinedPrefix is always declined; a payment
// cancelled while pending stays cancelled; a paid payment may be refunded (once), and then
// stays refunded. Payments are kept in the server's database
// with the sale they pay for, the last four digits of the code and a hash of it (never
// the whole code). The caller holds the write transaction around submit and cancel.
class SandboxPayProvider {
public:
    static constexpr const char* kDeclinedPrefix = "99";
    enum class State { Unknown, Pending, Paid, Declined, Cancelled, Refunded };

    struct Payment {
        std::string outTradeNo;
        std::string account;
        std::int64_t totalFee = 0;
        std::string codeHash;
        State state = State::Unknown;
    };

    explicit SandboxPayProvider(std::int64_t chargeDelayMs)
        : m_chargeDelayMs(chargeDelayMs)
    {
    }

    // Records the payment and returns its order number ("SANDBOX..."). saleId may be empty.
    std::string submit(Db& db, const std::string& account, const std::string& authCode, std::int64_t totalFee,
        std::int64_t nowMs, const std::string& saleId = {});
    State state(Db& db, const std::string& outTradeNo, std::int64_t nowMs) const;
    // The payments submitted for a sale, newest first.
    std::vector<Payment> ofSale(Db& db, const std::string& saleId, std::int64_t nowMs) const;
    // A sale's outcome: paid when one of its payments is, else refunded when one of them
    // was, else the newest payment's state.
    State saleState(Db& db, const std::string& saleId, std::int64_t nowMs) const;
    // The same of the sale's payments read already (payments::ofSale).
    State saleState(const std::vector<payments::Payment>& payments, std::int64_t nowMs) const;
    // Cancels a pending payment. False when it is not pending: a paid payment stays paid.
    bool cancel(Db& db, const std::string& outTradeNo, std::int64_t nowMs) const;
    // Gives a paid payment's money back. False when it is not paid (pending, declined,
    // cancelled, or refunded already): nothing is refunded twice.
    bool refund(Db& db, const std::string& outTradeNo, std::int64_t nowMs) const;
    // Gives part of a paid payment back for a refund of goods, under the refund's own
    // number. False when the payment is not paid, or the parts given back would come to
    // more than was paid. The same number gives back nothing a second time (true).
    bool refundPart(Db& db, const std::string& outTradeNo, const std::string& refundNo, std::int64_t amount,
        std::int64_t nowMs) const;
    // What a payment keeps of its code to recognise it again within the same sale.
    static std::string codeHash(const std::string& saleId, const std::string& authCode);

private:
    State stateOf(const payments::Payment& payment, std::int64_t nowMs) const;

    std::int64_t m_chargeDelayMs;
};
