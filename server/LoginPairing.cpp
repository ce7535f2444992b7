/*
 * Tracks login tokens through Waiting, Paired, Claimed and Expired, either in an in-memory map
 * guarded by m_mutex or, when m_shared is set, in a database through the logintokens functions. No
 * state is stored: stateOf derives it from each entry's first-seen time, phone, failure count and
 * claimed flag at every call. touch registers a new valid token, subject to a per-address start
 * limit and the capacity, and then pair, failure and claim move it on. hold and tillWaiting bind a
 * hashed key to the token and track its last poll. PIN-check reservations go to pinfailures
 * through counts(), which needs m_counts set.
 */
#include "LoginPairing.h"

#include "PinHash.h"

#include <algorithm>
#include <stdexcept>

LoginPairing::LoginPairing(std::int64_t lifetimeMs, int maxFailures, std::size_t capacity)
    : m_lifetimeMs(lifetimeMs)
    , m_maxFailures(maxFailures)
    , m_capacity(capacity)
{
}

bool LoginPairing::validToken(const std::string& token)
{
    // Accepts 6 to 64 ASCII letters or digits; a 5-character token is refused before any character
    // is checked.
    if (token.size() < 6 || token.size() > 64)
        return false;
    for (char c : token) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!ok)
            return false;
    }
    return true;
}

LoginPairing::State LoginPairing::stateOf(const Entry& e, std::int64_t nowMs) const
{
    // Claimed is checked before age, so a used token reports Claimed rather than Expired until it
    // is removed.
    if (e.claimed)
        return State::Claimed;
    // Age must strictly exceed the lifetime: with lifetime 120000 and first seen at 1000, the
    // token is live at 121000 and expired at 121001.
    if (nowMs - e.firstSeenMs > m_lifetimeMs || e.failures >= m_maxFailures)
        return State::Expired;
    return e.phone.empty() ? State::Waiting : State::Paired;
}

void LoginPairing::purge(std::int64_t nowMs)
{
    // A used or burned token is kept until its lifetime is over, so it cannot start again.
    for (auto it = m_tokens.begin(); it != m_tokens.end();) {
        if (nowMs - it->second.firstSeenMs > m_lifetimeMs)
            it = m_tokens.erase(it);
        else
            ++it;
    }
    // Start times are appended as tokens are created, so the front is the oldest and popping stops
    // at the first live one; an address left with none is dropped.
    for (auto it = m_tokensByAddress.begin(); it != m_tokensByAddress.end();) {
        auto& started = it->second;
        while (!started.empty() && nowMs - started.front() > m_lifetimeMs)
            started.pop_front();
        it = started.empty() ? m_tokensByAddress.erase(it) : std::next(it);
    }
}

LoginPairing::State LoginPairing::touch(const std::string& token, std::int64_t nowMs, const std::string& address)
{
    if (!validToken(token))
        return State::Invalid;
    // The shared path takes no m_mutex and goes through sharedTouch.
    if (m_shared)
        return sharedTouch(token, nowMs, address);
    std::lock_guard lock(m_mutex);
    auto it = m_tokens.find(token);
    if (it == m_tokens.end()) {
        // Only new tokens from a known address are limited; its starts older than the lifetime are
        // pruned first, so only live starts count toward kTokensPerAddress.
        if (!address.empty()) {
            auto found = m_tokensByAddress.find(address);
            if (found != m_tokensByAddress.end()) {
                auto& started = found->second;
                while (!started.empty() && nowMs - started.front() > m_lifetimeMs)
                    started.pop_front();
                if (started.size() >= static_cast<std::size_t>(kTokensPerAddress))
                    return State::Limited;
            }
        }
        // Purge runs only at capacity; if it frees nothing, the second check answers Full and
        // nothing is inserted.
        if (m_tokens.size() >= m_capacity)
            purge(nowMs);
        if (m_tokens.size() >= m_capacity)
            return State::Full;
        // A new entry is first seen now, with no phone, no failures, no till key and poll time 0.
        it = m_tokens.emplace(token, Entry { nowMs, {}, 0, false, {}, 0 }).first;
        if (!address.empty())
            m_tokensByAddress[address].push_back(nowMs);
    }
    return stateOf(it->second, nowMs);
}

bool LoginPairing::pair(const std::string& token, const std::string& phone, std::int64_t nowMs)
{
    if (m_shared) {
        // The database side gets the cutoff time nowMs - lifetime instead of the current time.
        return logintokens::pair(*m_shared(), token, phone, m_maxFailures, nowMs - m_lifetimeMs);
    }
    std::lock_guard lock(m_mutex);
    auto it = m_tokens.find(token);
    // Only a Waiting token can be paired, so a paired token cannot be moved to another phone.
    if (it == m_tokens.end() || stateOf(it->second, nowMs) != State::Waiting)
        return false;
    it->second.phone = phone;
    return true;
}

