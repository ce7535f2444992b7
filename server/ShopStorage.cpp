#include "ShopStorage.h"

#include "PinHash.h"

#include <stdexcept>

namespace {
// The newest schema step createSchema knows; a file whose user_version is higher is refused.
constexpr int kSchemaVersion = 3;

// True only for a non-empty string of ASCII 0-9, e.g. "0123" is true and "12a" is false; the empty
// check comes last, so "" is false.
bool allDigits(const std::string& s)
{
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return !s.empty();
}
}

// The schema is brought up to date before any request can lease a connection; if createSchema
// throws, the constructor throws and no storage object exists.
ShopStorage::ShopStorage(const std::string& path, int connections, SqliteSync sync)
    : m_pool(path, connections, sync)
{
    auto db = m_pool.acquire();
    createSchema(*db);
}

void ShopStorage::createSchema(SqliteConnection& db)
{
    // BEGIN IMMEDIATE takes the write lock first, so the version read and every upgrade step form
    // one unit; if any step throws, the destructor rolls back and user_version stays as it was.
    SqliteTransaction tx(db);
    int version = 0;
    {
        // A new, empty file reports user_version 0, so it takes every step below.
        auto q = db.prepare("PRAGMA user_version");
        if (q.step())
            version = static_cast<int>(q.integer(0));
    }
    // A file at version 4, for example, is refused here before anything is written.
    if (version > kSchemaVersion)
        throw SqliteError("the database was written by a newer tallyo-server (schema " + std::to_string(version) + ")");
    // Step 1 creates the base tables and the fixed category tree: top-level ids 1 to 3, with each
    // child numbered parent times ten plus n, e.g. 12 under 1.
    if (version < 1) {
        db.exec(R"SQL(
CREATE TABLE accounts(phone TEXT PRIMARY KEY, pin_hash TEXT NOT NULL,
  admin INTEGER NOT NULL DEFAULT 0, sell INTEGER NOT NULL DEFAULT 0, purchase INTEGER NOT NULL DEFAULT 0,
  created_ms INTEGER NOT NULL);
CREATE TABLE categories(id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES categories(id), name TEXT NOT NULL);
CREATE TABLE goods(bar_code TEXT PRIMARY KEY, name TEXT NOT NULL, type_id INTEGER NOT NULL REFERENCES categories(id),
  unit TEXT NOT NULL, in_price INTEGER NOT NULL, price INTEGER NOT NULL, vip_price INTEGER,
  stock INTEGER NOT NULL);
CREATE TABLE stock_ins(id INTEGER PRIMARY KEY, bar_code TEXT NOT NULL, quantity INTEGER NOT NULL,
  in_price INTEGER NOT NULL, account TEXT NOT NULL, at_ms INTEGER NOT NULL);
CREATE INDEX stock_ins_at ON stock_ins(at_ms);
CREATE TABLE issued_codes(bar_code TEXT PRIMARY KEY, at_ms INTEGER NOT NULL);
CREATE TABLE members(phone TEXT PRIMARY KEY, points INTEGER NOT NULL DEFAULT 0, created_ms INTEGER NOT NULL);
CREATE TABLE orders(id INTEGER PRIMARY KEY, account TEXT NOT NULL, member TEXT, total INTEGER NOT NULL,
  points INTEGER NOT NULL, description TEXT NOT NULL, at_ms INTEGER NOT NULL);
CREATE INDEX orders_at ON orders(at_ms);
CREATE TABLE order_lines(order_id INTEGER NOT NULL REFERENCES orders(id), bar_code TEXT NOT NULL,
  name TEXT NOT NULL, quantity INTEGER NOT NULL);
CREATE INDEX order_lines_order ON order_lines(order_id);
CREATE TABLE payments(out_trade_no TEXT PRIMARY KEY, account TEXT NOT NULL, total_fee INTEGER NOT NULL,
  code_tail TEXT NOT NULL, declined INTEGER NOT NULL, created_ms INTEGER NOT NULL);
CREATE TABLE attendance(phone TEXT NOT NULL, day TEXT NOT NULL, login_time TEXT NOT NULL,
  login_out_time TEXT NOT NULL DEFAULT '', clock_outs INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(phone, day));
CREATE TABLE notices(id INTEGER PRIMARY KEY, text TEXT NOT NULL, at_ms INTEGER NOT NULL);
INSERT INTO categories(id, parent_id, name) VALUES
  (1, NULL, '食品'), (2, NULL, '日用品'), (3, NULL, '其他'),
  (11, 1, '饮料'), (12, 1, '零食'), (13, 1, '粮油'),
  (21, 2, '洗护'), (22, 2, '纸品'),
  (31, 3, '其他');
PRAGMA user_version = 1;
)SQL");
    }
    // Runs for files at 0 or 1; the ALTERs give rows that already exist sale_id and code_hash of
    // NULL and cancelled 0.
    if (version < 2) {
        // Repeated requests: each Idempotency-Key seen with the reply it got, and the sale
        // each payment belongs to with a hash of its payment code.
        db.exec(R"SQL(
CREATE TABLE idempotency_keys(endpoint TEXT NOT NULL, key TEXT NOT NULL, account TEXT NOT NULL,
  reply TEXT NOT NULL, at_ms INTEGER NOT NULL, PRIMARY KEY(endpoint, key));
CREATE INDEX idempotency_keys_at ON idempotency_keys(at_ms);
ALTER TABLE payments ADD COLUMN sale_id TEXT;
ALTER TABLE payments ADD COLUMN code_hash TEXT;
ALTER TABLE payments ADD COLUMN cancelled INTEGER NOT NULL DEFAULT 0;
CREATE INDEX payments_sale ON payments(sale_id);
PRAGMA user_version = 2;
)SQL");
    }
    // Step 3 adds login sessions, keyed by a unique secret hash, and the audit log, indexed by
    // time for since().
    if (version < 3) {
        db.exec(R"SQL(
CREATE TABLE sessions(id INTEGER PRIMARY KEY, secret_hash TEXT NOT NULL UNIQUE, phone TEXT NOT NULL,
  created_ms INTEGER NOT NULL, last_used_ms INTEGER NOT NULL);
CREATE INDEX sessions_phone ON sessions(phone);
CREATE TABLE audit(id INTEGER PRIMARY KEY, at_ms INTEGER NOT NULL, account TEXT NOT NULL, action TEXT NOT NULL,
  subject TEXT NOT NULL, details TEXT NOT NULL);
CREATE INDEX audit_at ON audit(at_ms);
PRAGMA user_version = 3;
)SQL");
    }
    // Nothing is kept until here; a file already at version 3 still passes through an empty
    // transaction.
    tx.commit();
}

