// Several server instances on one PostgreSQL database act as one server: a till may reach
// any of them (a load balancer in front), and the database may go away for a while.
#include "PgTestCluster.h"
#include "ShopServerFixture.h"

#include <thread>

using nlohmann::json;

namespace {
const std::string kWater = "6901234567892";
const std::string kBread = "6901234567908";
}

class SharedDatabaseTest : public ShopServerTest {
protected:
    void SetUp() override
    {
        if (!onPostgres())
            GTEST_SKIP() << "instances share a PostgreSQL database";
        ShopServerTest::SetUp();
        m_http.maxConnectionsPerAddress = 64;
        restart();
        m_otherService = std::make_unique<ShopService>(m_options);
        m_otherServer = std::make_unique<ShopServer>(*m_otherService, m_http);
        m_otherPort = m_otherServer->start("127.0.0.1", 0);
        ASSERT_GT(m_otherPort, 0);
    }

    void TearDown() override
    {
        m_otherServer.reset();
        m_otherService.reset();
        ShopServerTest::TearDown();
    }

    // GET on the instance listening on `port` with the session of `who`; the raw body.
    std::string on(int port, const std::string& who, const std::string& path,
        const std::vector<std::pair<std::string, std::string>>& query, const httplib::Headers& more = {})
    {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(20, 0);
        httplib::Headers headers = bearer(sessionOf(who));
        headers.insert(more.begin(), more.end());
        std::vector<std::pair<std::string, std::string>> q { { "phone", who }, { "shop_id", "1" } };
        q.insert(q.end(), query.begin(), query.end());
        auto res = client.Get(target(path, q).c_str(), headers);
        return res ? res->body : std::string();
    }

    std::string sale(int port, const std::string& desc, const std::string& total, const std::string& key = {})
    {
        httplib::Headers headers;
        if (!key.empty())
            headers.emplace("Idempotency-Key", key);
        return on(port, kCashier, "pcPayOutStock", { { "orderdesc", desc }, { "allprice", total } }, headers);
    }

    std::unique_ptr<ShopService> m_otherService;
    std::unique_ptr<ShopServer> m_otherServer;
    int m_otherPort = 0;
};

TEST_F(SharedDatabaseTest, ATillPairedThroughOneInstanceIsServedByTheOther)
{
    const std::string token = "SharedPairing1";
    httplib::Client one("127.0.0.1", m_port), other("127.0.0.1", m_otherPort);
    auto poll = [&](httplib::Client& c) {
        auto res = c.Get(target("pcIsLogin", { { "token", token } }).c_str());
        return res ? json::parse(res->body, nullptr, false) : json();
    };
    EXPECT_EQ(statusOf(poll(one)), "401"); // waiting
    auto page
        = other.Post("/pcLogin", httplib::Params { { "token", token }, { "phone", kCashier }, { "pin", "5678" } });
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("登录成功"), std::string::npos) << page->body;
    const json collected = poll(one);
    ASSERT_EQ(statusOf(collected), "200") << collected.dump();
    EXPECT_EQ(poll(other).value("msg", ""), "登录码已使用");
    EXPECT_EQ(poll(one).value("msg", ""), "登录码已使用");

    m_sessions[kCashier] = collected["session"].get<std::string>();
    const json access = json::parse(on(m_otherPort, kCashier, "pcGetAccess", {}));
    EXPECT_EQ(statusOf(access), "200") << access.dump();
    EXPECT_EQ(access["data"]["sell"], 1);
    // Revoked on the command line: ended on every instance at once.
    ASSERT_EQ(command(std::string("session revoke ") + kCashier).exitCode, 0);
    httplib::Client fresh("127.0.0.1", m_port);
    auto refused = fresh.Get(
        target("pcGetAccess", { { "phone", kCashier }, { "shop_id", "1" } }).c_str(), bearer(m_sessions[kCashier]));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
}

TEST_F(SharedDatabaseTest, WrongPinsCountOnEveryInstance)
{
    // A guesser alternating between instances is stopped as on one: the per-address
    // limit spans them.
    int locked = 0;
    for (int i = 0; i < LoginPairing::kAccountFailures + 1; ++i) {
        const std::string token = "Guess" + std::to_string(i) + "tok";
        httplib::Client c("127.0.0.1", i % 2 ? m_port : m_otherPort);
        ASSERT_TRUE(c.Get(target("pcIsLogin", { { "token", token } }).c_str()));
        auto page = c.Post("/pcLogin", httplib::Params { { "token", token }, { "phone", kBoss }, { "pin", "0000" } });
        ASSERT_TRUE(page);
        if (page->body.find("PIN 错误次数过多") != std::string::npos)
            ++locked;
    }
    EXPECT_EQ(locked, 1);
}

