#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// The server's command-line tools for sessions and the audit trail.
namespace sessioncommands {
// "session list" (phone, created, last used; never the secret) and "session revoke PHONE"
// (ends every session of the account). words[0] is "session". Returns the exit code.
int session(const std::vector<std::string>& words, const std::string& dbPath, std::int64_t nowMs, std::ostream& out,
    std::ostream& err);
// "audit [--since YYYY-MM-DD]": the audit entries from that local day on (all without it).
int audit(const std::optional<std::string>& since, const std::string& dbPath, std::ostream& out, std::ostream& err);
// "2026-05-20" -> local midnight of that day in milliseconds; nothing when not such a date.
std::optional<std::int64_t> parseDay(const std::string& text);
}
