// The server's request log, and what callers learn of internal failures.
#include "RawClient.h"
#include "ShopServerFixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// Collects every line the server's request log writes, so the tests can look for the line of each
// request.
class RequestLogTest : public ShopServerTest {
protected:
    void SetUp() override
    {
        // Set before the base SetUp, so the sink is in place for the first request.
        m_http.log = [this](const std::string& line) {
            // Requests are answered on the server's threads, so lines may arrive at once; the
            // mutex guards the vector.
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        };
        ShopServerTest::SetUp();
    }
    // Returns a copy taken under the lock, so callers can read it while more lines are added.
    std::vector<std::string> lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

TEST_F(RequestLogTest, OneLinePerRequestWithoutQueryPinsTokensOrSecrets)
{
    addGoods("6901234567892", "矿泉水", "2", 10);
    const std::string session = sessionOf(kBoss);
    ASSERT_GE(session.size(), 16u);
    // Lines written so far, such as those of sessionOf, are skipped by starting from this index.
    const size_t before = lines().size();
    struct Case {
        std::string from, head, body;
        std::string endpoint, account, http, status;
    };
    // Each case comes from its own address, so its line can be found by address and endpoint.
    const std::vector<Case> cases {
        { "127.0.0.1",
            "GET /pcBarSearch?phone=13800000001&shop_id=1&bar_code=6901234567892 HTTP/1.1\r\nAuthorization: Bearer "
                + session,
            "", "GET /pcBarSearch", "13800000001", "200", "200" },
        { "127.0.0.2", "GET /pcIsLogin?token=SeCrEtToKeN77 HTTP/1.1\r\nAuthorization: Bearer SeSsIoNsEcReT", "",
            "GET /pcIsLogin", "-", "200", "401" },
        { "127.0.0.3", "POST /pcLogin HTTP/1.1", "token=SeCrEtToKeN77&phone=13800000002&pin=5678", "POST /pcLogin",
            "13800000002", "200", "-" },
        { "127.0.0.4", "GET /noSuchThing?phone=13800000001 HTTP/1.1", "", "GET /noSuchThing", "13800000001", "404",
            "404" },
    };
    // Each answer's line is written once the answer is out, before its connection closes.
    for (const Case& tc : cases)
        ASSERT_NE(httpStatusOf(RawClient::request(m_port, tc.from, tc.head, tc.body)), 0) << tc.head;
    const auto all = lines();
    // A line is an ISO UTC timestamp with milliseconds, the address, method and path, account,
    // HTTP status, body status and duration in ms.
    const std::regex shape(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (\S+) (\S+ \S+) account=(\S+) http=(\d+) )"
                           R"(status=(\S+) (\d+)ms$)");
    // Exactly one line per request. (A connection of the fixture's own client that times
    // out meanwhile may add a line of its own on a loaded machine: it is not counted.)
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.head);
        std::vector<std::string> mine;
        std::smatch m;
        for (size_t i = before; i < all.size(); ++i)
            if (std::regex_match(all[i], m, shape) && m[1] == tc.from && m[2] == tc.endpoint)
                mine.push_back(all[i]);
        ASSERT_EQ(mine.size(), 1u);
        const std::string& line = mine.front();
        SCOPED_TRACE(line);
        ASSERT_TRUE(std::regex_match(line, m, shape));
        EXPECT_EQ(m[3], tc.account);
        EXPECT_EQ(m[4], tc.http);
        EXPECT_EQ(m[5], tc.status);
    }
    // No line may hold any query key or value, the token, session or PIN, or even a '?', so no
    // query string reaches the log.
    for (size_t i = before; i < all.size(); ++i)
        for (const char* secret : { "bar_code", "6901234567892", "shop_id", "SeCrEtToKeN77", "SeSsIoNsEcReT", "5678",
                 "pin", "?", session.c_str() })
            EXPECT_EQ(all[i].find(secret), std::string::npos) << secret << " in " << all[i];
}

