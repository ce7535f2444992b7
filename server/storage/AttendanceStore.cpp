/*
 * Stores one attendance row per phone and day, keyed on both, holding the clock-in time, the last
 * clock-out time and a count of clock-outs. Clocking in inserts the row only once.
 * clockOutsToChange reads the count under a row lock; clockOut then overwrites the clock-out time
 * and adds one to the count.
 */
#include "AttendanceStore.h"

const SubjectSchema& attendanceSchema()
{
    // There are two table definitions, under 1 and 3, which differ only in the type of clock_outs.
    static const SubjectSchema schema {
        { { "attendance", "phone, day, login_time, login_out_time, clock_outs", "phone, day" } },
        { { 1, R"SQL(
CREATE TABLE attendance(phone TEXT NOT NULL, day TEXT NOT NULL, login_time TEXT NOT NULL,
  login_out_time TEXT NOT NULL DEFAULT '', clock_outs INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(phone, day));
)SQL" } },
        { { 3, R"SQL(
CREATE TABLE attendance(phone TEXT NOT NULL, day TEXT NOT NULL, login_time TEXT NOT NULL,
  login_out_time TEXT NOT NULL DEFAULT '', clock_outs BIGINT NOT NULL DEFAULT 0, PRIMARY KEY(phone, day));
)SQL" } },
    };
    return schema;
}

namespace attendance {

bool clockedIn(Db& db, const std::string& phone, const std::string& day)
{
    auto q = db.prepare("SELECT 1 FROM attendance WHERE phone = ? AND day = ?");
    q.bind(1, phone).bind(2, day);
    return q.step();
}

bool clockIn(Db& db, const std::string& phone, const std::string& day, const std::string& time)
{
    // The primary key on phone and day turns a second clock-in on the same day into no change, so
    // changes() is 0 and the result is false.
    db.prepare("INSERT INTO attendance(phone, day, login_time) VALUES(?, ?, ?) ON CONFLICT DO NOTHING")
        .bind(1, phone)
        .bind(2, day)
        .bind(3, time)
        .run();
    return db.changes() == 1;
}

std::optional<std::int64_t> clockOutsToChange(Db& db, const std::string& phone, const std::string& day)
{
    auto q = db.prepare(std::string("SELECT clock_outs FROM attendance WHERE phone = ? AND day = ?") + db.rowLock());
    q.bind(1, phone).bind(2, day);
    if (!q.step())
        return std::nullopt;
    return q.integer(0);
}

void clockOut(Db& db, const std::string& phone, const std::string& day, const std::string& time)
{
    // With no clock-in row this updates nothing and reports nothing; the check for the row is left
    // to clockOutsToChange.
    db.prepare("UPDATE attendance SET login_out_time = ?, clock_outs = clock_outs + 1 WHERE phone = ? AND day = ?")
        .bind(1, time)
        .bind(2, phone)
        .bind(3, day)
        .run();
}

std::vector<Day> days(Db& db, const std::string& phone, int limit)
{
    std::vector<Day> out;
    // Days sort as text, which matches date order because yyyy/MM/dd is zero-padded.
    auto q = db.prepare(
        "SELECT day, login_time, login_out_time FROM attendance WHERE phone = ? ORDER BY day DESC LIMIT ?");
    q.bind(1, phone).bind(2, std::int64_t(limit));
    while (q.step())
        out.push_back({ q.text(0), q.text(1), q.text(2) });
    return out;
}

}
