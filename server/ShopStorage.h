#pragma once

#include "Sqlite.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The server's own SQLite file (WAL mode): accounts, categories, goods and stock-ins,
// members, orders, payments, attendance and notices. The schema is created or upgraded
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

namespace notices {
void set(SqliteConnection& db, const std::string& text, std::int64_t nowMs);
}