TEST_F(RequestLogTest, InternalFailuresReachTheLogButNotTheCaller)
{
    addGoods("6901234567892", "矿泉水", "2", 10);
    {
        auto db = m_service->storage().db();
        // With the table gone, the lookup fails inside the server.
        db->exec("DROP TABLE goods");
    }
    const nlohmann::json reply = call("pcBarSearch", kBoss, { { "bar_code", "6901234567892" } });
    EXPECT_EQ(statusOf(reply), "500");
    EXPECT_EQ(reply.value("msg", ""), "服务器内部错误");
    // The caller gets only the general message; the table's name must not appear in the reply.
    EXPECT_EQ(reply.dump().find("goods"), std::string::npos) << reply.dump();
    std::lock_guard lock(m_logMutex); // the service's own log
    EXPECT_TRUE(std::any_of(m_log.begin(), m_log.end(), [](const std::string& l) {
        return l.find("internal error") != std::string::npos && l.find("goods") != std::string::npos;
    })) << "the detail is in the server's log";
}

TEST(RequestLogProgramTest, TheProgramAppendsItsLogAndTakesItsLimitsFromOptions)
{
    namespace fs = std::filesystem;
    // A directory named after the process id keeps runs in parallel apart; RemoveDir deletes it on
    // every exit, a failed assertion included.
    const fs::path dir = fs::temp_directory_path() / ("tallyo-log-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string log = (dir / "requests.log").string();
    const std::string out = (dir / "out.txt").string();
    struct RemoveDir {
        fs::path dir;
        ~RemoveDir()
        {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } removeDir { dir };
    // One connection per address, and an idle time of 600000 ms so that the held connection is not
    // closed during the test.
    const ServerProgram program("--db " + (dir / "shop.db").string() + " --host 127.0.0.1 --port 0 --log " + log
            + " --max-connections-per-address 1 --idle-timeout-ms 600000",
        out);
    const int port = program.port();
    ASSERT_GT(port, 0);
    // One connection per address: while one is open (answered, and kept alive for the
    // next request), a second one from the same machine is refused at once.
    RawClient held(port, "127.0.0.5");
    ASSERT_TRUE(held.send("GET /pcNotice HTTP/1.1\r\nHost: x\r\n\r\n"));
    const std::string first = held.readAnswer(kAnswerWait);
    ASSERT_EQ(httpStatusOf(first), 200) << first;
    ASSERT_EQ(first.find("Connection: close"), std::string::npos) << first;
    EXPECT_EQ(httpStatusOf(RawClient::request(port, "127.0.0.5", "GET /pcNotice HTTP/1.1")), 503);
    EXPECT_EQ(httpStatusOf(RawClient::request(port, "127.0.0.6", "GET /pcNotice?phone=13800000009 HTTP/1.1")), 200);
    std::string text;
    // The log file is written by the other process, so it is read again until the line appears.
    EXPECT_TRUE(eventually([&] {
        std::ifstream in(log);
        text.assign(std::istreambuf_iterator<char>(in), {});
        return text.find(" 127.0.0.6 GET /pcNotice account=13800000009 http=200 status=200 ") != std::string::npos;
    })) << text;
}

TEST_F(RequestLogTest, RequestsRefusedBeforeRoutingNameTheirConnectionsAddress)
{
    struct Case {
        std::string from, bytes, http;
    };
    // A target of 9000 or 100000 characters is refused with 414; a line that is not a request and
    // an unknown HTTP version with 400.
    const std::vector<Case> cases {
        { "127.0.0.7", "GET /pcNotice?x=" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", "414" },
        { "127.0.0.8", "GET /pcNotice?x=" + std::string(100000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", "414" },
        { "127.0.0.9", "GARBAGE\r\n\r\n", "400" },
        { "127.0.0.10", "GET /pcNotice HTTP/9.9\r\nHost: x\r\n\r\n", "400" },
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.from);
        RawClient c(m_port, tc.from);
        ASSERT_TRUE(c.send(tc.bytes));
        // readAll reads until the server closes the connection.
        ASSERT_EQ(httpStatusOf(c.readAll(kAnswerWait)), std::stoi(tc.http));
        // Neither method nor path of a request that could not be read is believed.
        const std::string expected = " " + tc.from + " - - account=- http=" + tc.http + " status=" + tc.http + " ";
        EXPECT_TRUE(eventually([&] {
            const auto all = lines();
            return std::any_of(all.begin(), all.end(),
                [&](const std::string& line) { return line.find(expected) != std::string::npos; });
        })) << expected
            << " not in the log";
    }
}
