#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

// Days and times as the shop's clock shows them (the server's local time zone).
namespace shopdates {
constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;

std::tm localTm(std::int64_t ms);
// The time as strftime writes it in the format: in the shop's time zone, or in UTC.
std::string localText(std::int64_t ms, const char* format);
std::string utcText(std::int64_t ms, const char* format);
// "2026/05/20"
std::string dayText(std::int64_t ms);
// "08:05:09"
std::string timeText(std::int64_t ms);

enum class Period { Day, Month, Quarter };
// Local midnight of the first day of the period that holds nowMs, in milliseconds.
std::int64_t periodStartMs(std::int64_t nowMs, Period period);
// "2026-05-20" -> local midnight of that day; nothing when it is no such date.
std::optional<std::int64_t> parseDay(const std::string& text);
// Local midnight of the day after the one that starts at dayStartMs.
std::int64_t nextDayMs(std::int64_t dayStartMs);
}
