#pragma once

// The login tokens being paired (on a database that several server instances share) and
// the counts of wrong PINs (on either engine).
#include "Database.h"

#include <cstdint>
#include <optional>
#include <string>

// Login tokens shared by the server instances of one database (PostgreSQL). Every
// change is one statement, so a token is paired and collected once across instances.
namespace logintokens {
struct Token {
    std::int64_t firstSeenMs = 0;
    std::string phone; // empty until paired
    int failures = 0;
    bool claimed = false;
};
std::optional<Token> find(Db& db, const std::string& token);
// Starts the token for the address unless the address has started `limit` tokens since
// sinceMs (counted and started under one lock per address, so parallel polls through
// any instance start no more). True when the token is known afterwards.
bool startLimited(
    Db& db, const std::string& token, std::int64_t nowMs, const std::string& address, std::int64_t sinceMs, int limit);
std::int64_t count(Db& db);
void dropOlderThan(Db& db, std::int64_t firstSeenMs);
// Pairs a waiting token (fewer than maxFailures wrong PINs, first seen since liveSinceMs)
// with the account and its credentials; false when there is none.
bool pair(Db& db, const std::string& token, const std::string& phone, const std::string& credentials,
    int maxFailures, std::int64_t liveSinceMs);
void countFailure(Db& db, const std::string& token);
// Binds the token to the till key (its hash) when it has none and notes the poll; false
// when the token is unknown or held by another key.
bool hold(Db& db, const std::string& token, const std::string& keyHash, std::int64_t nowMs);
// Whether the token is held by a till that polled it at or after sinceMs.
bool polledSince(Db& db, const std::string& token, std::int64_t sinceMs);
// The phone and credentials of a paired, live token, once: afterwards the token is used up.
struct Claimed {
    std::string phone;
    std::string credentials;
};
std::optional<Claimed> claim(Db& db, const std::string& token, int maxFailures, std::int64_t liveSinceMs);
}

// Counts of wrong PINs, in the database on either engine, so that every server instance
// and the owner's "account unlock" see the same: per account over all addresses, per
// address over all accounts, and per address and account.
namespace pinfailures {
struct Limit {
    int count;
    std::int64_t windowMs;
};
// Counts one PIN check of the phone from the address before the PIN is checked, so that
// parallel checks cannot pass a limit together: the three counts go up in one
// transaction (row locks, always taken in the same order). When one of them would pass
// its limit nothing is counted, and the result is how long (ms) until that lock ends.
// A count whose window is over starts again at one.
std::optional<std::int64_t> reserve(Db& db, const std::string& address, const std::string& phone, std::int64_t nowMs,
    Limit perAccount, Limit perAddress, Limit perAddressAndAccount);
// Takes back a check counted by reserve() whose PIN was right.
void release(Db& db, const std::string& address, const std::string& phone);
// Forgets the phone's counts at every address; returns how many there were.
int clear(Db& db, const std::string& phone);
void dropOlderThan(Db& db, std::int64_t sinceMs);
}
