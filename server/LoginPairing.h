#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

// Pairs the token of a desktop's login QR code with the account of the staff member
// who opened its pairing page and entered phone number and PIN. A token lives for a
// few minutes from the moment the server first sees it (the desktop's poll or the
// page), is burned after a few wrong PINs, and hands out its phone exactly once.
class LoginPairing {
public:
    enum class State {
        Invalid, // not a token this server accepts (format)
        Waiting, // known, not yet paired
        Paired, // paired, phone not yet collected by the desktop
        Claimed, // the desktop has collected the phone: used up
        Expired, // too old, or burned by wrong PINs
        Full, // too many live tokens; try again later
    };

    LoginPairing(std::int64_t lifetimeMs, int maxFailures = 5, std::size_t capacity = 10000);

    static bool validToken(const std::string& token);
    // The token's state; a new, valid token starts waiting from now.
    State touch(const std::string& token, std::int64_t nowMs);
    // Pairs a waiting token with the phone; false when the token cannot be paired.
    bool pair(const std::string& token, const std::string& phone, std::int64_t nowMs);
    // A wrong PIN for the token; after maxFailures the token is burned.
    void failure(const std::string& token);
    // The paired phone, once; afterwards the token is used up.
    std::optional<std::string> claim(const std::string& token, std::int64_t nowMs);

    // Wrong PINs counted per account as well: tokens are made by the desktops, so a
    // guesser could otherwise take a new token for every few tries. After
    // kAccountFailures wrong PINs within kAccountWindowMs the account's page login
    // rests until that window is over.
    static constexpr int kAccountFailures = 10;
    static constexpr std::int64_t kAccountWindowMs = 15 * 60 * 1000;
    bool accountLocked(const std::string& phone, std::int64_t nowMs);
    void accountFailure(const std::string& phone, std::int64_t nowMs);

private:
    struct Entry {
        std::int64_t firstSeenMs = 0;
        std::string phone;
        int failures = 0;
        bool claimed = false;
    };
    State stateOf(const Entry& e, std::int64_t nowMs) const;
    void purge(std::int64_t nowMs);

    std::int64_t m_lifetimeMs;
    int m_maxFailures;
    std::size_t m_capacity;
    std::mutex m_mutex;
    std::map<std::string, Entry> m_tokens;
    struct Failures {
        std::int64_t sinceMs = 0;
        int count = 0;
    };
    std::map<std::string, Failures> m_accountFailures;
};
