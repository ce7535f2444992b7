/*
 * Front for login pairing that checks a token's format and a till key's form, hashes the key, and
 * hands each step to the token keeping picked at construction, either memory or a shared database.
 * Wrong PINs are counted apart from the tokens, in the database given by countPinsIn, which must
 * be set before reservePinCheck or releasePinCheck is called.
 */
#include "LoginPairing.h"

#include "DatabasePairingTokens.h"
#include "MemoryPairingTokens.h"
#include "PairingStore.h"
#include "PinHash.h"
#include "Text.h"

#include <stdexcept>

PairingState pairingState(const PairingRecord& record, std::int64_t nowMs, const PairingLimits& limits)
{
    // Claimed is tested first, so a collected token reports Claimed even after its lifetime is
    // over.
    if (record.claimed)
        return PairingState::Claimed;
    // The age must exceed the lifetime: with lifetimeMs 300000 and firstSeenMs 1000, the token is
    // live at 301000 and expired at 301001.
    if (nowMs - record.firstSeenMs > limits.lifetimeMs || record.failures >= limits.maxFailures)
        return PairingState::Expired;
    return record.phone.empty() ? PairingState::Waiting : PairingState::Paired;
}

LoginPairing::LoginPairing(
    std::int64_t lifetimeMs, int maxFailures, std::size_t capacity, std::function<DbPool::Lease()> sharedDatabase)
{
    const PairingLimits limits { lifetimeMs, maxFailures, capacity, kTokensPerAddress };
    // An empty sharedDatabase selects memory; either keeping gets kTokensPerAddress as its
    // per-address limit.
    if (sharedDatabase)
        m_tokens = std::make_unique<DatabasePairingTokens>(limits, std::move(sharedDatabase));
    else
        m_tokens = std::make_unique<MemoryPairingTokens>(limits);
}

LoginPairing::~LoginPairing() = default;

bool LoginPairing::validToken(const std::string& token)
{
    return token.size() >= 6 && token.size() <= 64 && shoptext::lettersDigitsOr(token);
}

LoginPairing::State LoginPairing::touch(const std::string& token, std::int64_t nowMs, const std::string& address)
{
    if (!validToken(token))
        return State::Invalid;
    return m_tokens->touch(token, nowMs, address);
}

bool LoginPairing::pair(const std::string& token, const PairedAccount& account, std::int64_t nowMs)
{
    return m_tokens->pair(token, account, nowMs);
}

void LoginPairing::failure(const std::string& token)
{
    m_tokens->failure(token);
}

std::optional<PairedAccount> LoginPairing::claim(const std::string& token, std::int64_t nowMs)
{
    return m_tokens->claim(token, nowMs);
}

std::string LoginPairing::tillKey(const std::string& header)
{
    // A 32-character value of hex digits comes back lower-cased; 31 or 33 characters, or a non-hex
    // letter anywhere, give "".
    if (header.size() != 32)
        return {};
    const std::string key = shoptext::lowerCase(header);
    return shoptext::allLowerHex(key) ? key : std::string();
}

bool LoginPairing::hold(const std::string& token, const std::string& key, std::int64_t nowMs)
{
    // The "" that tillKey returns for a bad header never binds or holds a token.
    if (key.empty())
        return false;
    // Only a hash is kept: what the database or memory holds cannot be sent as the key.
    return m_tokens->hold(token, pinhash::sha256Hex(key), nowMs);
}

bool LoginPairing::tillWaiting(const std::string& token, std::int64_t nowMs)
{
    // With nowMs 50000, a poll at 40000 or later counts.
    return m_tokens->polledSince(token, nowMs - kTillWaitingMs);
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
