/*
 * Converts millisecond timestamps to and from the server's local calendar: localTm or gmtime_r
 * break a time apart, strftime or hand-built fields turn it into text, and mktime rebuilds
 * midnights from edited fields. Each result going back to milliseconds passes through mktime with
 * tm_isdst set to -1, so the library decides whether daylight saving applies.
 */
#include "ShopDates.h"

namespace shopdates {

namespace {
    std::string twoDigits(int v)
    {
        return (v < 10 ? "0" : "") + std::to_string(v);
    }
}

std::tm localTm(std::int64_t ms)
{
    // Division truncates, so the milliseconds within a second are dropped: 1500 ms gives second 1.
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm {};
    localtime_r(&t, &tm);
    return tm;
}

namespace {
    std::string formatted(const std::tm& tm, const char* format)
    {
        char text[64];
        // strftime returns 0 when the text would not fit in 64 bytes, which gives an empty string.
        const std::size_t n = std::strftime(text, sizeof text, format, &tm);
        return std::string(text, n);
    }
}

std::string localText(std::int64_t ms, const char* format)
{
    return formatted(localTm(ms), format);
}

std::string utcText(std::int64_t ms, const char* format)
{
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm {};
    gmtime_r(&t, &tm);
    return formatted(tm, format);
}

std::string dayText(std::int64_t ms)
{
    const std::tm tm = localTm(ms);
    return std::to_string(tm.tm_year + 1900) + "/" + twoDigits(tm.tm_mon + 1) + "/" + twoDigits(tm.tm_mday);
}

std::string timeText(std::int64_t ms)
{
    const std::tm tm = localTm(ms);
    return twoDigits(tm.tm_hour) + ":" + twoDigits(tm.tm_min) + ":" + twoDigits(tm.tm_sec);
}

std::int64_t periodStartMs(std::int64_t nowMs, Period period)
{
    std::tm tm = localTm(nowMs);
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    if (period != Period::Day)
        tm.tm_mday = 1;
    // Rounds the month down to its quarter's first: May (tm_mon 4) gives 4 / 3 * 3 = 3, April.
    if (period == Period::Quarter)
        tm.tm_mon = tm.tm_mon / 3 * 3;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
}

std::optional<std::int64_t> parseDay(const std::string& text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    for (size_t i : { 0, 1, 2, 3, 5, 6, 8, 9 })
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    std::tm tm {};
    tm.tm_year = std::stoi(text.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(text.substr(5, 2)) - 1;
    tm.tm_mday = std::stoi(text.substr(8, 2));
    tm.tm_isdst = -1;
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31)
        return std::nullopt;
    const int month = tm.tm_mon, day = tm.tm_mday;
    const std::time_t t = std::mktime(&tm);
    // mktime normalises an impossible date, so 2026-04-31 comes back as 1 May; the changed month
    // or day rejects it.
    if (t == static_cast<std::time_t>(-1) || tm.tm_mon != month || tm.tm_mday != day)
        return std::nullopt; // 31 April and the like
    return static_cast<std::int64_t>(t) * 1000;
}

std::int64_t nextDayMs(std::int64_t dayStartMs)
{
    std::tm tm = localTm(dayStartMs);
    // mktime carries day 32 into the next month, and unlike adding kDayMs this lands on midnight
    // even when the day is 23 or 25 hours long.
    tm.tm_mday += 1;
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
}

}
