/*
 * Keeps the staff accounts and the tills' sessions in the database, with an audit entry for each
 * console change. Each account change runs in one transaction with its audit entry. A change of
 * PIN or rights deletes the account's sessions, so its tills must log in again. checkPin and
 * credentials derive the same text from the stored PIN hash and rights, so a caller can compare
 * them to tell whether either changed. use() finds a session by the SHA-256 of its secret, ends it
 * when expired, and writes its last use at most once per kTouchIntervalMs.
 */
#include "AccountStore.h"

#include "AuditStore.h"
#include "PinHash.h"
#include "Text.h"

#include <stdexcept>

namespace accounts {

bool validPhone(const std::string& phone)
{
    return phone.size() == 11 && shoptext::allDigits(phone);
}

bool validPin(const std::string& pin)
{
    return pin.size() >= 4 && pin.size() <= 12 && shoptext::allDigits(pin);
}

std::optional<Account> find(Db& db, const std::string& phone)
{
    auto q = db.prepare("SELECT phone, admin, sell, purchase FROM accounts WHERE phone = ?");
    q.bind(1, phone);
    if (!q.step())
        return std::nullopt;
    return Account { q.text(0), static_cast<int>(q.integer(1)), static_cast<int>(q.integer(2)),
        static_cast<int>(q.integer(3)) };
}

// Rights are stored as integers and only 0 and 1 are accepted; a value such as 2 or -1 throws
// before anything is written.
static void checkRight(int value, const char* name)
{
    if (value != 0 && value != 1)
        throw std::invalid_argument(std::string(name) + " must be 0 or 1");
}

void add(Db& db, const Account& account, const std::string& pin, std::int64_t nowMs)
{
    if (!validPhone(account.phone))
        throw std::invalid_argument("the phone number must be 11 digits: " + account.phone);
    if (!validPin(pin))
        throw std::invalid_argument("the PIN must be 4 to 12 digits");
    checkRight(account.admin, "admin");
    checkRight(account.sell, "sell");
    checkRight(account.purchase, "purchase");
    // The PIN is hashed before the transaction begins, so the transaction is not held open while
    // the hash is computed.
    const std::string hashed = pinhash::hash(pin);
    DbTransaction tx(db);
    // The existence check runs inside the transaction, so the refusal and the insert see the same
    // state.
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
    audit::record(db, nowMs, audit::kConsole, "account added", account.phone,
        "admin " + std::to_string(account.admin) + ", sell " + std::to_string(account.sell) + ", purchase "
            + std::to_string(account.purchase));
    tx.commit();
}

void set(Db& db, const std::string& phone, const std::optional<std::string>& pin, std::optional<int> admin,
    std::optional<int> sell, std::optional<int> purchase, std::int64_t nowMs)
{
    if (pin && !validPin(*pin))
        throw std::invalid_argument("the PIN must be 4 to 12 digits");
    if (admin)
        checkRight(*admin, "admin");
    if (sell)
        checkRight(*sell, "sell");
    if (purchase)
        checkRight(*purchase, "purchase");
    // The hash is computed outside the transaction; it is written only when a pin was given.
    const std::string hashed = pin ? pinhash::hash(*pin) : std::string();
    DbTransaction tx(db);
    auto current = find(db, phone);
    if (!current)
        throw std::invalid_argument("no account with this phone number: " + phone);
    // Every right is written; a right not given keeps its current value through value_or, so a
    // call that passes only admin changes only admin.
    db.prepare("UPDATE accounts SET admin = ?, sell = ?, purchase = ? WHERE phone = ?")
        .bind(1, std::int64_t(admin.value_or(current->admin)))
        .bind(2, std::int64_t(sell.value_or(current->sell)))
        .bind(3, std::int64_t(purchase.value_or(current->purchase)))
        .bind(4, phone)
        .run();
    if (pin)
        db.prepare("UPDATE accounts SET pin_hash = ? WHERE phone = ?").bind(1, hashed).bind(2, phone).run();
    std::string details;
    // Only rights whose new value differs are listed: a sell of 1 given for an account already at
    // 1 adds nothing.
    auto change = [&details](const char* name, int before, std::optional<int> after) {
        if (after && *after != before)
            details += std::string(details.empty() ? "" : ", ") + name + " " + std::to_string(before) + " -> "
                + std::to_string(*after);
    };
    change("admin", current->admin, admin);
    change("sell", current->sell, sell);
    change("purchase", current->purchase, purchase);
    // Any PIN given counts as a change, even the same one, since its hash is salted anew.
    if (pin)
        details += std::string(details.empty() ? "" : ", ") + "PIN changed";
    // Sessions are ended only when something changed; db.changes() read right after the DELETE
    // gives how many rows it removed.
    if (!details.empty()) {
        // What a till was granted under the old PIN or rights ends with them.
        db.prepare("DELETE FROM sessions WHERE phone = ?").bind(1, phone).run();
        details += ", " + std::to_string(db.changes()) + " session(s) ended";
    }
    audit::record(db, nowMs, audit::kConsole, "account changed", phone, details);
    tx.commit();
}

int remove(Db& db, const std::string& phone, std::int64_t nowMs)
{
    DbTransaction tx(db);
    db.prepare("DELETE FROM accounts WHERE phone = ?").bind(1, phone).run();
    // When no row matches, this throws before commit, so no session is deleted and no audit entry
    // is written.
    if (db.changes() != 1)
        throw std::invalid_argument("no account with this phone number: " + phone);
    db.prepare("DELETE FROM sessions WHERE phone = ?").bind(1, phone).run();
    const int ended = db.changes();
    audit::record(
        db, nowMs, audit::kConsole, audit::kAccountRemoved, phone, std::to_string(ended) + " session(s) ended");
    tx.commit();
    return ended;
}

bool wasRemoved(Db& db, const std::string& phone)
{
    // The action as a literal, so that the statement uses the index made for it.
    static const std::string sql
        = std::string("SELECT 1 FROM audit WHERE action = '") + audit::kAccountRemoved + "' AND subject = ? LIMIT 1";
    // The statement text is built once; only the phone is bound.
    auto q = db.prepare(sql.c_str());
    q.bind(1, phone);
    return q.step();
}

std::vector<Account> list(Db& db)
{
    std::vector<Account> out;
    auto q = db.prepare("SELECT phone, admin, sell, purchase FROM accounts ORDER BY phone");
    while (q.step())
        out.push_back({ q.text(0), static_cast<int>(q.integer(1)), static_cast<int>(q.integer(2)),
            static_cast<int>(q.integer(3)) });
    return out;
}

namespace {
    // The hash of the PIN (salted anew whenever it is set) and the rights, read in one row.
    constexpr const char* kCredentials = "SELECT pin_hash, admin, sell, purchase FROM accounts WHERE phone = ?";

