#pragma once

#include "LoginPairing.h"

#include <cstdint>
#include <string>

// The small page a staff member's phone shows after scanning the login QR code.
namespace loginpage {
std::string form(const std::string& token, const std::string& error);
std::string closed(LoginPairing::State state);
std::string message(const std::string& title, const std::string& text);
std::string escape(const std::string& text);
// The token was polled by no till lately: its code is not on any till's screen.
inline constexpr const char* kNotOnAnyTill = "该登录码没有在收银机上打开,请在收银机上重新打开登录码";
// Too many wrong PINs: the time the lock still lasts, in whole minutes rounded up.
std::string lockedOut(std::int64_t lockedForMs);
}
