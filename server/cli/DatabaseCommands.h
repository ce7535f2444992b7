#pragma once

#include "CommandLine.h"

#include <string>

namespace cli {
// "backup OUT [--force]": a consistent copy of a SQLite shop. Returns the exit code.
int backupCommand(const Args& a, const std::string& db);
// "restore COPY": the copy in place of the SQLite shop, the replaced one kept beside it.
int restoreCommand(const Args& a, const std::string& db);
// "migrate --from FILE --to postgresql://...": the SQLite shop into an empty PostgreSQL database.
int migrateCommand(const Args& a);
}