void LoginPairing::failure(const std::string& token)
{
    if (m_shared) {
        logintokens::countFailure(*m_shared(), token);
        return;
    }
    std::lock_guard lock(m_mutex);
    // An unknown token is ignored; failures may rise past the maximum, which stateOf still treats
    // as Expired because it tests with >=.
    if (auto it = m_tokens.find(token); it != m_tokens.end())
        ++it->second.failures;
}

std::optional<std::string> LoginPairing::claim(const std::string& token, std::int64_t nowMs)
{
    if (m_shared) {
        return logintokens::claim(*m_shared(), token, m_maxFailures, nowMs - m_lifetimeMs);
    }
    std::lock_guard lock(m_mutex);
    auto it = m_tokens.find(token);
    if (it == m_tokens.end() || stateOf(it->second, nowMs) != State::Paired)
        return std::nullopt;
    // Setting claimed makes every later call see Claimed, so the phone is handed out once.
    it->second.claimed = true;
    return it->second.phone;
}

std::string LoginPairing::tillKey(const std::string& header)
{
    // Normalises 32 hex digits to lower case; any other input gives an empty string, which hold
    // refuses.
    if (header.size() != 32)
        return {};
    std::string key = header;
    for (char& c : key) {
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
        else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return {};
    }
    return key;
}

bool LoginPairing::hold(const std::string& token, const std::string& key, std::int64_t nowMs)
{
    if (key.empty())
        return false;
    // Only a hash is kept: what the database or memory holds cannot be sent as the key.
    const std::string keyHash = pinhash::sha256Hex(key);
    if (m_shared)
        return logintokens::hold(*m_shared(), token, keyHash, nowMs);
    std::lock_guard lock(m_mutex);
    auto it = m_tokens.find(token);
    if (it == m_tokens.end())
        return false;
    Entry& e = it->second;
    // The first hold binds the key hash to the token; later holds succeed only with the same key.
    if (e.tillKey.empty())
        e.tillKey = keyHash;
    else if (e.tillKey != keyHash)
        return false;
    // Taking the maximum keeps an out-of-order earlier time from moving the last poll back.
    e.polledMs = std::max(e.polledMs, nowMs);
    return true;
}

bool LoginPairing::tillWaiting(const std::string& token, std::int64_t nowMs)
{
    if (m_shared)
        return logintokens::polledSince(*m_shared(), token, nowMs - kTillWaitingMs);
    std::lock_guard lock(m_mutex);
    auto it = m_tokens.find(token);
    // True only for a token held with a key and polled within kTillWaitingMs of now.
    return it != m_tokens.end() && !it->second.tillKey.empty() && nowMs - it->second.polledMs <= kTillWaitingMs;
}

DbPool::Lease LoginPairing::counts()
{
    if (!m_counts)
        throw std::logic_error("LoginPairing: no database to count wrong PINs in");
    return m_counts();
}

std::optional<std::int64_t> LoginPairing::reservePinCheck(
    const std::string& address, const std::string& phone, std::int64_t nowMs)
{
    return pinfailures::reserve(*counts(), address, phone, nowMs, { kGlobalAccountFailures, kGlobalWindowMs },
        { kAddressFailures, kAccountWindowMs }, { kAccountFailures, kAccountWindowMs });
}

void LoginPairing::releasePinCheck(const std::string& address, const std::string& phone)
{
    pinfailures::release(*counts(), address, phone);
}

LoginPairing::State LoginPairing::sharedState(Db& db, const std::string& token, std::int64_t nowMs)
{
    const auto t = logintokens::find(db, token);
    if (!t)
        return State::Invalid;
    // Wraps the database row in a temporary Entry so the same stateOf rules apply; the till key
    // and poll time are not needed for that.
    return stateOf(Entry { t->firstSeenMs, t->phone, t->failures, t->claimed, {}, 0 }, nowMs);
}

LoginPairing::State LoginPairing::sharedTouch(const std::string& token, std::int64_t nowMs, const std::string& address)
{
    auto db = m_shared();
    const State known = sharedState(*db, token, nowMs);
    // An existing token returns its state without any pruning, capacity or address checks.
    if (known != State::Invalid)
        return known;
    const std::int64_t liveSince = nowMs - m_lifetimeMs;
    // Tokens past their lifetime go; used or burned ones stay until then, so they cannot start again.
    logintokens::dropOlderThan(*db, liveSince);
    if (static_cast<std::size_t>(logintokens::count(*db)) >= m_capacity)
        return State::Full;
    if (!logintokens::startLimited(*db, token, nowMs, address, liveSince, kTokensPerAddress))
        return State::Limited;
    // Read again so the answer reflects the row that was just started.
    return sharedState(*db, token, nowMs);
}
