#pragma once

// Small text rules the whole server shares: splitting lists, trimming, digit checks.
#include <string>
#include <string_view>
#include <vector>

namespace shoptext {
// The parts between the separators, empty ones included: "a,,b" gives "a", "", "b" and
// "" gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator);
// Without spaces and tabs at either end.
std::string_view trimmed(std::string_view text);
std::string lowerCase(std::string_view text);
// Not empty, and only the digits 0-9.
bool allDigits(std::string_view text);
// Not empty, and only 0-9 and a-f (lower case).
bool allLowerHex(std::string_view text);
// Not empty, and only the ASCII letters, the digits and the characters of `extra`.
bool lettersDigitsOr(std::string_view text, std::string_view extra = {});
// Valid UTF-8 without control characters.
bool validUtf8(std::string_view text);
// The characters (code points) of valid UTF-8.
std::size_t characters(std::string_view text);
}
