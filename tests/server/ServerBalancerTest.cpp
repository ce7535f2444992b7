// Instances behind a load balancer: every request arrives from the balancer's address, and
// the balancer names the till in X-Forwarded-For. Only a balancer the server trusts is
// believed; the limits and the log then count each till by its own address.
#include "RawClient.h"
#include "ShopServerFixture.h"

#include <algorithm>
#include <fstream>
#include <mutex>

namespace {
const std::string kBalancer = "127.0.0.5";
const std::string kStranger = "127.0.0.9";

// Returns the request line plus an optional header, with no trailing line break, as
// RawClient::request expects; forwardedFor may itself contain CRLF to add a second X-Forwarded-For
// line.
std::string forwarded(const std::string& target, const std::string& forwardedFor)
{
    std::string head = "GET " + target + " HTTP/1.1";
    if (!forwardedFor.empty())
        head += "\r\nX-Forwarded-For: " + forwardedFor;
    return head;
}
}

class BalancerTest : public ShopServerTest {
protected:
    void SetUp() override
    {
        // Set before the base SetUp so the server starts with them; the mapped IPv6 entry is what
        // lets the chain case trust 127.0.0.6.
        m_http.trustedProxies = { kBalancer, "::ffff:127.0.0.6" };
        // The server may call the log from its own threads, so m_lines is only touched under
        // m_mutex.
        m_http.log = [this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        };
        ShopServerTest::SetUp();
    }

    // The address the request log names for one request of `from` with the header.
    std::string loggedAddress(const std::string& from, const std::string& forwardedFor)
    {
        // Only lines added after this point are searched, so earlier requests' lines cannot match.
        size_t before = 0;
        {
            std::lock_guard lock(m_mutex);
            before = m_lines.size();
        }
        const std::string answer = RawClient::request(m_port, from, forwarded("/pcNotice", forwardedFor));
        EXPECT_EQ(httpStatusOf(answer), 200) << answer;
        std::lock_guard lock(m_mutex);
        for (size_t i = before; i < m_lines.size(); ++i) {
            const std::string& line = m_lines[i];
            const auto at = line.find(" GET /pcNotice ");
            const auto start = line.find(' ');
            if (at != std::string::npos && start < at)
                return line.substr(start + 1, at - start - 1);
        }
        return "(no log line)";
    }

