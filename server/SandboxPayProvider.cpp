/*
 * Records sandbox payments in a payments table and derives each payment's state from its declined
 * and cancelled flags and its age, never charging anything. submit inserts a row and returns its
 * order number. state looks up one payment, and ofSale lists a sale's payments newest first.
 * saleState sums these up for a sale, and cancel flags a payment that is still pending.
 */
#include "SandboxPayProvider.h"

#include "PinHash.h"

std::string SandboxPayProvider::codeHash(const std::string& saleId, const std::string& authCode)
{
    // Salted with the sale: equal codes of different sales give different hashes.
    return pinhash::sha256Hex(saleId + ":" + authCode);
}

std::string SandboxPayProvider::submit(Db& db, const std::string& account, const std::string& authCode,
    std::int64_t totalFee, std::int64_t nowMs, const std::string& saleId)
{
    // rfind at position 0 is a prefix test.
    const bool declined = authCode.rfind(kDeclinedPrefix, 0) == 0;
    // Only the last four characters are stored, or the whole code when it has four or fewer.
    const std::string tail = authCode.size() > 4 ? authCode.substr(authCode.size() - 4) : authCode;
    // The random hex keeps apart order numbers submitted in the same millisecond.
    const std::string outTradeNo = "SANDBOX" + std::to_string(nowMs) + pinhash::randomHex(4);
    auto insert = db.prepare("INSERT INTO payments(out_trade_no, account, total_fee, code_tail, declined, created_ms, "
                             "sale_id, code_hash) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, outTradeNo)
        .bind(2, account)
        .bind(3, totalFee)
        .bind(4, tail)
        .bind(5, std::int64_t(declined ? 1 : 0))
        .bind(6, nowMs)
        .bind(8, codeHash(saleId, authCode));
    // Without a sale, sale_id is stored as NULL.
    if (saleId.empty())
        insert.bindNull(7);
    else
        insert.bind(7, saleId);
    insert.run();
    return outTradeNo;
}

SandboxPayProvider::State SandboxPayProvider::stateOf(
    std::int64_t declined, std::int64_t cancelled, std::int64_t createdMs, std::int64_t nowMs) const
{
    if (declined != 0)
        return State::Declined;
    if (cancelled != 0)
        return State::Cancelled;
    // Declined outranks cancelled; with delay 3000 and creation at 10000, the payment is Pending
    // at 12999 and Paid at 13000.
    return nowMs - createdMs >= m_chargeDelayMs ? State::Paid : State::Pending;
}

SandboxPayProvider::State SandboxPayProvider::state(
    Db& db, const std::string& outTradeNo, std::int64_t nowMs) const
{
    auto q = db.prepare("SELECT declined, cancelled, created_ms FROM payments WHERE out_trade_no = ?");
    q.bind(1, outTradeNo);
    if (!q.step())
        return State::Unknown;
    return stateOf(q.integer(0), q.integer(1), q.integer(2), nowMs);
}

std::vector<SandboxPayProvider::Payment> SandboxPayProvider::ofSale(
    Db& db, const std::string& saleId, std::int64_t nowMs) const
{
    std::vector<Payment> out;
    // Newest first, with rowid breaking ties within one millisecond; saleState relies on this
    // order.
    auto q = db.prepare("SELECT out_trade_no, account, total_fee, code_hash, declined, cancelled, created_ms "
                        "FROM payments WHERE sale_id = ? ORDER BY created_ms DESC, rowid DESC");
    q.bind(1, saleId);
    while (q.step())
        out.push_back({ q.text(0), q.text(1), q.integer(2), q.text(3),
            stateOf(q.integer(4), q.integer(5), q.integer(6), nowMs) });
    return out;
}

SandboxPayProvider::State SandboxPayProvider::saleState(
    Db& db, const std::string& saleId, std::int64_t nowMs) const
{
    const auto payments = ofSale(db, saleId, nowMs);
    // Any paid payment outranks newer ones; otherwise the newest payment's state is used, and
    // Unknown when the sale has none.
    for (const Payment& p : payments)
        if (p.state == State::Paid)
            return State::Paid;
    return payments.empty() ? State::Unknown : payments.front().state;
}

bool SandboxPayProvider::cancel(Db& db, const std::string& outTradeNo, std::int64_t nowMs) const
{
    // Returns false for anything but Pending, so a caller can then check whether the payment was
    // paid in the meantime.
    if (state(db, outTradeNo, nowMs) != State::Pending)
        return false;
    db.prepare("UPDATE payments SET cancelled = 1 WHERE out_trade_no = ?").bind(1, outTradeNo).run();
    return true;
}
