#pragma once

// Who may log in, and how: the staff accounts, the tills' sessions, the shop's notice,
// and (on a database that several server instances share) the login tokens being paired
// and the counts of wrong PINs.
#include "Database.h"
#include "Schema.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// accounts, notices, sessions, pin_failures; login_tokens on PostgreSQL.
const SubjectSchema& loginSchema();

struct Account {
    std::string phone;
    int admin = 0;
    int sell = 0;
    int purchase = 0;
};

// Shop accounts: the staff who log in by phone number and PIN.
namespace accounts {
// An account phone is 11 digits; a PIN 4 to 12 digits.
bool validPhone(const std::string& phone);
bool validPin(const std::string& pin);
std::optional<Account> find(Db& db, const std::string& phone);
// Throws std::invalid_argument with a readable message when the phone, PIN or an
// existing/missing account makes the change impossible.
void add(Db& db, const Account& account, const std::string& pin, std::int64_t nowMs);
// A new PIN or changed rights end the account's sessions: the tills log in again.
void set(Db& db, const std::string& phone, const std::optional<std::string>& pin, std::optional<int> admin,
    std::optional<int> sell, std::optional<int> purchase, std::int64_t nowMs);
// Removes the account and ends its sessions; it can no longer log in. Its sales,
// attendance and audit entries stay as they were written, under its phone number.
// Returns how many sessions ended.
int remove(Db& db, const std::string& phone, std::int64_t nowMs);
std::vector<Account> list(Db& db);
bool checkPin(Db& db, const std::string& phone, const std::string& pin);
}

namespace notices {
void set(Db& db, const std::string& text, std::int64_t nowMs);
// The newest notice; nothing when the shop has none.
std::optional<std::string> latest(Db& db);
}

// Login sessions: made when a till collects its pairing, named by a secret the till sends
// as "Authorization: Bearer <secret>". Only the SHA-256 of the secret is stored.
namespace sessions {
// A session ends after this long without a request,
constexpr std::int64_t kIdleLifetimeMs = 24LL * 3600 * 1000;
// and this long after it was made, however often it is used.
constexpr std::int64_t kLifetimeMs = 30 * kIdleLifetimeMs;

// The last-use time is written at most this often, not on every request.
constexpr std::int64_t kTouchIntervalMs = 60 * 1000;

struct Session {
    std::int64_t id = 0;
    std::string phone;
    std::int64_t createdMs = 0;
    std::int64_t lastUsedMs = 0;
};
// Idle too long, or older than kLifetimeMs.
bool expired(const Session& s, std::int64_t nowMs);
// A new session of the account; returns its secret (64 lower-case hex digits). Joins
// the caller's transaction when there is one.
std::string create(Db& db, const std::string& phone, std::int64_t nowMs);
// The live session the secret names, its last use moved on when due; nothing when the
// secret is malformed, unknown, expired or revoked.
std::optional<Session> use(Db& db, const std::string& secret, std::int64_t nowMs);
std::vector<Session> list(Db& db);
// Ends every session of the account; returns how many there were.
int revoke(Db& db, const std::string& phone, std::int64_t nowMs);
}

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
// Pairs a waiting token (fewer than maxFailures wrong PINs, first seen since liveSinceMs);
// false when there is none.
bool pair(Db& db, const std::string& token, const std::string& phone, int maxFailures, std::int64_t liveSinceMs);
void countFailure(Db& db, const std::string& token);
// Binds the token to the till key (its hash) when it has none and notes the poll; false
// when the token is unknown or held by another key.
bool hold(Db& db, const std::string& token, const std::string& keyHash, std::int64_t nowMs);
// Whether the token is held by a till that polled it at or after sinceMs.
bool polledSince(Db& db, const std::string& token, std::int64_t sinceMs);
// The phone of a paired, live token, once: afterwards the token is used up.
std::optional<std::string> claim(Db& db, const std::string& token, int maxFailures, std::int64_t liveSinceMs);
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
