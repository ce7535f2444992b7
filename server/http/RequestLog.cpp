/*
 * Builds the fields of the one-line request log. Client text is cut to a length and reduced to
 * printable ASCII, a phone counts as an account only when it is digits, the time is UTC to the
 * millisecond, and only a JSON reply's top-level status is read.
 */
#include "RequestLog.h"

#include "ShopDates.h"
#include "Text.h"

#include <nlohmann/json.hpp>

#include <chrono>

namespace shophttp {

std::string logSafe(const std::string& text, std::size_t max)
{
    std::string out;
    for (char ch : text.substr(0, max)) {
        const auto c = static_cast<unsigned char>(ch);
        // Only bytes 0x21 to 0x7e are kept. logSafe("a b\n", 8) gives "a?b?", and each byte of a
        // multi-byte character becomes its own '?'.
        out += (c > 0x20 && c < 0x7f) ? ch : '?';
    }
    if (text.size() > max)
        out += "...";
    return out.empty() ? "-" : out;
}

std::string accountOf(const std::string& phone)
{
    return phone.size() > 20 || !shoptext::allDigits(phone) ? "-" : phone;
}

std::string utcNow()
{
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const int millis = static_cast<int>(ms % 1000);
    // ms % 1000 of 123 gives ".123Z".
    const char digits[] = { '.', char('0' + millis / 100), char('0' + millis / 10 % 10), char('0' + millis % 10), 'Z' };
    return shopdates::utcText(ms, "%Y-%m-%dT%H:%M:%S") + std::string(digits, sizeof digits);
}

std::string envelopeStatus(const std::string& contentType, const std::string& body)
{
    if (contentType.find("json") == std::string::npos)
        return "-";
    // Only the top level is read: nested values are skipped.
    const auto top = nlohmann::json::parse(
        body, [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) { return depth <= 1; }, false);
    if (!top.is_object() || !top.contains("status"))
        return "-";
    const auto& s = top["status"];
    return logSafe(s.is_string() ? s.get<std::string>() : s.dump(), 8);
}

}