    // The envelope status of pcIsLogin for a new token, sent by `from` for `forwardedFor`.
    std::string newToken(const std::string& from, const std::string& forwardedFor, int n)
    {
        const std::string answer = RawClient::request(
            m_port, from, forwarded("/pcIsLogin?token=Balanced" + std::to_string(n), forwardedFor));
        // The body is parsed without exceptions, so a missing or broken answer gives a discarded
        // value rather than a crash.
        return statusOf(nlohmann::json::parse(bodyOf(answer), nullptr, false));
    }

    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

TEST_F(BalancerTest, TheClientIsTheRightMostAddressNotWrittenByATrustedBalancer)
{
    struct Case {
        const char* name;
        std::string from, forwardedFor, counted;
    };
    const std::vector<Case> cases {
        { "a till through the balancer", kBalancer, "10.0.0.7", "10.0.0.7" },
        { "what the till wrote itself is not believed", kBalancer, "10.0.0.2, 10.0.0.7", "10.0.0.7" },
        { "two headers are one list", kBalancer, "10.0.0.2\r\nX-Forwarded-For: 10.0.0.7", "10.0.0.7" },
        { "a chain of trusted balancers", kBalancer, "10.0.0.7, 127.0.0.6", "10.0.0.7" },
        { "IPv6 and mapped addresses", kBalancer, "10.0.0.2, ::FFFF:10.0.0.7", "10.0.0.7" },
        { "IPv6", kBalancer, "2001:DB8::7", "2001:db8::7" },
        { "no header: the balancer itself", kBalancer, "", kBalancer },
        { "a malformed hop ends the list", kBalancer, "10.0.0.7, 10.0.0.8:4711", kBalancer },
        { "junk", kBalancer, "<script>", kBalancer },
        { "a stranger's header is ignored", kStranger, "10.0.0.7", kStranger },
    };
    for (const Case& tc : cases)
        EXPECT_EQ(loggedAddress(tc.from, tc.forwardedFor), tc.counted) << tc.name;
}

TEST_F(BalancerTest, LoginLimitsCountEachTillBehindTheBalancer)
{
    // Each call uses a new token; one till's 30 are accepted with 401, waiting for the phone, and
    // its 31st gets 429.
    int n = 0;
    // One till starting token after token is limited, as it is without a balancer ...
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(newToken(kBalancer, "10.0.0.1", ++n), "401") << i; // waiting for the phone
    EXPECT_EQ(newToken(kBalancer, "10.0.0.1", ++n), "429");
    // ... while the other tills behind the same balancer log in as usual.
    EXPECT_EQ(newToken(kBalancer, "10.0.0.2", ++n), "401");
    // A stranger cannot escape its own limit by naming other addresses.
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(newToken(kStranger, "10.0.1." + std::to_string(i), ++n), "401") << i;
    EXPECT_EQ(newToken(kStranger, "10.0.2.1", ++n), "429");

    // Wrong PINs on the pairing page lock the guessing till's address, not the balancer's.
    const std::string token = "GuessedToken1";
    // (The guessing till shows each code it tries, polling through the balancer.)
    auto show = [&](const std::string& token, const std::string& till) {
        ASSERT_EQ(httpStatusOf(RawClient::request(
                      m_port, kBalancer, forwarded("/pcIsLogin?token=" + token, till) + "\r\nX-Till-Key: " + kTillKey)),
            200);
    };
    for (int i = 0; i < LoginPairing::kAccountFailures; ++i) {
        show("Guess" + std::to_string(i) + "x", "10.0.0.66");
        const std::string page = RawClient::request(m_port, kBalancer,
            "POST /pcLogin HTTP/1.1\r\nX-Forwarded-For: 10.0.0.66\r\nContent-Type: application/x-www-form-urlencoded",
            "token=Guess" + std::to_string(i) + "x&phone=" + std::string(kCashier) + "&pin=0000");
        ASSERT_EQ(httpStatusOf(page), 200);
    }
    show(token, "10.0.0.66");
    // The right PIN from the same till now gets the lockout message.
    const std::string lockedOut = RawClient::request(m_port, kBalancer,
        "POST /pcLogin HTTP/1.1\r\nX-Forwarded-For: 10.0.0.66\r\nContent-Type: application/x-www-form-urlencoded",
        "token=" + token + "&phone=" + std::string(kCashier) + "&pin=" + pinOf(kCashier));
    EXPECT_NE(bodyOf(lockedOut).find("PIN 错误次数过多"), std::string::npos) << bodyOf(lockedOut);
    show("ColleagueToken1", "10.0.0.67");
    const std::string colleague = RawClient::request(m_port, kBalancer,
        "POST /pcLogin HTTP/1.1\r\nX-Forwarded-For: 10.0.0.67\r\nContent-Type: application/x-www-form-urlencoded",
        "token=ColleagueToken1&phone=" + std::string(kCashier) + "&pin=" + pinOf(kCashier));
    EXPECT_NE(bodyOf(colleague).find("登录成功"), std::string::npos) << bodyOf(colleague);
}

TEST_F(BalancerTest, TheBalancerMayHoldMoreConnectionsThanOneTill)
{
    // With at most two connections per address, the trusted balancer's four are all admitted,
    // while the stranger gets only two.
    m_http.maxConnectionsPerAddress = 2;
    // Not closed for their idleness while the test runs: no place frees on its own.
    m_http.idleTimeoutMs = 10 * 60 * 1000;
    restart();
    std::vector<std::unique_ptr<RawClient>> held;
    for (const std::string& from : { kBalancer, kStranger })
        for (int i = 0; i < 4; ++i)
            held.push_back(std::make_unique<RawClient>(m_port, from));
    // Waits until the server has admitted or refused all eight connections.
    ASSERT_TRUE(eventually([&] { return m_admitted + m_refused == 8; }));
    EXPECT_EQ(m_admitted, 6) << "all four of the balancer's, two of the stranger's";
    EXPECT_EQ(httpStatusOf(RawClient::request(m_port, kBalancer, "GET /pcNotice HTTP/1.1")), 200);
    // While the stranger's two places are held, its new request gets 503; the balancer's goes
    // through.
    EXPECT_EQ(httpStatusOf(RawClient::request(m_port, kStranger, "GET /pcNotice HTTP/1.1")), 503);
}

TEST(BalancerOptions, OnlyIpAddressesAreTrusted)
{
    // Mapped IPv4 becomes plain IPv4 and IPv6 is lowercased and shortened; anything that is not a
    // bare address, such as a host name, a range, octet 256, a leading space or empty text, gives
    // "".
    EXPECT_EQ(ShopServer::canonicalAddress("::ffff:192.168.1.5"), "192.168.1.5");
    EXPECT_EQ(ShopServer::canonicalAddress("2001:0DB8:0:0::1"), "2001:db8::1");
    for (const char* bad : { "", "shop.local", "10.0.0.1/24", "10.0.0.256", " 10.0.0.1" })
        EXPECT_EQ(ShopServer::canonicalAddress(bad), "") << bad;
}

TEST_F(BalancerTest, TheProgramTakesItsBalancersFromTheCommandLine)
{
    // A host name in the --trusted-proxy list makes the program exit with 1 and name the bad
    // entry.
    const CommandOutcome bad = command("--host 127.0.0.1 --port 0 --trusted-proxy 127.0.0.5,shop.local");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.output.find("--trusted-proxy needs IP addresses, not \"shop.local\""), std::string::npos)
        << bad.output;

