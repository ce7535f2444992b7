/*
 * Builds a server TLS context from PEM files and refuses anything below TLS 1.2. Each OpenSSL
 * failure becomes a std::runtime_error that carries OpenSSL's reason.
 */
#include "TlsContext.h"

#include <openssl/err.h>

#include <memory>
#include <stdexcept>

namespace shophttp {

namespace {
    std::string sslError()
    {
        // Takes the oldest queued OpenSSL error. An empty queue gives "unknown error", and longer
        // texts are cut to fit the 256-byte buffer.
        const unsigned long code = ERR_get_error();
        if (code == 0)
            return "unknown error";
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        return text;
    }
}

SSL_CTX* serverTlsContext(const std::string& certFile, const std::string& keyFile)
{
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free);
    if (!ctx)
        throw std::runtime_error("TLS: " + sslError());
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    // Lets a write return after sending part of its data and be retried from a different buffer
    // address.
    SSL_CTX_set_mode(ctx.get(), SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);
    if (SSL_CTX_use_certificate_chain_file(ctx.get(), certFile.c_str()) != 1)
        throw std::runtime_error("TLS certificate " + certFile + ": " + sslError());
    if (SSL_CTX_use_PrivateKey_file(ctx.get(), keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("TLS key " + keyFile + ": " + sslError());
    if (SSL_CTX_check_private_key(ctx.get()) != 1)
        throw std::runtime_error("TLS key does not match the certificate: " + sslError());
    // The unique_ptr frees the context on any throw above. Once the context is released, the
    // caller owns it and must free it with SSL_CTX_free.
    return ctx.release();
}

}
