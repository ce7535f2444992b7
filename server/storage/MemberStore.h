#pragma once

// The shop's members and their points.
#include "Database.h"
#include "Schema.h"

#include <cstdint>
#include <optional>
#include <string>

// members
const SubjectSchema& memberSchema();

namespace members {
std::optional<std::int64_t> points(Db& db, const std::string& phone);
// The same read sent ahead (see DbLater), to share a round trip with a sale's other reads.
DbLater<std::optional<std::int64_t>> pointsLater(Db& db, const std::string& phone);
// The points, read to be changed: the row stays locked until the transaction ends.
std::optional<std::int64_t> pointsToChange(Db& db, const std::string& phone);
// A new member with no points; false when the phone is a member already.
bool add(Db& db, const std::string& phone, std::int64_t nowMs);
void setPoints(Db& db, const std::string& phone, std::int64_t points);
// Adds to the points relative to what is there (two sales at once both count); the new balance.
std::int64_t credit(Db& db, const std::string& phone, std::int64_t points);
// The same sent ahead: the balance comes with the next statement whose answer is waited for.
DbLater<std::int64_t> creditLater(Db& db, const std::string& phone, std::int64_t points);
void remove(Db& db, const std::string& phone);
}
