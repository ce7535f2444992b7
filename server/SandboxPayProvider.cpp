#include "SandboxPayProvider.h"

#include "PinHash.h"

std::string SandboxPayProvider::submit(SqliteConnection& db, const std::string& account, const std::string& authCode,
    std::int64_t totalFee, std::int64_t nowMs)
{
    const bool declined = authCode.rfind(kDeclinedPrefix, 0) == 0;
    const std::string tail = authCode.size() > 4 ? authCode.substr(authCode.size() - 4) : authCode;
    const std::string outTradeNo = "SANDBOX" + std::to_string(nowMs) + pinhash::randomHex(4);
    SqliteTransaction tx(db);
    db.prepare("INSERT INTO payments(out_trade_no, account, total_fee, code_tail, declined, created_ms) "
               "VALUES(?, ?, ?, ?, ?, ?)")
        .bind(1, outTradeNo)
        .bind(2, account)
        .bind(3, totalFee)
        .bind(4, tail)
        .bind(5, std::int64_t(declined ? 1 : 0))
        .bind(6, nowMs)
        .run();
    tx.commit();
    return outTradeNo;
}

SandboxPayProvider::State SandboxPayProvider::state(
    SqliteConnection& db, const std::string& outTradeNo, std::int64_t nowMs) const
{
    auto q = db.prepare("SELECT declined, created_ms FROM payments WHERE out_trade_no = ?");
    q.bind(1, outTradeNo);
    if (!q.step())
        return State::Unknown;
    if (q.integer(0) != 0)
        return State::Declined;
    return nowMs - q.integer(1) >= m_chargeDelayMs ? State::Paid : State::Pending;
}