    // Hashes the stored PIN hash together with the three rights. For example, hash "h" with rights
    // 1, 0, 1 gives sha256Hex("h|1,0,1"); a new salt or any changed right gives another text.
    std::string credentialsOf(DbStatement& q)
    {
        return pinhash::sha256Hex(q.text(0) + "|" + std::to_string(q.integer(1)) + "," + std::to_string(q.integer(2))
            + "," + std::to_string(q.integer(3)));
    }
}

std::optional<std::string> checkPin(Db& db, const std::string& phone, const std::string& pin)
{
    std::string stored, credentials;
    {
        auto q = db.prepare(kCredentials);
        q.bind(1, phone);
        // An unknown phone gives nothing, just as a wrong PIN does, so the two cannot be told
        // apart from the result.
        if (!q.step())
            return std::nullopt;
        stored = q.text(0);
        credentials = credentialsOf(q);
    }
    // The statement is finished by its scope before the PIN is verified, and the credentials come
    // from the same row as the hash that is checked.
    if (!pinhash::verify(pin, stored))
        return std::nullopt;
    return credentials;
}

std::optional<std::string> credentials(Db& db, const std::string& phone)
{
    auto q = db.prepare(std::string(kCredentials) + db.rowLock());
    q.bind(1, phone);
    if (!q.step())
        return std::nullopt;
    return credentialsOf(q);
}

}