namespace accounts {

// Exactly 11 characters, all digits, so "+", spaces and dashes are refused.
bool validPhone(const std::string& phone)
{
    return phone.size() == 11 && allDigits(phone);
}

// Length is checked before the digits: "123" fails on length and "12345a" fails on the letter.
bool validPin(const std::string& pin)
{
    return pin.size() >= 4 && pin.size() <= 12 && allDigits(pin);
}

// Reads the rights but never the PIN hash; returns nothing when no row has exactly this phone
// text.
std::optional<Account> find(SqliteConnection& db, const std::string& phone)
{
    auto q = db.prepare("SELECT phone, admin, sell, purchase FROM accounts WHERE phone = ?");
    q.bind(1, phone);
    if (!q.step())
        return std::nullopt;
    return Account { q.text(0), static_cast<int>(q.integer(1)), static_cast<int>(q.integer(2)),
        static_cast<int>(q.integer(3)) };
}

// Rights are stored as plain integers, so every value written is held to 0 or 1 here; a 2 throws
// "admin must be 0 or 1".
static void checkRight(int value, const char* name)
{
    if (value != 0 && value != 1)
        throw std::invalid_argument(std::string(name) + " must be 0 or 1");
}

// Validation and hashing run before the transaction opens, so bad input throws without taking the
// write lock, and the hash is computed outside the lock.
void add(SqliteConnection& db, const Account& account, const std::string& pin, std::int64_t nowMs)
{
    if (!validPhone(account.phone))
        throw std::invalid_argument("the phone number must be 11 digits: " + account.phone);
    if (!validPin(pin))
        throw std::invalid_argument("the PIN must be 4 to 12 digits");
    checkRight(account.admin, "admin");
    checkRight(account.sell, "sell");
    checkRight(account.purchase, "purchase");
    const std::string hashed = pinhash::hash(pin);
    SqliteTransaction tx(db);
    // The existence check sits inside the write transaction, so two adds of the same phone cannot
    // both pass it; the second one throws here.
    if (find(db, account.phone))
        throw std::invalid_argument("an account with this phone number exists already: " + account.phone);
    db.prepare("INSERT INTO accounts(phone, pin_hash, admin, sell, purchase, created_ms) VALUES(?, ?, ?, ?, ?, ?)")
        .bind(1, account.phone)
        .bind(2, hashed)
        .bind(3, std::int64_t(account.admin))
        .bind(4, std::int64_t(account.sell))
        .bind(5, std::int64_t(account.purchase))
        .bind(6, nowMs)
        .run();
    // Written in the same transaction, so the account and its audit row are kept or dropped
    // together; details carries the rights but never the PIN.
    audit::record(db, nowMs, audit::kConsole, "account added", account.phone,
        "admin " + std::to_string(account.admin) + ", sell " + std::to_string(account.sell) + ", purchase "
            + std::to_string(account.purchase));
    tx.commit();
}

// Each right is optional: a missing one keeps its stored value, and a missing pin leaves pin_hash
// untouched.
void set(SqliteConnection& db, const std::string& phone, const std::optional<std::string>& pin,
    std::optional<int> admin, std::optional<int> sell, std::optional<int> purchase, std::int64_t nowMs)
{
    if (pin && !validPin(*pin))
        throw std::invalid_argument("the PIN must be 4 to 12 digits");
    if (admin)
        checkRight(*admin, "admin");
    if (sell)
        checkRight(*sell, "sell");
    if (purchase)
        checkRight(*purchase, "purchase");
    // With no new PIN, hashed stays empty and is never written.
    const std::string hashed = pin ? pinhash::hash(*pin) : std::string();
    SqliteTransaction tx(db);
    auto current = find(db, phone);
    if (!current)
        throw std::invalid_argument("no account with this phone number: " + phone);
    // All three rights are always rewritten, with absent ones taken from current; set(sell=1) on
    // admin 1, sell 0, purchase 0 writes 1, 1, 0.
    db.prepare("UPDATE accounts SET admin = ?, sell = ?, purchase = ? WHERE phone = ?")
        .bind(1, std::int64_t(admin.value_or(current->admin)))
        .bind(2, std::int64_t(sell.value_or(current->sell)))
        .bind(3, std::int64_t(purchase.value_or(current->purchase)))
        .bind(4, phone)
        .run();
    if (pin)
        db.prepare("UPDATE accounts SET pin_hash = ? WHERE phone = ?").bind(1, hashed).bind(2, phone).run();
    std::string details;
    // Records only rights that were given and differ from before, joined by commas; the example
    // above yields "sell 0 -> 1".
    auto change = [&details](const char* name, int before, std::optional<int> after) {
        if (after && *after != before)
            details += std::string(details.empty() ? "" : ", ") + name + " " + std::to_string(before) + " -> "
                + std::to_string(*after);
    };
    change("admin", current->admin, admin);
    change("sell", current->sell, sell);
    change("purchase", current->purchase, purchase);
    // A new PIN is reported as changed even if it equals the old one, because the hashes are never
    // compared.
    if (pin)
        details += std::string(details.empty() ? "" : ", ") + "PIN changed";
    // An entry is written even when details is empty, that is, when the call changed nothing.
    audit::record(db, nowMs, audit::kConsole, "account changed", phone, details);
    tx.commit();
}

std::vector<Account> list(SqliteConnection& db)
{
    std::vector<Account> out;
    // Sorts by phone text; for 11-digit phones this is also numeric order.
    auto q = db.prepare("SELECT phone, admin, sell, purchase FROM accounts ORDER BY phone");
    while (q.step())
        out.push_back({ q.text(0), static_cast<int>(q.integer(1)), static_cast<int>(q.integer(2)),
            static_cast<int>(q.integer(3)) });
    return out;
}

// An unknown phone gives false, the same as a wrong PIN, so the result does not reveal whether the
// account exists.
bool checkPin(SqliteConnection& db, const std::string& phone, const std::string& pin)
{
    std::string stored;
    {
        auto q = db.prepare("SELECT pin_hash FROM accounts WHERE phone = ?");
        q.bind(1, phone);
        if (!q.step())
            return false;
        stored = q.text(0);
    }
    return pinhash::verify(pin, stored);
}

}

