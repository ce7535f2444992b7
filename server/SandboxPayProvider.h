#pragma once

#include "Sqlite.h"

#include <cstdint>
#include <string>

// A payment provider for trying the shop out, not for real money: it charges nothing.
// A payment code is reported paid once the charge delay has passed after it was
// submitted; a code that starts with kDeclinedPrefix is always declined. Payments are
// kept in the server's database (only the last four digits of a code).
class SandboxPayProvider {
public:
    static constexpr const char* kDeclinedPrefix = "99";
    enum class State { Unknown, Pending, Paid, Declined };

    explicit SandboxPayProvider(std::int64_t chargeDelayMs)
        : m_chargeDelayMs(chargeDelayMs)
    {
    }

    // Records the payment and returns its order number ("SANDBOX...").
    std::string submit(SqliteConnection& db, const std::string& account, const std::string& authCode,
        std::int64_t totalFee, std::int64_t nowMs);
    State state(SqliteConnection& db, const std::string& outTradeNo, std::int64_t nowMs) const;

private:
    std::int64_t m_chargeDelayMs;
};
