/*
 * Keeps login tokens and wrong-PIN counts in database tables, reached through the Db wrapper. A
 * token is inserted by startLimited, bound to a till key by hold, given an account by pair, and
 * handed out once by claim; countFailure raises the token's failures, which make pair and claim
 * refuse it. Each logintokens change besides startLimited is a single statement whose WHERE clause
 * both checks and writes. pinfailures keeps three counters per PIN check: reserve raises them
 * before the check and release lowers them when the PIN was right.
 */
#include "PairingStore.h"

#include <algorithm>

namespace logintokens {

std::optional<Token> find(Db& db, const std::string& token)
{
    auto q = db.prepare("SELECT first_seen_ms, phone, failures, claimed FROM login_tokens WHERE token = ?");
    q.bind(1, token);
    if (!q.step())
        return std::nullopt;
    // A claimed column holding any nonzero integer reads as true.
    return Token { q.integer(0), q.text(1), static_cast<int>(q.integer(2)), q.integer(3) != 0 };
}

bool startLimited(
    Db& db, const std::string& token, std::int64_t nowMs, const std::string& address, std::int64_t sinceMs, int limit)
{
    DbTransaction tx(db);
    // The named lock is held until the transaction ends, so a second start from the same address
    // waits here until this count and insert are done.
    db.lockName("login tokens of " + address);
    // A token that is already known returns true without counting, so repeated polls of one token
    // never use up the address's limit.
    if (find(db, token))
        return true;
    // An empty address is never limited.
    if (!address.empty()) {
        auto q = db.prepare("SELECT COUNT(*) FROM login_tokens WHERE address = ? AND first_seen_ms >= ?");
        q.bind(1, address).bind(2, sinceMs);
        q.step();
        // With limit 5 and five tokens started since sinceMs, the sixth is refused; with four, it
        // is inserted.
        if (q.integer(0) >= limit)
            return false;
    }
    // If another instance inserts the same token first, the insert does nothing instead of
    // failing, and the token is still reported as known.
    db.prepare("INSERT INTO login_tokens(token, first_seen_ms, address) VALUES(?, ?, ?) ON CONFLICT DO NOTHING")
        .bind(1, token)
        .bind(2, nowMs)
        .bind(3, address)
        .run();
    tx.commit();
    return true;
}

std::int64_t count(Db& db)
{
    auto q = db.prepare("SELECT COUNT(*) FROM login_tokens");
    q.step();
    return q.integer(0);
}

void dropOlderThan(Db& db, std::int64_t firstSeenMs)
{
    db.prepare("DELETE FROM login_tokens WHERE first_seen_ms < ?").bind(1, firstSeenMs).run();
}

bool pair(Db& db, const std::string& token, const std::string& phone, const std::string& credentials,
    int maxFailures, std::int64_t liveSinceMs)
{
    // phone = '' means the token is not yet paired, so a second pair of the same token matches no
    // row and returns false.
    db.prepare("UPDATE login_tokens SET phone = ?, credentials = ? WHERE token = ? AND phone = '' AND claimed = 0 "
               "AND failures < ? AND first_seen_ms >= ?")
        .bind(1, phone)
        .bind(2, credentials)
        .bind(3, token)
        .bind(4, std::int64_t(maxFailures))
        .bind(5, liveSinceMs)
        .run();
    return db.changes() == 1;
}

void countFailure(Db& db, const std::string& token)
{
    db.prepare("UPDATE login_tokens SET failures = failures + 1 WHERE token = ?").bind(1, token).run();
}

bool hold(Db& db, const std::string& token, const std::string& keyHash, std::int64_t nowMs)
{
    // The first key binds the token, and the same key later only refreshes polled_ms. A different
    // key or an unknown token changes no row.
    db.prepare("UPDATE login_tokens SET till_key = ?1, polled_ms = ?2 WHERE token = ?3 AND till_key IN ('', ?1)")
        .bind(1, keyHash)
        .bind(2, nowMs)
        .bind(3, token)
        .run();
    return db.changes() == 1;
}

bool polledSince(Db& db, const std::string& token, std::int64_t sinceMs)
{
    auto q = db.prepare("SELECT COUNT(*) FROM login_tokens WHERE token = ? AND till_key <> '' AND polled_ms >= ?");
    q.bind(1, token).bind(2, sinceMs);
    q.step();
    return q.integer(0) > 0;
}

std::optional<Claimed> claim(Db& db, const std::string& token, int maxFailures, std::int64_t liveSinceMs)
{
    // Setting claimed in the same statement that reads the credentials means a second claim finds
    // no row.
    auto q = db.prepare("UPDATE login_tokens SET claimed = 1 WHERE token = ? AND phone <> '' AND claimed = 0 "
                        "AND failures < ? AND first_seen_ms >= ? RETURNING phone, credentials");
    q.bind(1, token).bind(2, std::int64_t(maxFailures)).bind(3, liveSinceMs);
    if (!q.step())
        return std::nullopt;
    Claimed claimed { q.text(0), q.text(1) };
    q.run();
    return claimed;
}

}

