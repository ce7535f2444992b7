#pragma once

// The shop's notice, shown in the tills' status bar.
#include "Database.h"

#include <cstdint>
#include <optional>
#include <string>

namespace notices {
void set(Db& db, const std::string& text, std::int64_t nowMs);
// The newest notice; nothing when the shop has none.
std::optional<std::string> latest(Db& db);
}
