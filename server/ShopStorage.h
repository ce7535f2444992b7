#pragma once

#include "Sqlite.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The server's own SQLite file (WAL mode): accounts, categories, goods and stock-ins,
// members, orders, payments, attendance, notices and the keys of repeated requests. The schema is created or upgraded
// in one transaction and carries its version in PRAGMA user_version.
class ShopStorage {
public:
    ShopStorage(const std::string& path, int connections, SqliteSync sync = SqliteSync::Full);
    SqlitePool::Lease db() { return m_pool.acquire(); }

private:
    static void createSchema(SqliteConnection& db);
    SqlitePool m_pool;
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
std::optional<Account> find(SqliteConnection& db, const std::string& phone);
// Throws std::invalid_argument with a readable message when the phone, PIN or an
// existing/missing account makes the change impossible.
void add(SqliteConnection& db, const Account& account, const std::string& pin, std::int64_t nowMs);
void set(SqliteConnection& db, const std::string& phone, const std::optional<std::string>& pin,
    std::optional<int> admin, std::optional<int> sell, std::optional<int> purchase);
std::vector<Account> list(SqliteConnection& db);
bool checkPin(SqliteConnection& db, const std::string& phone, const std::string& pin);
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
std::optional<Entry> find(SqliteConnection& db, const std::string& endpoint, const std::string& key);
// Inside the write transaction of the request's own changes: both are kept or neither.
void record(SqliteConnection& db, const std::string& endpoint, const std::string& key, const std::string& account,
    const std::string& reply, std::int64_t nowMs);
// Removes the keys recorded before olderThanMs; returns how many.
int prune(SqliteConnection& db, std::int64_t olderThanMs);
}

namespace notices {
void set(SqliteConnection& db, const std::string& text, std::int64_t nowMs);
}
