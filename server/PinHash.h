#pragma once

#include <string>

// PINs are kept only as salted PBKDF2-HMAC-SHA256 hashes:
// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".
namespace pinhash {
std::string hash(const std::string& pin);
bool verify(const std::string& pin, const std::string& stored);
// Hex text of n bytes from the system's secure random source.
std::string randomHex(int bytes);
// SHA-256 of the bytes, as 64 lower-case hex digits.
std::string sha256Hex(const std::string& data);
}
