#pragma once

#include "CommandLine.h"

#include <string>

namespace cli {
// "goods remove CODE": the goods leave the shop, and the tills drop them from their copy.
int goodsCommand(const Args& a, const std::string& db);
}