namespace idempotency {

// Accepts 1 to 64 ASCII letters, digits, '-' or '_'; a 36-character dashed UUID passes, but one in
// braces or any 65-character key fails.
bool validKey(const std::string& key)
{
    if (key.empty() || key.size() > 64)
        return false;
    for (char c : key) {
        const bool ok
            = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// Keys are scoped per endpoint, so the same key on two endpoints names two separate entries.
std::optional<Entry> find(SqliteConnection& db, const std::string& endpoint, const std::string& key)
{
    auto q = db.prepare("SELECT account, reply FROM idempotency_keys WHERE endpoint = ? AND key = ?");
    q.bind(1, endpoint).bind(2, key);
    if (!q.step())
        return std::nullopt;
    return Entry { q.text(0), q.text(1) };
}

// Opens no transaction; the primary key (endpoint, key) rejects a second row for the same pair, so
// the first stored reply stays.
void record(SqliteConnection& db, const std::string& endpoint, const std::string& key, const std::string& account,
    const std::string& reply, std::int64_t nowMs)
{
    db.prepare("INSERT INTO idempotency_keys(endpoint, key, account, reply, at_ms) VALUES(?, ?, ?, ?, ?)")
        .bind(1, endpoint)
        .bind(2, key)
        .bind(3, account)
        .bind(4, reply)
        .bind(5, nowMs)
        .run();
}

// changes() is read right after the DELETE inside the transaction, so it counts that statement's
// rows; with keys at 100 and 200 and olderThanMs 150, one is removed.
int prune(SqliteConnection& db, std::int64_t olderThanMs)
{
    SqliteTransaction tx(db);
    db.prepare("DELETE FROM idempotency_keys WHERE at_ms < ?").bind(1, olderThanMs).run();
    const int removed = db.changes();
    tx.commit();
    return removed;
}

}

namespace notices {
// Each call adds a new row instead of replacing one, so every notice is kept with its time.
void set(SqliteConnection& db, const std::string& text, std::int64_t nowMs)
{
    SqliteTransaction tx(db);
    db.prepare("INSERT INTO notices(text, at_ms) VALUES(?, ?)").bind(1, text).bind(2, nowMs).run();
    tx.commit();
}
}

namespace sessions {

namespace {
    // Matches the form create() returns, exactly 64 lower-case hex characters, so upper-case or
    // short input is refused before any hashing or query.
    bool validSecret(const std::string& secret)
    {
        if (secret.size() != 64)
            return false;
        for (char c : secret)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                return false;
        return true;
    }
}

// Only the SHA-256 hex of the secret is stored; the plain secret exists only in the return value
// and cannot be recovered from the table.
std::string create(SqliteConnection& db, const std::string& phone, std::int64_t nowMs)
{
    const std::string secret = pinhash::randomHex(32);
    db.prepare("INSERT INTO sessions(secret_hash, phone, created_ms, last_used_ms) VALUES(?, ?, ?, ?)")
        .bind(1, pinhash::sha256Hex(secret))
        .bind(2, phone)
        .bind(3, nowMs)
        .bind(4, nowMs)
        .run();
    return secret;
}

// Finds the session by the hash of the presented secret, then applies the idle expiry first and
// the throttled touch second.
std::optional<Session> use(SqliteConnection& db, const std::string& secret, std::int64_t nowMs)
{
    if (!validSecret(secret))
        return std::nullopt;
    Session s;
    {
        auto q = db.prepare("SELECT id, phone, created_ms, last_used_ms FROM sessions WHERE secret_hash = ?");
        q.bind(1, pinhash::sha256Hex(secret));
        if (!q.step())
            return std::nullopt;
        s = { q.integer(0), q.text(1), q.integer(2), q.integer(3) };
    }
    // Idle time counts from the last recorded use, which can lag the latest request by up to
    // kTouchIntervalMs; at exactly kIdleLifetimeMs the session is over and its row is deleted.
    if (nowMs - s.lastUsedMs >= kIdleLifetimeMs) {
        db.prepare("DELETE FROM sessions WHERE id = ?").bind(1, s.id).run();
        return std::nullopt;
    }
    // Writes at most once per interval: with the last use at 0, a request at 30 000 skips the
    // write and one at 60 000 makes it.
    if (nowMs - s.lastUsedMs >= kTouchIntervalMs) {
        // The last_used_ms < ?1 guard stops a concurrent request that already wrote a later time
        // from being moved back.
        db.prepare("UPDATE sessions SET last_used_ms = ?1 WHERE id = ?2 AND last_used_ms < ?1")
            .bind(1, nowMs)
            .bind(2, s.id)
            .run();
        // The returned value shows nowMs even if the guard left the row unchanged.
        s.lastUsedMs = nowMs;
    }
    return s;
}

std::vector<Session> list(SqliteConnection& db)
{
    std::vector<Session> out;
    // Grouped by phone and oldest first within each group; id breaks ties between sessions created
    // in the same millisecond.
    auto q = db.prepare("SELECT id, phone, created_ms, last_used_ms FROM sessions ORDER BY phone, created_ms, id");
    while (q.step())
        out.push_back({ q.integer(0), q.text(1), q.integer(2), q.integer(3) });
    return out;
}

// The count and the audit entry share the delete's transaction, so a phone with no sessions still
// logs "0 ended".
int revoke(SqliteConnection& db, const std::string& phone, std::int64_t nowMs)
{
    SqliteTransaction tx(db);
    db.prepare("DELETE FROM sessions WHERE phone = ?").bind(1, phone).run();
    const int ended = db.changes();
    audit::record(db, nowMs, audit::kConsole, "sessions revoked", phone, std::to_string(ended) + " ended");
    tx.commit();
    return ended;
}

}

namespace audit {

// Opens no transaction of its own; outside one, each entry commits by itself.
void record(SqliteConnection& db, std::int64_t atMs, const std::string& account, const std::string& action,
    const std::string& subject, const std::string& details)
{
    db.prepare("INSERT INTO audit(at_ms, account, action, subject, details) VALUES(?, ?, ?, ?, ?)")
        .bind(1, atMs)
        .bind(2, account)
        .bind(3, action)
        .bind(4, subject)
        .bind(5, details)
        .run();
}

// The bound is inclusive, and id orders entries that share a millisecond by insertion.
std::vector<Entry> since(SqliteConnection& db, std::int64_t sinceMs)
{
    std::vector<Entry> out;
    auto q
        = db.prepare("SELECT at_ms, account, action, subject, details FROM audit WHERE at_ms >= ? ORDER BY at_ms, id");
    q.bind(1, sinceMs);
    while (q.step())
        out.push_back({ q.integer(0), q.text(1), q.text(2), q.text(3), q.text(4) });
    return out;
}

}
