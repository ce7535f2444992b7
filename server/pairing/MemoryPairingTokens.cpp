/*
 * Keeps each token's record, till-key hash, last poll and paired credentials in one map under a
 * mutex, and a second map of start times per address. touch creates entries, pair, failure, claim
 * and hold change them, and purge drops them only when touch finds the table full.
 */
#include "MemoryPairingTokens.h"

#include <algorithm>

void MemoryPairingTokens::purge(std::int64_t nowMs)
{
    // A used or burned token is kept until its lifetime is over, so it cannot start again.
    for (auto it = m_tokens.begin(); it != m_tokens.end();) {
        if (nowMs - it->second.record.firstSeenMs > m_limits.lifetimeMs)
            it = m_tokens.erase(it);
        else
            ++it;
    }
    for (auto it = m_tokensByAddress.begin(); it != m_tokensByAddress.end();) {
        auto& started = it->second;
        // Start times older than the lifetime are dropped from the front, and an address left with
        // none is removed.
        while (!started.empty() && nowMs - started.front() > m_limits.lifetimeMs)
            started.pop_front();
        it = started.empty() ? m_tokensByAddress.erase(it) : std::next(it);
    }
}

PairingState MemoryPairingTokens::touch(const std::string& token, std::int64_t nowMs, const std::string& address)
{
    std::lock_guard lock(m_mutex);
    // A token already known is not counted again, neither for its address nor for the capacity.
    auto it = m_tokens.find(token);
    if (it == m_tokens.end()) {
        if (!address.empty()) {
            auto found = m_tokensByAddress.find(address);
            if (found != m_tokensByAddress.end()) {
                auto& started = found->second;
                while (!started.empty() && nowMs - started.front() > m_limits.lifetimeMs)
                    started.pop_front();
                // With tokensPerAddress 30, a 31st new token from one address within a lifetime
                // gets Limited and is not stored.
                if (started.size() >= static_cast<std::size_t>(m_limits.tokensPerAddress))
                    return PairingState::Limited;
            }
        }
        // Purging only when full spares most touches a scan of every entry.
        if (m_tokens.size() >= m_limits.capacity)
            purge(nowMs);
        if (m_tokens.size() >= m_limits.capacity)
            return PairingState::Full;
        // The record starts at nowMs with no phone, no failures and unclaimed; the address is
        // charged only once the entry exists.
        it = m_tokens.emplace(token, Entry { { nowMs, {}, 0, false }, {}, 0, {} }).first;
        if (!address.empty())
            m_tokensByAddress[address].push_back(nowMs);
    }
    return pairingState(it->second.record, nowMs, m_limits);
}

bool MemoryPairingTokens::pair(const std::string& token, const PairedAccount& account, std::int64_t nowMs)
{
    std::lock_guard lock(m_mutex);
    auto it = m_tokens.find(token);
    if (it == m_tokens.end() || pairingState(it->second.record, nowMs, m_limits) != PairingState::Waiting)
        return false;
    // A non-empty phone is what turns Waiting into Paired.
    it->second.record.phone = account.phone;
    it->second.credentials = account.credentials;
    return true;
}

void MemoryPairingTokens::failure(const std::string& token)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_tokens.find(token); it != m_tokens.end())
        ++it->second.record.failures;
}

std::optional<PairedAccount> MemoryPairingTokens::claim(const std::string& token, std::int64_t nowMs)
{
    std::lock_guard lock(m_mutex);
    auto it = m_tokens.find(token);
    if (it == m_tokens.end() || pairingState(it->second.record, nowMs, m_limits) != PairingState::Paired)
        return std::nullopt;
    // The entry stays, now Claimed, so a second claim finds no Paired token and returns nothing.
    it->second.record.claimed = true;
    return PairedAccount { it->second.record.phone, it->second.credentials };
}

bool MemoryPairingTokens::hold(const std::string& token, const std::string& keyHash, std::int64_t nowMs)
{
    std::lock_guard lock(m_mutex);
    auto it = m_tokens.find(token);
    if (it == m_tokens.end())
        return false;
    Entry& e = it->second;
    // Works on any known entry, whatever its state; the first hash to arrive binds it.
    if (e.tillKey.empty())
        e.tillKey = keyHash;
    else if (e.tillKey != keyHash)
        return false;
    // max keeps the latest poll when calls arrive with earlier times.
    e.polledMs = std::max(e.polledMs, nowMs);
    return true;
}

bool MemoryPairingTokens::polledSince(const std::string& token, std::int64_t sinceMs)
{
    std::lock_guard lock(m_mutex);
    auto it = m_tokens.find(token);
    // polledMs is 0 until a hold, and an unbound token never counts as polled.
    return it != m_tokens.end() && !it->second.tillKey.empty() && it->second.polledMs >= sinceMs;
}
