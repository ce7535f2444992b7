#pragma once

#include <cstdint>
#include <string>

// PINs are kept only as salted PBKDF2-HMAC-SHA256 hashes:
// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".
namespace pinhash {
std::string hash(const std::string& pin);
bool verify(const std::string& pin, const std::string& stored);
// The PBKDF2 rounds this process has computed so far: what checking a PIN costs, which
// must not depend on whether the phone has an account.
std::uint64_t roundsComputed();
// Hex text of n bytes from the system's secure random source.
std::string randomHex(int bytes);
// SHA-256 of the bytes, as 64 lower-case hex digits.
std::string sha256Hex(const std::string& data);
}
