#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// tallyo-server's command line: the words and options of a call, and the commands.
namespace cli {

struct Args {
    std::vector<std::string> words; // positional
    std::vector<std::pair<std::string, std::string>> options;
    std::optional<std::string> get(const std::string& name) const;
};

// What --help prints, and what a call that is not understood gets on stderr.
extern const char* const kUsage;

std::int64_t nowMs();
// The option's whole number, or fallback without it; throws std::invalid_argument with a
// readable message when it is not one.
int intOption(const Args& a, const std::string& name, int fallback);
// A right (--admin, --sell, --purchase) when it is given.
std::optional<int> rightOption(const Args& a, const std::string& name);

// Runs the program: serves the shop, or runs one of the commands. Returns the exit code.
int run(int argc, char** argv);

}