namespace pinfailures {

namespace {
    // The address column: "" for any address, "@" and the address for one (which may be empty).
    std::string addressKey(const std::optional<std::string>& address)
    {
        return address ? "@" + *address : std::string();
    }
}

std::optional<std::int64_t> reserve(Db& db, const std::string& address, const std::string& phone, std::int64_t nowMs,
    Limit perAccount, Limit perAddress, Limit perAddressAndAccount)
{
    DbTransaction tx(db);
    // Rows whose window started before the longest window are deleted. Rows still inside that span
    // but past their own shorter window are restarted by the upsert below.
    dropOlderThan(db, nowMs - std::max({ perAccount.windowMs, perAddress.windowMs, perAddressAndAccount.windowMs }));
    std::optional<std::int64_t> lockedForMs;
    auto count = [&](const std::optional<std::string>& where, const std::string& who, Limit limit) {
        // Example: window 60000 ms, since_ms 1000, now 62000 gives 61000 > 60000, so count
        // restarts at 1 and since_ms becomes 62000; otherwise count is increased by one.
        auto q = db.prepare("INSERT INTO pin_failures(address, phone, since_ms, count) VALUES(?1, ?2, ?3, 1) "
                            "ON CONFLICT(address, phone) DO UPDATE SET "
                            "since_ms = CASE WHEN ?3 - pin_failures.since_ms > ?4 THEN ?3 "
                            "ELSE pin_failures.since_ms END, "
                            "count = CASE WHEN ?3 - pin_failures.since_ms > ?4 THEN 1 "
                            "ELSE pin_failures.count + 1 END "
                            "RETURNING count, since_ms");
        q.bind(1, addressKey(where)).bind(2, who).bind(3, nowMs).bind(4, limit.windowMs);
        if (!q.step())
            throw DbError("pin_failures: no count returned");
        const std::int64_t n = q.integer(0);
        const std::int64_t since = q.integer(1);
        q.run();
        if (n > limit.count)
            lockedForMs = std::max(lockedForMs.value_or(1), since + limit.windowMs - nowMs);
    };
    // Always in this order, on every instance: no two transactions wait for each other.
    count(std::nullopt, phone, perAccount);
    count(address, "", perAddress);
    count(address, phone, perAddressAndAccount);
    if (lockedForMs)
        return lockedForMs; // rolled back: a refused check is not counted
    tx.commit();
    return std::nullopt;
}

void release(Db& db, const std::string& address, const std::string& phone)
{
    // One row per statement, in reserve()'s order: never two row locks held at once, so
    // no deadlock with a reserve() under way.
    for (const auto& [where, who] : { std::pair<std::string, std::string> { addressKey(std::nullopt), phone },
             { addressKey(address), "" }, { addressKey(address), phone } })
        db.prepare("UPDATE pin_failures SET count = count - 1 WHERE address = ? AND phone = ? AND count > 0")
            .bind(1, where)
            .bind(2, who)
            .run();
}

int clear(Db& db, const std::string& phone)
{
    // Deletes the phone's per-account row and its per-address-and-account rows; per-address rows,
    // whose phone is empty, stay.
    db.prepare("DELETE FROM pin_failures WHERE phone = ?").bind(1, phone).run();
    return db.changes();
}

void dropOlderThan(Db& db, std::int64_t sinceMs)
{
    db.prepare("DELETE FROM pin_failures WHERE since_ms < ?").bind(1, sinceMs).run();
}

}
