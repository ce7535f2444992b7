/*
 * Hashes and checks PINs with salted PBKDF2-HMAC-SHA256, packing the iteration count, salt and
 * hash into one '$'-separated string, and also supplies random hex and plain SHA-256 hex. hash
 * draws a 16-byte salt, derives 32 bytes and formats all three; verify splits a stored string,
 * rebuilds salt and expected bytes with fromHex and derives again with the stored count. Every
 * derivation adds its iterations to one process-wide counter that roundsComputed reads.
 */
#include "PinHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {
// New hashes use this count, but verify uses whatever count the stored string names, so strings
// hashed with another count still verify.
constexpr int kIterations = 60000;
constexpr int kHashBytes = 32;
std::atomic<std::uint64_t> g_rounds { 0 };

std::string toHex(const unsigned char* p, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// Only lower-case digits are accepted, matching toHex; an odd length or any other character gives
// an empty vector, which verify treats as malformed.
std::vector<unsigned char> fromHex(const std::string& hex)
{
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::vector<unsigned char> out;
    if (hex.size() % 2)
        return {};
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return {};
        out.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return out;
}

std::vector<unsigned char> derive(const std::string& pin, const std::vector<unsigned char>& salt, int iterations)
{
    std::vector<unsigned char> out(kHashBytes);
    if (PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()), salt.data(), static_cast<int>(salt.size()),
            iterations, EVP_sha256(), kHashBytes, out.data())
        != 1)
        throw std::runtime_error("PIN hashing failed");
    // Counted only after a successful derivation, so a failed one adds nothing.
    g_rounds += static_cast<std::uint64_t>(iterations);
    return out;
}
}

namespace pinhash {

std::string randomHex(int bytes)
{
    std::vector<unsigned char> buf(static_cast<size_t>(bytes));
    if (RAND_bytes(buf.data(), bytes) != 1)
        throw std::runtime_error("no secure random bytes");
    return toHex(buf.data(), buf.size());
}

std::string sha256Hex(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return toHex(digest, size);
}

std::string hash(const std::string& pin)
{
    // The salt goes through hex and back only to reuse randomHex; 16 bytes become 32 hex digits in
    // the stored string.
    const std::vector<unsigned char> salt = fromHex(randomHex(16));
    const auto derived = derive(pin, salt, kIterations);
    return "pbkdf2-sha256$" + std::to_string(kIterations) + "$" + toHex(salt.data(), salt.size()) + "$"
        + toHex(derived.data(), derived.size());
}

std::uint64_t roundsComputed()
{
    return g_rounds.load();
}

bool verify(const std::string& pin, const std::string& stored)
{
    const std::string prefix = "pbkdf2-sha256$";
    if (stored.rfind(prefix, 0) != 0)
        return false;
    const auto a = stored.find('$', prefix.size());
    // b stays npos when a was not found, so one check covers a missing second or third field.
    const auto b = a == std::string::npos ? a : stored.find('$', a + 1);
    if (b == std::string::npos)
        return false;
    int iterations = 0;
    try {
        iterations = std::stoi(stored.substr(prefix.size(), a - prefix.size()));
    } catch (...) {
        return false;
    }
    // Bounds the work one stored string can demand from derive.
    if (iterations < 1 || iterations > 10000000)
        return false;
    const auto salt = fromHex(stored.substr(a + 1, b - a - 1));
    const auto expected = fromHex(stored.substr(b + 1));
    if (salt.empty() || expected.size() != kHashBytes)
        return false;
    const auto derived = derive(pin, salt, iterations);
    // Compares in a time that does not depend on where the bytes first differ.
    return CRYPTO_memcmp(derived.data(), expected.data(), kHashBytes) == 0;
}

}
