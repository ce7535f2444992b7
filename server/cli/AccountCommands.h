#pragma once

#include "CommandLine.h"

#include <string>

namespace cli {
// "account add|set|remove|unlock|list ..." on the database. Returns the exit code.
int accountCommand(const Args& a, const std::string& db);
// "notice TEXT": the one-line notice of the tills' status bar.
int noticeCommand(const Args& a, const std::string& db);
}
