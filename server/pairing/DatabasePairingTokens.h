#pragma once

#include "Database.h"
#include "PairingTokens.h"

#include <functional>

// The tokens in the database (login_tokens), so that every server instance on the same
// database sees them: a till may poll one instance while the phone's page reaches
// another. The same limits hold; each step is one atomic statement.
class DatabasePairingTokens : public PairingTokens {
public:
    DatabasePairingTokens(PairingLimits limits, std::function<DbPool::Lease()> database)
        : m_limits(limits)
        , m_database(std::move(database))
    {
    }

    PairingState touch(const std::string& token, std::int64_t nowMs, const std::string& address) override;
    bool pair(const std::string& token, const PairedAccount& account, std::int64_t nowMs) override;
    void failure(const std::string& token) override;
    std::optional<PairedAccount> claim(const std::string& token, std::int64_t nowMs) override;
    bool hold(const std::string& token, const std::string& keyHash, std::int64_t nowMs) override;
    bool polledSince(const std::string& token, std::int64_t sinceMs) override;

private:
    PairingState state(Db& db, const std::string& token, std::int64_t nowMs);
    std::int64_t liveSince(std::int64_t nowMs) const { return nowMs - m_limits.lifetimeMs; }

    PairingLimits m_limits;
    std::function<DbPool::Lease()> m_database;
};
