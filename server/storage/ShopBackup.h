#pragma once

#include <cstdint>
#include <string>

namespace shopbackup {
// Copies the shop database at `from` to `to` with SQLite's online backup: one consistent
// state, also while a running server writes. The copy appears under its name only when
// complete. `to` is never the database itself or one of the files SQLite keeps beside it
// (by any name: links and relative paths are resolved), and an existing file is replaced
// only with `force`. Throws std::runtime_error on failure.
void copy(const std::string& from, const std::string& to, bool force = false);

// Puts the copy `file` in place of the shop database `database`, after checking it: a
// whole SQLite file (integrity check) holding a shop of a schema version this server
// knows. Refused while any process has the database open (a running server). The database
// it replaces is kept beside it as "<database>.before-restore-<UTC time>", together with
// its write-ahead log, which never reaches the restored file. Returns the kept file's path
// (empty when there was no database). Throws std::runtime_error on failure, leaving the
// database as it was.
std::string restore(const std::string& database, const std::string& file, std::int64_t nowMs);

// A copy of the shop database beside it, "<database>.before-upgrade-<UTC time>", taken
// before its schema is upgraded. Returns the copy's path. Throws std::runtime_error.
std::string keepBeforeUpgrade(const std::string& database, std::int64_t nowMs);
}
