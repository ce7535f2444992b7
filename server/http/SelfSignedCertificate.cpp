/*
 * Makes a P-256 key and a self-signed certificate and writes both as PEM files. make fills in the
 * validity, the subject and the issuer (the same name, so the certificate signs itself). It lists
 * every given name as a subject alternative name, marks the certificate as a CA, signs it with
 * SHA-256, and then writes the key and the certificate.
 */
#include "SelfSignedCertificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>

namespace selfsigned {

namespace {
    bool isIp(const std::string& name)
    {
        unsigned char buf[16];
        return inet_pton(AF_INET, name.c_str(), buf) == 1 || inet_pton(AF_INET6, name.c_str(), buf) == 1;
    }

    void addExtension(X509* cert, int nid, const std::string& value)
    {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
        const bool ok = ext && X509_add_ext(cert, ext, -1) == 1;
        // X509_add_ext stores its own copy, so the extension is freed whether or not adding it
        // worked.
        X509_EXTENSION_free(ext);
        if (!ok)
            throw std::runtime_error("cannot add the certificate extension " + value);
    }
}

void make(const std::string& certFile, const std::string& keyFile, const std::vector<std::string>& names, int days)
{
    if (names.empty())
        throw std::runtime_error("a certificate needs at least one IP address or host name");
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert)
        throw std::runtime_error("cannot make a key");
    // Version numbers start at zero, so 2 makes an X.509 v3 certificate, which the extensions
    // need.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(std::time(nullptr)));
    // Valid from an hour before now, so a till whose clock runs up to an hour behind still accepts
    // it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    // The cast makes the product a long: 3650 days gives 315,360,000 seconds.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(days) * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* subject = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(
        subject, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Tallyo shop"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(
        subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(names[0].c_str()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), subject);
    std::string alt;
    for (const std::string& name : names)
        alt += (alt.empty() ? "" : ",") + std::string(isIp(name) ? "IP:" : "DNS:") + name;
    addExtension(cert.get(), NID_subject_alt_name, alt);
    addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
        throw std::runtime_error("cannot sign the certificate");

    // The key is readable by its owner only.
    const mode_t old = umask(077);
    FILE* k = std::fopen(keyFile.c_str(), "w");
    // Restored right after the key file is opened, so only a newly created key file gets mode 0600
    // (0666 masked by 077).
    umask(old);
    const bool keyOk = k && PEM_write_PrivateKey(k, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (k)
        std::fclose(k);
    FILE* c = std::fopen(certFile.c_str(), "w");
    const bool certOk = c && PEM_write_X509(c, cert.get()) == 1;
    if (c)
        std::fclose(c);
    // The certificate is written even when writing the key failed. The message names the key file
    // when the key failed, else the certificate file.
    if (!keyOk || !certOk)
        throw std::runtime_error("cannot write " + std::string(keyOk ? certFile : keyFile));
}

}