    // The fixture's server and service are released before the program is started on the same
    // database.
    m_server.reset();
    m_service.reset();
    const std::string log = (m_dir / "requests.log").string();
    const ServerProgram program("--db " + m_options.databasePath + " --host 127.0.0.1 --port 0 --log " + log
            + " --trusted-proxy 127.0.0.4,127.0.0.5",
        (m_dir / "out.txt").string());
    ASSERT_GT(program.port(), 0);
    ASSERT_EQ(httpStatusOf(RawClient::request(program.port(), kBalancer, forwarded("/pcNotice", "10.0.0.7"))), 200);
    std::string text;
    // The log file is polled until the line appears, with the till's forwarded address in it.
    EXPECT_TRUE(eventually([&] {
        std::ifstream in(log);
        text.assign(std::istreambuf_iterator<char>(in), {});
        return text.find(" 10.0.0.7 GET /pcNotice ") != std::string::npos;
    })) << text;
}

TEST_F(BalancerTest, RefusalsNameTheTillOnlyWhenTheHeadersWereRead)
{
    struct Case {
        const char* name;
        std::string bytes, logged;
    };
    // A request refused before its headers are read (bad request line, 414) logs the balancer with
    // "-" for method and path; once the headers are parsed, as with a GET that carries a body, the
    // forwarded till is named.
    const std::vector<Case> cases {
        { "not HTTP", "GARBAGE\r\nX-Forwarded-For: 10.0.0.7\r\n\r\n", " " + kBalancer + " - - account=- http=400 " },
        { "a request line too long",
            "GET /pcNotice?x=" + std::string(9000, 'a') + " HTTP/1.1\r\nX-Forwarded-For: 10.0.0.7\r\n\r\n",
            " " + kBalancer + " - - account=- http=414 " },
        { "a GET with a body", "GET /pcNotice HTTP/1.1\r\nX-Forwarded-For: 10.0.0.7\r\nContent-Length: 5\r\n\r\nabcde",
            " 10.0.0.7 GET /pcNotice account=- http=400 " },
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        RawClient c(m_port, kBalancer);
        ASSERT_TRUE(c.send(tc.bytes));
        // Any status at all shows an answer came before the log is searched.
        ASSERT_NE(httpStatusOf(c.readAll(kAnswerWait)), 0);
        // The line is written once the answer is out.
        EXPECT_TRUE(eventually([&] {
            std::lock_guard lock(m_mutex);
            return std::any_of(m_lines.begin(), m_lines.end(),
                [&](const std::string& line) { return line.find(tc.logged) != std::string::npos; });
        })) << tc.logged
            << " not in the log";
    }
}