TEST_F(SharedDatabaseTest, ARetriedSaleReachingBothInstancesAtOnceIsRecordedOnce)
{
    addGoods(kWater, "矿泉水", "2", 1000);
    constexpr int kSales = 10;
    for (int n = 0; n < kSales; ++n) {
        const std::string key = "shared-sale-" + std::to_string(n);
        std::string a, b;
        std::thread first([&] { a = sale(m_port, kWater + "x1", "2", key); });
        std::thread second([&] { b = sale(m_otherPort, kWater + "x1", "2", key); });
        first.join();
        second.join();
        EXPECT_EQ(statusOf(json::parse(a, nullptr, false)), "200") << a;
        EXPECT_EQ(a, b) << "both instances give the one stored reply";
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders"), kSales);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM idempotency_keys"), kSales);
    EXPECT_EQ(stockOf(kWater), 1000 - kSales);
}

TEST_F(SharedDatabaseTest, TillsSellingTheSameGoodsThroughBothInstancesLoseNoStock)
{
    addGoods(kWater, "矿泉水", "2", 1000);
    addGoods(kBread, "面包", "3", 1000);
    constexpr int kTills = 6, kEach = 15;
    std::atomic<int> recorded { 0 };
    std::vector<std::thread> tills;
    for (int t = 0; t < kTills; ++t)
        tills.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // The lines in both orders: the rows are still taken one way round.
                const std::string desc = t % 2 ? kWater + "x1*" + kBread + "x2" : kBread + "x2*" + kWater + "x1";
                const std::string reply = sale((t + i) % 2 ? m_port : m_otherPort, desc, "8");
                if (statusOf(json::parse(reply, nullptr, false)) == "200")
                    ++recorded;
            }
        });
    for (auto& t : tills)
        t.join();
    EXPECT_EQ(recorded.load(), kTills * kEach);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders"), kTills * kEach);
    EXPECT_EQ(stockOf(kWater), 1000 - kTills * kEach);
    EXPECT_EQ(stockOf(kBread), 1000 - 2 * kTills * kEach);
}

TEST_F(SharedDatabaseTest, ADatabaseThatGoesAwayGivesTheConnectionFailureAndIsUsedAgainWhenBack)
{
    addGoods(kWater, "矿泉水", "2", 10);
    const std::string session = sessionOf(kCashier);
    const std::string before = snapshot();
    PgTestCluster& cluster = PgTestCluster::shared();
    ASSERT_TRUE(cluster.stop());
    struct Case {
        const char* what;
        std::function<std::string(int port)> request;
    };
    const std::vector<Case> cases = {
        { "a look-up",
            [&](int port) {
                return on(port, kCashier, "pcBarSearch", { { "bar_code", kWater } });
            } },
        { "a sale", [&](int port) { return sale(port, kWater + "x1", "2", "while-down"); } },
    };
    for (const Case& c : cases)
        for (int port : { m_port, m_otherPort }) {
            const json reply = json::parse(c.request(port), nullptr, false);
            EXPECT_EQ(statusOf(reply), "500") << c.what << ": " << reply.dump();
            EXPECT_EQ(reply.value("msg", ""), "服务器内部错误") << c.what;
        }
    const bool started = cluster.start();
    ASSERT_TRUE(started) << cluster.error();
    EXPECT_EQ(snapshot(), before) << "nothing of the failed requests was written";
    for (int port : { m_port, m_otherPort }) {
        const json found = json::parse(on(port, kCashier, "pcBarSearch", { { "bar_code", kWater } }), nullptr, false);
        EXPECT_EQ(statusOf(found), "200") << found.dump();
    }
    // The till's outbox sends the sale again: recorded once.
    EXPECT_EQ(statusOf(json::parse(sale(m_otherPort, kWater + "x1", "2", "while-down"))), "200");
    EXPECT_EQ(statusOf(json::parse(sale(m_port, kWater + "x1", "2", "while-down"))), "200");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders"), 1);
    EXPECT_EQ(m_sessions[kCashier], session);
}
