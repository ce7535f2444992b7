#pragma once

#include "Sqlite.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The server's database: accounts, categories, goods and stock-ins, members, orders,
// payments, attendance, notices, the keys of repeated requests, login sessions and the
// audit trail. `where` is a file path for the embedded SQLite file (WAL mode), or a
// "postgresql://" URI for a PostgreSQL database that several server instances may share.
// The schema is created or upgraded in one transaction on either engine and carries its
// version (SQLite: PRAGMA user_version; PostgreSQL: the schema_version table).
class ShopStorage {
public:
    ShopStorage(const std::string& where, int connections, SqliteSync sync = SqliteSync::Full);
    DbPool::Lease db() { return m_pool.acquire(); }
    DbEngine engine() const { return m_engine; }

    static constexpr int kSchemaVersion = 3;
    // The tables of a shop, parents before the tables that refer to them.
    static const std::vector<std::string>& tables();

private:
    static void createSqliteSchema(Db& db);
    static void createPostgresSchema(Db& db);
    DbEngine m_engine;
    DbPool m_pool;
};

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
void set(Db& db, const std::string& phone, const std::optional<std::string>& pin, std::optional<int> admin,
    std::optional<int> sell, std::optional<int> purchase, std::int64_t nowMs);
std::vector<Account> list(Db& db);
bool checkPin(Db& db, const std::string& phone, const std::string& pin);
}

// Keys of repeated requests (the Idempotency-Key header): a request that comes again
// with a key already seen gets the reply stored with the key and does nothing again.
namespace idempotency {
struct Entry {
    std::string account; // who used the key first
    std::string reply; // the reply body given then
};
// 1 to 64 characters of A-Z, a-z, 0-9, "-" and "_".
bool validKey(const std::string& key);
std::optional<Entry> find(Db& db, const std::string& endpoint, const std::string& key);
// Inside the write transaction of the request's own changes: both are kept or neither.
void record(Db& db, const std::string& endpoint, const std::string& key, const std::string& account,
    const std::string& reply, std::int64_t nowMs);
// Removes the keys recorded before olderThanMs; returns how many.
int prune(Db& db, std::int64_t olderThanMs);
}

namespace notices {
void set(Db& db, const std::string& text, std::int64_t nowMs);
}

// Login sessions: made when a till collects its pairing, named by a secret the till sends
// as "Authorization: Bearer <secret>". Only the SHA-256 of the secret is stored.
namespace sessions {
// A session ends after this long without a request.
constexpr std::int64_t kIdleLifetimeMs = 24LL * 3600 * 1000;
// The last-use time is written at most this often, not on every request.
constexpr std::int64_t kTouchIntervalMs = 60 * 1000;

struct Session {
    std::int64_t id = 0;
    std::string phone;
    std::int64_t createdMs = 0;
    std::int64_t lastUsedMs = 0;
};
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

// Who changed what: goods and prices, stock-ins, members, points, accounts, sessions,
// sales delivered under another account's session. Never PINs or secrets.
namespace audit {
// The account of changes made on the server's own command line.
constexpr const char* kConsole = "console";

struct Entry {
    std::int64_t atMs = 0;
    std::string account;
    std::string action;
    std::string subject;
    std::string details;
};
// Joins the caller's transaction, so a change and its entry are kept together.
void record(Db& db, std::int64_t atMs, const std::string& account, const std::string& action,
    const std::string& subject, const std::string& details = {});
std::vector<Entry> since(Db& db, std::int64_t sinceMs);
}
