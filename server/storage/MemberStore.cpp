/*
 * Keeps the shop's members by phone number with their points, and the members table for the
 * schema, written once with INTEGER and once with BIGINT columns. Points can be read at once, sent
 * ahead, or read with a row lock before being set; credit adds to the stored value, so two sales
 * at once both count.
 */
#include "MemberStore.h"

const SubjectSchema& memberSchema()
{
    static const SubjectSchema schema {
        { { "members", "phone, points, created_ms", "phone" } },
        { { 1, R"SQL(
CREATE TABLE members(phone TEXT PRIMARY KEY, points INTEGER NOT NULL DEFAULT 0, created_ms INTEGER NOT NULL);
)SQL" } },
        { { 3, R"SQL(
CREATE TABLE members(phone TEXT PRIMARY KEY, points BIGINT NOT NULL DEFAULT 0, created_ms BIGINT NOT NULL);
)SQL" } },
    };
    return schema;
}

namespace members {

std::optional<std::int64_t> points(Db& db, const std::string& phone)
{
    // pointsLater read at once: get() waits for the round trip.
    return pointsLater(db, phone).get();
}

DbLater<std::optional<std::int64_t>> pointsLater(Db& db, const std::string& phone)
{
    auto q = db.prepare("SELECT points FROM members WHERE phone = ?");
    q.bind(1, phone);
    return { std::move(q), [](DbStatement& q) { return q.step() ? std::optional(q.integer(0)) : std::nullopt; } };
}

std::optional<std::int64_t> pointsToChange(Db& db, const std::string& phone)
{
    // rowLock() adds " FOR UPDATE" where the engine has row locks, holding the row until the
    // transaction ends.
    auto q = db.prepare(std::string("SELECT points FROM members WHERE phone = ?") + db.rowLock());
    q.bind(1, phone);
    if (!q.step())
        return std::nullopt;
    return q.integer(0);
}

bool add(Db& db, const std::string& phone, std::int64_t nowMs)
{
    db.prepare("INSERT INTO members(phone, points, created_ms) VALUES(?, 0, ?) ON CONFLICT DO NOTHING")
        .bind(1, phone)
        .bind(2, nowMs)
        .run();
    // ON CONFLICT DO NOTHING leaves a known phone at 0 changes, so 1 means a new member.
    return db.changes() == 1;
}

void setPoints(Db& db, const std::string& phone, std::int64_t points)
{
    db.prepare("UPDATE members SET points = ? WHERE phone = ?").bind(1, points).bind(2, phone).run();
}

std::int64_t credit(Db& db, const std::string& phone, std::int64_t points)
{
    return creditLater(db, phone, points).get();
}

DbLater<std::int64_t> creditLater(Db& db, const std::string& phone, std::int64_t points)
{
    auto q = db.prepare("UPDATE members SET points = points + ? WHERE phone = ? RETURNING points");
    q.bind(1, points).bind(2, phone);
    return { std::move(q), [](DbStatement& q) {
                // 0 when no member has the phone, since the UPDATE matched no row; 120 points
                // credited 30 returns 150.
                const std::int64_t balance = q.step() ? q.integer(0) : 0;
                q.run();
                return balance;
            } };
}

void remove(Db& db, const std::string& phone)
{
    db.prepare("DELETE FROM members WHERE phone = ?").bind(1, phone).run();
}

}
