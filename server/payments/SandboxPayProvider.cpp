/*
 * Records sandbox payments through payments:: and derives each one's state from its stored flags
 * and the time since it was made, so a pending payment turns paid without any write. cancel,
 * refund and refundPart read that derived state first and refuse unless it is the one they need.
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
    payments::Payment p;
    // The random hex tells apart submissions made in the same millisecond.
    p.outTradeNo = "SANDBOX" + std::to_string(nowMs) + pinhash::randomHex(4);
    p.account = account;
    p.totalFee = totalFee;
    // A code of four characters or fewer is kept whole.
    p.codeTail = authCode.size() > 4 ? authCode.substr(authCode.size() - 4) : authCode;
    // rfind from position 0 tests only the prefix: "99123" is declined, "12399" is not.
    p.declined = authCode.rfind(kDeclinedPrefix, 0) == 0;
    p.createdMs = nowMs;
    p.saleId = saleId;
    p.codeHash = codeHash(saleId, authCode);
    payments::record(db, p);
    return p.outTradeNo;
}

SandboxPayProvider::State SandboxPayProvider::stateOf(const payments::Payment& p, std::int64_t nowMs) const
{
    // The flags outrank the clock, so a declined, cancelled or refunded payment keeps that state.
    // With m_chargeDelayMs 5000 and createdMs 1000, a payment is Pending at 5999 and Paid from
    // 6000.
    if (p.declined)
        return State::Declined;
    if (p.cancelled)
        return State::Cancelled;
    if (p.refunded)
        return State::Refunded;
    return nowMs - p.createdMs >= m_chargeDelayMs ? State::Paid : State::Pending;
}

SandboxPayProvider::State SandboxPayProvider::state(Db& db, const std::string& outTradeNo, std::int64_t nowMs) const
{
    const auto p = payments::find(db, outTradeNo);
    return p ? stateOf(*p, nowMs) : State::Unknown;
}

std::vector<SandboxPayProvider::Payment> SandboxPayProvider::ofSale(
    Db& db, const std::string& saleId, std::int64_t nowMs) const
{
    std::vector<Payment> out;
    for (const auto& p : payments::ofSale(db, saleId))
        out.push_back({ p.outTradeNo, p.account, p.totalFee, p.codeHash, stateOf(p, nowMs) });
    return out;
}

SandboxPayProvider::State SandboxPayProvider::saleState(Db& db, const std::string& saleId, std::int64_t nowMs) const
{
    return saleState(payments::ofSale(db, saleId), nowMs);
}

SandboxPayProvider::State SandboxPayProvider::saleState(
    const std::vector<payments::Payment>& payments, std::int64_t nowMs) const
{
    std::vector<State> states;
    for (const auto& p : payments)
        states.push_back(stateOf(p, nowMs));
    for (State s : states)
        if (s == State::Paid)
            return State::Paid;
    for (State s : states)
        if (s == State::Refunded)
            return State::Refunded;
    // No payments give Unknown; otherwise the first payment in the list decides.
    return states.empty() ? State::Unknown : states.front();
}

bool SandboxPayProvider::cancel(Db& db, const std::string& outTradeNo, std::int64_t nowMs) const
{
    // A payment is pending only until the charge delay passes; after that it reads Paid and cannot
    // be cancelled.
    if (state(db, outTradeNo, nowMs) != State::Pending)
        return false;
    payments::markCancelled(db, outTradeNo);
    return true;
}

bool SandboxPayProvider::refund(Db& db, const std::string& outTradeNo, std::int64_t nowMs) const
{
    const auto p = payments::find(db, outTradeNo);
    if (!p || stateOf(*p, nowMs) != State::Paid)
        return false;
    // What refundPart gave back of it already is not given twice: only the rest goes back,
    // kept under the payment's own number.
    const std::int64_t rest = p->totalFee - payments::refundedPart(db, outTradeNo);
    // With totalFee 1000 and 600 given back by refundPart, 400 is recorded. With all 1000 given
    // back, nothing is recorded, yet the payment is still marked refunded.
    if (rest > 0)
        payments::recordRefund(db, outTradeNo, outTradeNo, rest, nowMs);
    // Once marked, stateOf returns Refunded, so a later refund or refundPart is refused.
    payments::markRefunded(db, outTradeNo);
    return true;
}

bool SandboxPayProvider::refundPart(
    Db& db, const std::string& outTradeNo, const std::string& refundNo, std::int64_t amount, std::int64_t nowMs) const
{
    const auto p = payments::find(db, outTradeNo);
    // An amount of zero passes.
    if (!p || stateOf(*p, nowMs) != State::Paid || amount < 0)
        return false;
    // With totalFee 1000 and 600 given back, an amount of 500 makes 1100 and is refused, while 400
    // is accepted.
    if (payments::refundedPart(db, outTradeNo) + amount > p->totalFee)
        return false;
    payments::recordRefund(db, refundNo, outTradeNo, amount, nowMs);
    return true;
}
