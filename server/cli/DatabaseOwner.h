#pragma once

#include <string>

namespace databaseowner {
// Why this process should not open the SQLite database `database` (a file path; empty
// text when it may): the file, or the folder it would be made in, belongs to another
// user — root would leave files there that the server's own user cannot write — or
// this user may not reach it. The text names the owner to run the command as.
std::string problem(const std::string& database);
}
