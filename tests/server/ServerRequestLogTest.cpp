// The server's request log, and what callers learn of internal failures.
#include "RawClient.h"
#include "ShopServerFixture.h"

#include <mutex>
#include <regex>

class RequestLogTest : public ShopServerTest {
protected:
    void SetUp() override
    {
        m_http.log = [this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        };
        m_options.log = m_http.log;
        ShopServerTest::SetUp();
    }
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
    const size_t before = lines().size();
    struct Case {
        std::string from, head, body;
        std::string endpoint, account, http, status;
    };
    const std::vector<Case> cases {
        { "127.0.0.1", "GET /pcBarSearch?phone=13800000001&shop_id=1&bar_code=6901234567892 HTTP/1.1", "",
            "GET /pcBarSearch", "13800000001", "200", "200" },
        { "127.0.0.2", "GET /pcIsLogin?token=SeCrEtToKeN77 HTTP/1.1\r\nAuthorization: Bearer SeSsIoNsEcReT", "",
            "GET /pcIsLogin", "-", "200", "401" },
        { "127.0.0.3", "POST /pcLogin HTTP/1.1", "token=SeCrEtToKeN77&phone=13800000002&pin=5678", "POST /pcLogin",
            "13800000002", "200", "-" },
        { "127.0.0.4", "GET /noSuchThing?phone=13800000001 HTTP/1.1", "", "GET /noSuchThing", "13800000001", "404",
            "404" },
    };
    for (const Case& tc : cases)
        ASSERT_NE(httpStatusOf(RawClient::request(m_port, tc.from, tc.head, tc.body)), 0) << tc.head;
    const auto all = lines();
    ASSERT_EQ(all.size() - before, cases.size());
    const std::regex shape(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (\S+) (\S+ \S+) account=(\S+) http=(\d+) )"
                           R"(status=(\S+) (\d+)ms$)");
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string& line = all[before + i];
        SCOPED_TRACE(line);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape));
        EXPECT_EQ(m[1], cases[i].from);
        EXPECT_EQ(m[2], cases[i].endpoint);
        EXPECT_EQ(m[3], cases[i].account);
        EXPECT_EQ(m[4], cases[i].http);
        EXPECT_EQ(m[5], cases[i].status);
        for (const char* secret :
            { "bar_code", "6901234567892", "shop_id", "SeCrEtToKeN77", "SeSsIoNsEcReT", "5678", "pin", "?" })
            EXPECT_EQ(line.find(secret), std::string::npos) << secret;
    }
}

TEST_F(RequestLogTest, InternalFailuresReachTheLogButNotTheCaller)
{
    addGoods("6901234567892", "矿泉水", "2", 10);
    {
        auto db = m_service->storage().db();
        db->exec("DROP TABLE goods");
    }
    const nlohmann::json reply = call("pcBarSearch", kBoss, { { "bar_code", "6901234567892" } });
    EXPECT_EQ(statusOf(reply), "500");
    EXPECT_EQ(reply.value("msg", ""), "服务器内部错误");
    EXPECT_EQ(reply.dump().find("goods"), std::string::npos) << reply.dump();
    const auto all = lines();
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const std::string& l) {
        return l.find("internal error") != std::string::npos && l.find("goods") != std::string::npos;
    })) << "the detail is in the server's log";
}
