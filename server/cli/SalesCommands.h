#pragma once

#include <optional>
#include <ostream>
#include <string>

// The owner's command line for the sales.
namespace salescommands {
// "sales --since YYYY-MM-DD [--until YYYY-MM-DD]": every sale and refund of those local
// days (until today without --until), oldest first, then the totals per payment method,
// net of refunds. Returns the exit code.
int sales(const std::optional<std::string>& since, const std::optional<std::string>& until, const std::string& dbPath,
    std::int64_t nowMs, std::ostream& out, std::ostream& err);
}