namespace sessions {

bool expired(const Session& s, std::int64_t nowMs)
{
    // Both limits are inclusive: a session made and last used at 0 is expired at exactly
    // 86,400,000 ms.
    return nowMs - s.lastUsedMs >= kIdleLifetimeMs || nowMs - s.createdMs >= kLifetimeMs;
}

std::string create(Db& db, const std::string& phone, std::int64_t nowMs)
{
    // The secret leaves only through the return value; the row keeps just its hash, so the secret
    // cannot be read back from the table.
    const std::string secret = pinhash::randomHex(32);
    // Last use starts at creation, so the idle lifetime and the full lifetime both begin now.
    db.prepare("INSERT INTO sessions(secret_hash, phone, created_ms, last_used_ms) VALUES(?, ?, ?, ?)")
        .bind(1, pinhash::sha256Hex(secret))
        .bind(2, phone)
        .bind(3, nowMs)
        .bind(4, nowMs)
        .run();
    return secret;
}

std::optional<Session> use(
    Db& db, const std::string& secret, std::int64_t nowMs, const std::function<void()>& alongside)
{
    // Malformed secrets are refused before any hashing or database work, and before alongside
    // runs.
    if (secret.size() != 64 || !shoptext::allLowerHex(secret))
        return std::nullopt;
    std::optional<Session> found;
    {
        // Every request asks for both: one statement, one round trip to a database server,
        // shared with the reads the request sends alongside.
        std::optional<DbReadsTogether> together;
        // Reads are grouped only when there are reads to send alongside.
        if (alongside)
            together.emplace(db);
        // The LEFT JOIN keeps a session whose account is gone; that session's account is then left
        // empty.
        auto q = db.prepare("SELECT s.id, s.phone, s.created_ms, s.last_used_ms, a.admin, a.sell, a.purchase "
                            "FROM sessions s LEFT JOIN accounts a ON a.phone = s.phone WHERE s.secret_hash = ?");
        q.bind(1, pinhash::sha256Hex(secret));
        // The statement is stepped only in later.get(), after alongside has queued its own reads,
        // so all of them go out together.
        DbLater<std::optional<Session>> later(std::move(q), [](DbStatement& q) -> std::optional<Session> {
            if (!q.step())
                return std::nullopt;
            Session s { q.integer(0), q.text(1), q.integer(2), q.integer(3), std::nullopt };
            if (!q.isNull(4))
                s.account = Account { s.phone, static_cast<int>(q.integer(4)), static_cast<int>(q.integer(5)),
                    static_cast<int>(q.integer(6)) };
            return s;
        });
        if (alongside)
            alongside();
        found = later.get();
    }
    if (!found)
        return std::nullopt;
    Session& s = *found;
    // An expired session is deleted when it is met, so the same secret finds nothing afterwards.
    if (expired(s, nowMs)) {
        db.prepare("DELETE FROM sessions WHERE id = ?").bind(1, s.id).run();
        return std::nullopt;
    }
    // For example, with last use at 0, a request at 59,999 writes nothing and one at 60,000 writes
    // the new time.
    if (nowMs - s.lastUsedMs >= kTouchIntervalMs) {
        // The last_used_ms < ?1 condition keeps a request with an earlier clock from moving the
        // time back.
        db.prepare("UPDATE sessions SET last_used_ms = ?1 WHERE id = ?2 AND last_used_ms < ?1")
            .bind(1, nowMs)
            .bind(2, s.id)
            .run();
        s.lastUsedMs = nowMs;
    }
    return found;
}

std::vector<Session> list(Db& db)
{
    std::vector<Session> out;
    auto q = db.prepare("SELECT id, phone, created_ms, last_used_ms FROM sessions ORDER BY phone, created_ms, id");
    while (q.step())
        out.push_back({ q.integer(0), q.text(1), q.integer(2), q.integer(3), std::nullopt });
    return out;
}

int revoke(Db& db, const std::string& phone, std::int64_t nowMs)
{
    // The deletion and its audit entry commit together.
    DbTransaction tx(db);
    db.prepare("DELETE FROM sessions WHERE phone = ?").bind(1, phone).run();
    const int ended = db.changes();
    audit::record(db, nowMs, audit::kConsole, "sessions revoked", phone, std::to_string(ended) + " ended");
    tx.commit();
    return ended;
}

}
