#pragma once

// The staff accounts, who log in by phone number and PIN, and the tills' login sessions.
#include "Database.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
// Whether the phone was an account of this shop that has been removed at some time: its
// removal is in the audit (it may have been added again since).
bool wasRemoved(Db& db, const std::string& phone);
std::vector<Account> list(Db& db);
// The account's credentials when the PIN is right: a text that changes with every new PIN
// (or the same PIN set again) and every change of rights. Nothing when the PIN is wrong or
// there is no such account.
std::optional<std::string> checkPin(Db& db, const std::string& phone, const std::string& pin);
// The account's credentials as they are now, its row locked until the end of the
// transaction (so that a change of them waits for it); nothing when it is gone.
std::optional<std::string> credentials(Db& db, const std::string& phone);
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
    // The session's account as use() read it with the session, in the same statement;
    // none when the account is gone (and from list()).
    std::optional<Account> account;
};
// Idle too long, or older than kLifetimeMs.
bool expired(const Session& s, std::int64_t nowMs);
// A new session of the account; returns its secret (64 lower-case hex digits). Joins
// the caller's transaction when there is one.
std::string create(Db& db, const std::string& phone, std::int64_t nowMs);
// The live session the secret names with its account, its last use moved on when due;
// nothing when the secret is malformed, unknown, expired or revoked. alongside, called
// once the secret is well-formed, sends reads of the request (DbLater) that then share
// the session's round trip; what they read must not be told before the session holds.
std::optional<Session> use(
    Db& db, const std::string& secret, std::int64_t nowMs, const std::function<void()>& alongside = {});
std::vector<Session> list(Db& db);
// Ends every session of the account; returns how many there were.
int revoke(Db& db, const std::string& phone, std::int64_t nowMs);
}
