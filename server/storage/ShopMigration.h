#pragma once

#include <string>
#include <utility>
#include <vector>

// Moves a shop from its SQLite file to PostgreSQL.
namespace shopmigration {
// Copies every table of the SQLite shop `from` (accounts, goods, members, sales, payments,
// attendance, sessions, the audit trail, the keys of repeated requests ...) into the
// PostgreSQL database `to`, which must hold no shop yet. All rows go in one transaction:
// after a failure the target is as empty as before. The file is upgraded to the current
// schema first, as the server itself would. Returns the rows copied per table. Throws
// std::runtime_error with a readable message.
std::vector<std::pair<std::string, long long>> copy(const std::string& from, const std::string& to);
}
