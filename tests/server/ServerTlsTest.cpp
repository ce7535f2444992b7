// HTTPS: the same server behind TLS, with a self-signed certificate made by the test.
#include "RawClient.h"
#include "ShopServerFixture.h"

#include "SelfSignedCertificate.h"

#include <cstdio>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
bool makeCertificate(const std::string& certFile, const std::string& keyFile)
{
    try {
        selfsigned::make(certFile, keyFile, { "127.0.0.1" }, 1);
        return true;
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        return false;
    }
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
        c->set_connection_timeout(kAnswerWait);
        c->set_read_timeout(kAnswerWait);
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
    const httplib::Headers session = bearer(sessionOf(kBoss)); // sessions outlive the restart
    m_http.tlsCertFile = m_cert;
    m_http.tlsKeyFile = m_key;
    // A request's deadline does not end a connection while the test runs.
    m_http.requestTimeoutMs = 10 * 60 * 1000;
    restart();
    ASSERT_TRUE(m_server->tls());

    auto https = client(m_port, true);
    auto res = https->Get("/pcBarSearch?phone=13800000001&shop_id=1&bar_code=6901234567892", session);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    const auto body = nlohmann::json::parse(res->body);
    EXPECT_EQ(statusOf(body), "200");
    EXPECT_EQ(body["data"]["name"], "矿泉水");
    // Keep-alive over TLS: more requests on the same connection.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(statusOf(nlohmann::json::parse(https->Get("/pcNotice", session)->body)), "200");

    // A client that does not trust the certificate refuses the server.
    EXPECT_FALSE(client(m_port, false)->Get("/pcNotice"));
    // Plain HTTP to the TLS port gets no answer, and its connection is closed at once
    // (not kept until the request's deadline).
    RawClient plain(m_port);
    ASSERT_TRUE(plain.send("GET /pcNotice HTTP/1.1\r\nHost: x\r\n\r\n"));
    const std::string answer = plain.readAll(kAnswerWait);
    EXPECT_TRUE(plain.closedWithin(std::chrono::seconds(1))) << "the connection was kept open";
    EXPECT_EQ(answer.find("HTTP/1.1"), std::string::npos) << answer.substr(0, 100);
    EXPECT_EQ(answer.find("status"), std::string::npos);
}

TEST_F(TlsTest, TheProgramServesHttpsAndRefusesABadKey)
{
    const std::string out = (m_dir / "out.txt").string();
    const std::string db = (m_dir / "program.db").string();
    const ServerProgram program(
        "--db " + db + " --host 127.0.0.1 --port 0 --tls-cert " + m_cert + " --tls-key " + m_key, out);
    const int port = program.port();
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
