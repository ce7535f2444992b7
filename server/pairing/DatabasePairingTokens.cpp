/*
 * Keeps pairing tokens in the database through logintokens calls, with PairingLimits setting the
 * lifetime, capacity, per-address and failure limits. Each public method leases a connection from
 * m_database. Where the lease is dereferenced inline, it is a temporary returned at the end of
 * that statement.
 */
#include "DatabasePairingTokens.h"

#include "PairingStore.h"

PairingState DatabasePairingTokens::state(Db& db, const std::string& token, std::int64_t nowMs)
{
    const auto t = logintokens::find(db, token);
    // A token with no row reads as Invalid. Otherwise pairingState judges the stored fields
    // against now and the limits.
    if (!t)
        return PairingState::Invalid;
    return pairingState({ t->firstSeenMs, t->phone, t->failures, t->claimed }, nowMs, m_limits);
}

PairingState DatabasePairingTokens::touch(const std::string& token, std::int64_t nowMs, const std::string& address)
{
    auto db = m_database();
    const PairingState known = state(*db, token, nowMs);
    // Any state other than Invalid is returned as it stands; only an Invalid token goes on to be
    // started.
    if (known != PairingState::Invalid)
        return known;
    // Tokens past their lifetime go; used or burned ones stay until then, so they cannot start again.
    logintokens::dropOlderThan(*db, liveSince(nowMs));
    // Rows past the cut-off are dropped before counting, so they never take a place toward
    // capacity.
    if (static_cast<std::size_t>(logintokens::count(*db)) >= m_limits.capacity)
        return PairingState::Full;
    if (!logintokens::startLimited(*db, token, nowMs, address, liveSince(nowMs), m_limits.tokensPerAddress))
        return PairingState::Limited;
    // Read back after starting, so the caller gets the state the stored row now has.
    return state(*db, token, nowMs);
}

bool DatabasePairingTokens::pair(const std::string& token, const PairedAccount& account, std::int64_t nowMs)
{
    // liveSince gives the cut-off: a lifetime of 300000 ms at now 1000000 gives 700000.
    return logintokens::pair(
        *m_database(), token, account.phone, account.credentials, m_limits.maxFailures, liveSince(nowMs));
}

void DatabasePairingTokens::failure(const std::string& token)
{
    logintokens::countFailure(*m_database(), token);
}

std::optional<PairedAccount> DatabasePairingTokens::claim(const std::string& token, std::int64_t nowMs)
{
    auto claimed = logintokens::claim(*m_database(), token, m_limits.maxFailures, liveSince(nowMs));
    if (!claimed)
        return std::nullopt;
    return PairedAccount { std::move(claimed->phone), std::move(claimed->credentials) };
}

bool DatabasePairingTokens::hold(const std::string& token, const std::string& keyHash, std::int64_t nowMs)
{
    return logintokens::hold(*m_database(), token, keyHash, nowMs);
}

bool DatabasePairingTokens::polledSince(const std::string& token, std::int64_t sinceMs)
{
    return logintokens::polledSince(*m_database(), token, sinceMs);
}
