#pragma once

#include <openssl/ssl.h>

#include <string>

namespace shophttp {
// A server's TLS context (TLS 1.2 and later) for the PEM certificate chain and key.
// Throws std::runtime_error, with OpenSSL's reason, when they cannot be used.
SSL_CTX* serverTlsContext(const std::string& certFile, const std::string& keyFile);
}
