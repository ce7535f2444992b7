#pragma once

#include <string>

namespace shopbackup {
// Copies the shop database at `from` to `to` with SQLite's online backup: one consistent
// state, also while a running server writes. The copy appears under its name only when
// complete. Throws std::runtime_error on failure.
void copy(const std::string& from, const std::string& to);
}
