#pragma once

#include <optional>
#include <ostream>
#include <string>

// The owner's command line for the tills' shifts.
namespace shiftcommands {
// "shifts --since YYYY-MM-DD": every shift closed since that local day, by number, one per
// line: number, till, account, opened, closed, expected, counted, variance, note. Returns
// the exit code.
int shifts(const std::optional<std::string>& since, const std::string& dbPath, std::ostream& out, std::ostream& err);
}
