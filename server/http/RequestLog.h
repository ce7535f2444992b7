#pragma once

#include <string>

// The request log: one line per request, with nothing of the query, the body, PINs,
// tokens or headers. Fields that come from the client are made safe to print.
namespace shophttp {
// Printable ASCII without spaces, at most `max` bytes of it (then "..."); "-" for nothing.
std::string logSafe(const std::string& text, std::size_t max);
// The account a request names: its phone when that is up to 20 digits, else "-".
std::string accountOf(const std::string& phone);
// Now in UTC, to the millisecond: "2026-05-20T08:30:00.123Z".
std::string utcNow();
// The envelope's own status ("200", "401", ...) of a JSON reply; "-" for any other.
std::string envelopeStatus(const std::string& contentType, const std::string& body);
}
