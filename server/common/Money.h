#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Money on the shop server: integer ten-thousandths of a yuan, the same unit as the
// desktop program's Amount, so a price typed at the till survives the trip exactly.
namespace money {
constexpr std::int64_t kUnit = 10000;

// "12", "12.5", "0.35", ".5", "12." -> ten-thousandths. Anything else (a sign, an
// exponent, letters, more than four decimals, more than 12 integer digits) -> nothing.
std::optional<std::int64_t> parse(std::string_view text);
// 125000 -> "12.5", 30000 -> "3", 3500 -> "0.35"; negative values get a leading "-".
std::string format(std::int64_t units);
// A price that may be missing: its text, or "no".
std::string priceText(const std::optional<std::int64_t>& units);
// A sum of money as text, from its yuan and its ten-thousandths summed apart (each row
// of a sum is at most a sale's limit, so the yuan sum holds more than 900 billion
// maximal sales); they are joined in 128 bits.
std::string sumText(std::int64_t yuan, std::int64_t tenThousandths);
}

// A strict whole number: optional "-" then 1..18 digits, nothing else.
std::optional<std::int64_t> parseWholeNumber(std::string_view text);
