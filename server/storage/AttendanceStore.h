#pragma once

// The staff's clock-in and clock-out: one row per person and day.
#include "Database.h"
#include "Schema.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// attendance
const SubjectSchema& attendanceSchema();

namespace attendance {
// day: "yyyy/MM/dd", time: "hh:mm:ss", as the tills show them.
bool clockedIn(Db& db, const std::string& phone, const std::string& day);
// False when the person clocked in that day already.
bool clockIn(Db& db, const std::string& phone, const std::string& day, const std::string& time);
// The clock-outs made that day, read to be changed (the row stays locked until the
// transaction ends); nothing when the person has not clocked in that day.
std::optional<std::int64_t> clockOutsToChange(Db& db, const std::string& phone, const std::string& day);
void clockOut(Db& db, const std::string& phone, const std::string& day, const std::string& time);

struct Day {
    std::string day;
    std::string clockIn;
    std::string clockOut; // empty until clocked out
};
// The newest days first.
std::vector<Day> days(Db& db, const std::string& phone, int limit);
}
