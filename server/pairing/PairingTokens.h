#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Where the login tokens being paired are kept: in this process's memory, or in the
// database that several server instances share. Chosen once, when the server starts.
enum class PairingState {
    Invalid, // not a token this server accepts (format)
    Waiting, // known, not yet paired
    Paired, // paired, phone not yet collected by the desktop
    Claimed, // the desktop has collected the phone: used up
    Expired, // too old, or burned by wrong PINs
    Full, // too many live tokens; try again later
    Limited, // this address started too many tokens lately; try again later
};

// The limits both kinds of keeping hold tokens to.
struct PairingLimits {
    std::int64_t lifetimeMs;
    int maxFailures;
    std::size_t capacity;
    int tokensPerAddress;
};

// What is known of one token.
struct PairingRecord {
    std::int64_t firstSeenMs = 0;
    std::string phone; // empty until paired
    int failures = 0;
    bool claimed = false;
};

// The account a token was paired with, and its credentials (accounts::checkPin) as they
// were when its PIN was checked: a session is made only while they are still the same.
struct PairedAccount {
    std::string phone;
    std::string credentials;
};

// The state of a known token.
PairingState pairingState(const PairingRecord& record, std::int64_t nowMs, const PairingLimits& limits);

// The tokens' steps, for tokens of the valid format; each step is atomic, so a token is
// paired and collected exactly once.
class PairingTokens {
public:
    virtual ~PairingTokens() = default;
    // The state of the token; a new token starts waiting from now, counted for the address.
    virtual PairingState touch(const std::string& token, std::int64_t nowMs, const std::string& address) = 0;
    virtual bool pair(const std::string& token, const PairedAccount& account, std::int64_t nowMs) = 0;
    virtual void failure(const std::string& token) = 0;
    virtual std::optional<PairedAccount> claim(const std::string& token, std::int64_t nowMs) = 0;
    // Binds the token to the till key's hash when it has none and notes the poll.
    virtual bool hold(const std::string& token, const std::string& keyHash, std::int64_t nowMs) = 0;
    // Whether a till holding the token polled it at or after sinceMs.
    virtual bool polledSince(const std::string& token, std::int64_t sinceMs) = 0;
};
