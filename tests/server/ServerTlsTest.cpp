// HTTPS: the same server behind TLS, with a self-signed certificate made by the test.
#include "RawClient.h"
#include "ShopServerFixture.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// A self-signed certificate for 127.0.0.1 (subjectAltName IP), its key beside it.
bool makeCertificate(const std::string& certFile, const std::string& keyFile)
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    bool ok = key && cert;
    if (ok) {
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(
            name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        for (const auto& [nid, value] : { std::pair { NID_subject_alt_name, "IP:127.0.0.1" },
                 std::pair { NID_basic_constraints, "critical,CA:TRUE" } }) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
            ok = ok && ext && X509_add_ext(cert, ext, -1) == 1;
            X509_EXTENSION_free(ext);
        }
        ok = ok && X509_sign(cert, key, EVP_sha256()) > 0;
    }
    if (ok) {
        FILE* c = std::fopen(certFile.c_str(), "w");
        FILE* k = std::fopen(keyFile.c_str(), "w");
        ok = c && k && PEM_write_X509(c, cert) == 1
            && PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        if (c)
            std::fclose(c);
        if (k)
            std::fclose(k);
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}
}

class TlsTest : public ShopServerTest {
protected:
    void SetUp() override
    {
        ShopServerTest::SetUp();
        m_cert = (m_dir / "cert.pem").string();
        m_key = (m_dir / "key.pem").string();
        ASSERT_TRUE(makeCertificate(m_cert, m_key));
    }
    std::unique_ptr<httplib::SSLClient> client(int port, bool trustTheCertificate)
    {
        auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
        c->set_connection_timeout(2, 0);
        c->set_read_timeout(2, 0);
        c->enable_server_certificate_verification(true);
        if (trustTheCertificate)
            c->set_ca_cert_path(m_cert.c_str());
        return c;
    }
    std::string m_cert, m_key;
};

TEST_F(TlsTest, TheShopIsServedOverHttpsOnly)
{
    addGoods("6901234567892", "矿泉水", "2", 10);
    m_http.tlsCertFile = m_cert;
    m_http.tlsKeyFile = m_key;
    restart();
    ASSERT_TRUE(m_server->tls());

    auto https = client(m_port, true);
    auto res = https->Get("/pcBarSearch?phone=13800000001&shop_id=1&bar_code=6901234567892");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    const auto body = nlohmann::json::parse(res->body);
    EXPECT_EQ(statusOf(body), "200");
    EXPECT_EQ(body["data"]["name"], "矿泉水");
    // Keep-alive over TLS: more requests on the same connection.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(statusOf(nlohmann::json::parse(https->Get("/pcNotice")->body)), "200");

    // A client that does not trust the certificate refuses the server.
    EXPECT_FALSE(client(m_port, false)->Get("/pcNotice"));
    // Plain HTTP to the TLS port gets no answer, and quickly.
    const auto start = std::chrono::steady_clock::now();
    const std::string answer = RawClient::request(m_port, "127.0.0.1", "GET /pcNotice HTTP/1.1");
    EXPECT_EQ(answer.find("HTTP/1.1"), std::string::npos) << answer.substr(0, 100);
    EXPECT_EQ(answer.find("status"), std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(TlsTest, TheProgramServesHttpsAndRefusesABadKey)
{
    const std::string out = (m_dir / "out.txt").string();
    const std::string db = (m_dir / "program.db").string();
    const std::string cmd = std::string(TALLYO_SERVER_BINARY) + " --db " + db + " --host 127.0.0.1 --port 0 --tls-cert "
        + m_cert + " --tls-key " + m_key + " > " + out + " 2>&1 & echo $!";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    int pid = 0;
    ASSERT_EQ(fscanf(p, "%d", &pid), 1);
    pclose(p);
    struct Stop {
        int pid;
        ~Stop() { kill(pid, SIGTERM); }
    } stop { pid };
    int port = 0;
    for (int i = 0; i < 200 && port == 0; ++i) {
        if (FILE* f = fopen(out.c_str(), "r")) {
            (void)fscanf(f, "listening on https://127.0.0.1:%d/", &port);
            fclose(f);
        }
        if (port == 0)
            usleep(20000);
    }
    ASSERT_GT(port, 0);
    auto res = client(port, true)->Get("/pcNotice");
    ASSERT_TRUE(res);
    EXPECT_EQ(statusOf(nlohmann::json::parse(res->body)), "200");

    // The key of another certificate: the program says so and does not serve.
    const std::string otherCert = (m_dir / "other.pem").string();
    const std::string otherKey = (m_dir / "otherkey.pem").string();
    ASSERT_TRUE(makeCertificate(otherCert, otherKey));
    const std::string bad = std::string(TALLYO_SERVER_BINARY) + " --db " + db + " --host 127.0.0.1 --port 0 --tls-cert "
        + m_cert + " --tls-key " + otherKey + " 2>&1";
    FILE* q = popen(bad.c_str(), "r");
    ASSERT_TRUE(q);
    std::string said;
    char buf[512];
    while (fgets(buf, sizeof buf, q))
        said += buf;
    const int status = pclose(q);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << said;
    EXPECT_NE(said.find("TLS"), std::string::npos) << said;
}
