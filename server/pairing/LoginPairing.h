#pragma once

#include "Database.h"
#include "PairingTokens.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// Pairs the token of a desktop's login QR code with the account of the staff member
// who opened its pairing page and entered phone number and PIN. A token lives for a
// few minutes from the moment the server first sees it (the desktop's poll or the
// page), is burned after a few wrong PINs, and hands out its phone exactly once.
class LoginPairing {
public:
    using State = PairingState;

    // The tokens are kept in this process's memory, or with `sharedDatabase` in the
    // database (login_tokens), so that every server instance on the same database sees
    // them: a till may poll one instance while the phone's page reaches another.
    LoginPairing(std::int64_t lifetimeMs, int maxFailures = 5, std::size_t capacity = 10000,
        std::function<DbPool::Lease()> sharedDatabase = {});
    ~LoginPairing();
    // Where the wrong PINs are counted (pinfailures of the login store), on either engine.
    void countPinsIn(std::function<DbPool::Lease()> database) { m_counts = std::move(database); }

    static bool validToken(const std::string& token);
    // The state of the token; a new, valid token starts waiting from now.
    // address: where the request came from; it counts against that address's tokens.
    State touch(const std::string& token, std::int64_t nowMs, const std::string& address = {});
    // Pairs a waiting token with the account; false when the token cannot be paired.
    bool pair(const std::string& token, const PairedAccount& account, std::int64_t nowMs);
    // A wrong PIN for the token; after maxFailures the token is burned.
    void failure(const std::string& token);
    // The paired account, once; afterwards the token is used up.
    std::optional<PairedAccount> claim(const std::string& token, std::int64_t nowMs);

    // The till that shows a token's QR code sends a key of its own (128 random bits, 32
    // hex digits) with every poll. The key of a header value, in lower case; "" when the
    // value is no such key.
    static std::string tillKey(const std::string& header);
    // A poll of the token with the till key: the first poll that brings a key binds the
    // token to it. True when the token is this key's (the poll is noted: the till is
    // waiting); false when it is unknown or bound to another key.
    bool hold(const std::string& token, const std::string& key, std::int64_t nowMs);
    // Whether a till holding the token polled it within kTillWaitingMs: only then may a
    // phone pair it.
    bool tillWaiting(const std::string& token, std::int64_t nowMs);
    // A till polls every 3 s.
    static constexpr std::int64_t kTillWaitingMs = 10 * 1000;

    // Wrong PINs are counted per (address, account), per address and per account. A
    // guesser who takes a new token every few tries, or tries many phones, rests for a
    // window; a colleague at another address can still log in. The per-account count
    // spans every address and is higher and longer: it stops a guess spread over many
    // addresses. Every lock ends with its window.
    static constexpr int kAccountFailures = 10; // per (address, account) in kAccountWindowMs
    static constexpr std::int64_t kAccountWindowMs = 15 * 60 * 1000;
    static constexpr int kAddressFailures = 30; // per address, any accounts, in kAccountWindowMs
    static constexpr int kGlobalAccountFailures = 100; // per account, any addresses
    static constexpr std::int64_t kGlobalWindowMs = 60 * 60 * 1000;
    // New tokens one address may start within a token lifetime: a flood from one
    // address cannot fill the table that every till needs.
    static constexpr int kTokensPerAddress = 30;

    // Counts a PIN check before the PIN is checked (see pinfailures::reserve): nothing
    // when it may go ahead, else how long (ms) the lock that refuses it still lasts.
    std::optional<std::int64_t> reservePinCheck(
        const std::string& address, const std::string& phone, std::int64_t nowMs);
    // The reserved check found the right PIN: it is no failure.
    void releasePinCheck(const std::string& address, const std::string& phone);

private:
    DbPool::Lease counts();

    std::unique_ptr<PairingTokens> m_tokens;
    std::function<DbPool::Lease()> m_counts;
};
