// Several server instances on one PostgreSQL database act as one server: a till may reach
// any of them (a load balancer in front), and the database may go away for a while.
#include "PgTestCluster.h"
#include "RawClient.h"
#include "ShopServerFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <list>
#include <string_view>
#include <thread>

using nlohmann::json;

namespace {
const std::string kWater = "6901234567892";
const std::string kBread = "6901234567908";

// A TCP relay between a server instance and PostgreSQL that breaks the connections through
// it the way a network or a restarting database server does: silently (the instance finds
// out only when it sends its next statement), or right after the database has answered a
// COMMIT, before the answer reaches the instance.
class PgRelay {
public:
    // Binds to an ephemeral loopback port (port 0 in the zeroed address) and reads back the port
    // the kernel chose. If bind, listen or getsockname fails, port() stays 0. The acceptor thread
    // starts last, once m_listenFd is set, because it uses that descriptor at once.
    explicit PgRelay(int upstreamPort)
        : m_upstream(upstreamPort)
    {
        m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(m_listenFd, 64) == 0
            && ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    // m_stopping is set before the shutdown, so accept4 then either fails or returns a late
    // connection, and either way acceptLoop returns. The acceptor is joined before m_pumps is
    // walked because only the acceptor appends to that list. Each pump sees m_stopping within its
    // 100 ms poll timeout and closes its own two sockets. The listening socket is closed last.
    ~PgRelay()
    {
        m_stopping = true;
        ::shutdown(m_listenFd, SHUT_RDWR);
        m_acceptor.join();
        for (auto& t : m_pumps)
            t.join();
        ::close(m_listenFd);
    }
    int port() const { return m_port; }
    // The connections open now are cut; the next bytes the instance sends on one get no
    // answer but the end of the connection.
    void cutOpenConnections() { ++m_cutEpoch; }
    // The next COMMIT is forwarded and answered by the database; then its connection ends.
    void cutAfterNextCommit() { m_cutCommit = true; }

private:
    // Runs on the acceptor thread and gives every accepted connection its own pump thread, kept in
    // m_pumps for the destructor to join. A failed accept4, which the destructor's shutdown
    // causes, ends the loop, and so does a stop in progress. A connection accepted during a stop
    // is closed without being relayed.
    void acceptLoop()
    {
        for (;;) {
            const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0 || m_stopping) {
                if (client >= 0)
                    ::close(client);
                return;
            }
            m_pumps.emplace_back([this, client] { pump(client); });
        }
    }

    // Relays one instance connection to PostgreSQL on loopback until either side closes, a send
    // falls short, a cut applies or the relay stops. `born` records the cut epoch at the start, so
    // cutOpenConnections reaches only connections already open. With the epoch at 0, a connection
    // born at 0 is cut by the first call, while one accepted afterwards is born at 1 and relays
    // normally. If the upstream connect fails, the loop never runs and both sockets are closed.
    void pump(int client)
    {
        const int born = m_cutEpoch;
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(m_upstream));
        bool open = ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        char buf[65536];
        while (open && !m_stopping) {
            pollfd p[2] = { { client, POLLIN, 0 }, { server, POLLIN, 0 } };
            // The 100 ms timeout lets the loop notice m_stopping even on an idle connection. A
            // timeout or a poll error just goes round the loop again.
            if (::poll(p, 2, 100) <= 0)
                continue;
            if (p[0].revents) {
                const ssize_t n = ::recv(client, buf, sizeof buf, 0);
                // The cut is checked only when the instance sends, so answers already on their way
                // from the database still pass through. The instance learns of the cut only with
                // its next statement, as with a dropped network link.
                if (n <= 0 || m_cutEpoch != born)
                    break; // cut: what the instance sent never reaches the database
                // A chunk counts as a commit when the text COMMIT appears anywhere in it as
                // received by this one recv.
                const bool commit
                    = std::string_view(buf, static_cast<size_t>(n)).find("COMMIT") != std::string_view::npos;
                // A short send counts as a failure and ends the relay.
                open = ::send(server, buf, static_cast<size_t>(n), MSG_NOSIGNAL) == n;
                // exchange(false) lets exactly one connection claim a pending cutAfterNextCommit,
                // and any other connection forwarding a COMMIT relays normally. The database's
                // answer is waited for but never read or forwarded. So the commit has happened
                // while the instance sees only the connection closing.
                if (commit && m_cutCommit.exchange(false)) {
                    pollfd answer { server, POLLIN, 0 };
                    ::poll(&answer, 1, 5000); // the database has committed when it answers
                    break;
                }
            }
            if (p[1].revents) {
                const ssize_t n = ::recv(server, buf, sizeof buf, 0);
                // A zero or negative recv means PostgreSQL closed or failed. A short send to the
                // instance also ends the relay.
                open = n > 0 && ::send(client, buf, static_cast<size_t>(n), MSG_NOSIGNAL) == n;
            }
        }
        ::close(server);
        ::close(client);
    }

    int m_upstream;
    int m_port = 0;
    int m_listenFd = -1;
    std::atomic<bool> m_stopping { false };
    // Incremented by each cutOpenConnections. Each pump compares it with the value it started
    // under.
    std::atomic<int> m_cutEpoch { 0 };
    // Set by cutAfterNextCommit and cleared by the one pump that acts on it.
    std::atomic<bool> m_cutCommit { false };
    std::thread m_acceptor;
    // A std::list keeps the stored threads in place while the acceptor appends new ones.
    std::list<std::thread> m_pumps;
};
}

class SharedDatabaseTest : public ShopServerTest {
protected:
    // Skipped outside PostgreSQL because the two instances must share one database. The
    // per-address connection limit is raised before restart() and before the second server is
    // built from the same m_http, since the tests' httplib clients all connect from loopback. The
    // second instance uses the same m_options and so the same database. It listens on a port the
    // system picks (0), which start() returns.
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

    // The second server is destroyed before the service it was built over, and both go before the
    // base fixture's own teardown.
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
        // The session comes from sessionOf(who). phone and shop_id always come first in the query,
        // followed by the caller's fields, and headers in `more` are added to the bearer header. A
        // missing response, such as a timeout after 20 s or a refused connection, yields an empty
        // string, which a non-throwing json::parse treats as an invalid document.
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(20, 0);
        httplib::Headers headers = bearer(sessionOf(who));
        headers.insert(more.begin(), more.end());
        std::vector<std::pair<std::string, std::string>> q { { "phone", who }, { "shop_id", "1" } };
        q.insert(q.end(), query.begin(), query.end());
        auto res = client.Get(target(path, q).c_str(), headers);
        return res ? res->body : std::string();
    }

    // A sale through pcPayOutStock as the cashier. The Idempotency-Key header is sent only when
    // `key` is non-empty.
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

// The pairing token is first polled with the till key on one instance, which answers waiting, and
// the PIN is then entered on the other. Polls with a different till key stay at waiting on both
// instances. The first poll with the right key collects the session, and every later poll on
// either instance reports the code as used. The collected session is stored in m_sessions so that
// on() uses it on the other instance.
TEST_F(SharedDatabaseTest, ATillPairedThroughOneInstanceIsServedByTheOther)
{
    const std::string token = "SharedPairing1";
    httplib::Client one("127.0.0.1", m_port), other("127.0.0.1", m_otherPort);
    auto poll = [&](httplib::Client& c) {
        auto res = c.Get(target("pcIsLogin", { { "token", token } }).c_str(), { { "X-Till-Key", kTillKey } });
        return res ? json::parse(res->body, nullptr, false) : json();
    };
    EXPECT_EQ(statusOf(poll(one)), "401"); // waiting
    auto pollAs = [&](httplib::Client& c, const std::string& key) {
        auto res = c.Get(target("pcIsLogin", { { "token", token } }).c_str(), { { "X-Till-Key", key } });
        return res ? json::parse(res->body, nullptr, false) : json();
    };
    const std::string stranger = "ffeeddccbbaa99887766554433221100";
    auto page
        = other.Post("/pcLogin", httplib::Params { { "token", token }, { "phone", kCashier }, { "pin", "5678" } });
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("登录成功"), std::string::npos) << page->body;
    // Someone else polling the token through either instance is told it is waiting.
    EXPECT_EQ(pollAs(other, stranger), (json { { "status", "401" }, { "msg", "等待扫码登录" } }));
    EXPECT_EQ(pollAs(one, stranger), (json { { "status", "401" }, { "msg", "等待扫码登录" } }));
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
    // A fresh client and a raw request with the revoked bearer token, so the 401 checked is the
    // HTTP status, not a JSON status field.
    httplib::Client fresh("127.0.0.1", m_port);
    auto refused = fresh.Get(
        target("pcGetAccess", { { "phone", kCashier }, { "shop_id", "1" } }).c_str(), bearer(m_sessions[kCashier]));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
}

// The same session is accepted by both instances before the revoke and refused by both after it.
// After the revoke, the other instance is asked first.
TEST_F(SharedDatabaseTest, ASessionRevokedBetweenTwoSearchesIsRefusedByEveryInstance)
{
    addGoods(kWater, "矿泉水", "2", 10);
    const std::string session = login(kCashier, "5678");
    ASSERT_FALSE(session.empty());
    auto search = [&](int port) {
        httplib::Client client("127.0.0.1", port);
        auto res = client.Get(
            target("pcBarSearch", { { "phone", kCashier }, { "shop_id", "1" }, { "bar_code", kWater } }).c_str(),
            bearer(session));
        return res ? res->status : 0;
    };
    for (int port : { m_port, m_otherPort })
        ASSERT_EQ(search(port), 200);
    ASSERT_EQ(command(std::string("session revoke ") + kCashier).exitCode, 0);
    for (int port : { m_otherPort, m_port })
        EXPECT_EQ(search(port), 401) << "port " << port;
}

TEST_F(SharedDatabaseTest, WrongPinsCountOnEveryInstance)
{
    // A guesser alternating between instances is stopped as on one: the per-address
    // limit spans them.
    int locked = 0;
    // Each try uses a fresh token registered with pcIsLogin and sends a wrong PIN for the owner's
    // phone: odd tries go to this fixture's instance, even ones to the other. With k =
    // kAccountFailures, tries 0 to k-1 are ordinary wrong PINs and try k alone gets the lockout
    // page, hence exactly one locked reply. If each instance counted on its own, each would see
    // only about half of the tries.
    for (int i = 0; i < LoginPairing::kAccountFailures + 1; ++i) {
        const std::string token = "Guess" + std::to_string(i) + "tok";
        httplib::Client c("127.0.0.1", i % 2 ? m_port : m_otherPort);
        ASSERT_TRUE(c.Get(target("pcIsLogin", { { "token", token } }).c_str(), { { "X-Till-Key", kTillKey } }));
        auto page = c.Post("/pcLogin", httplib::Params { { "token", token }, { "phone", kBoss }, { "pin", "0000" } });
        ASSERT_TRUE(page);
        if (page->body.find("PIN 错误次数过多") != std::string::npos)
            ++locked;
    }
    EXPECT_EQ(locked, 1);
}

// Each round sends one keyed sale to both instances from two threads at once. Whichever runs
// second must return the stored reply of the first instead of selling again. Ten rounds therefore
// leave 10 orders, 10 idempotency keys and stock 1000 - 10 = 990.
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

// Six threads each make 15 sales of one water and two bread for 8, and the instance alternates by
// (t + i) % 2. All 90 sales must succeed. With none lost or doubled, stock ends at 1000 - 90 = 910
// water and 1000 - 180 = 820 bread.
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

// With PostgreSQL stopped, each request kind on each instance must answer status 500 with the
// generic message. The snapshot taken before shows nothing was written. After the database is
// started again, the instances are used without being restarted. The keyed sale that failed while
// the database was down is resent to both instances and recorded once, and the cashier's entry in
// m_sessions is unchanged.
TEST_F(SharedDatabaseTest, ADatabaseThatGoesAwayGivesTheConnectionFailureAndIsUsedAgainWhenBack)
{
    addGoods(kWater, "矿泉水", "2", 10);
    const std::string session = sessionOf(kCashier);
    const std::string before = snapshot();
    PgTestCluster& cluster = PgTestCluster::shared();
    ASSERT_TRUE(cluster.stop());
    // Pairs a label for failure messages with a request made against a given port.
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

// Each burst runs twice m_options.connections concurrent keyed sales on one instance, so that
// every pooled connection gets used. `sold` then counts whatever the bursts recorded, regardless
// of each reply. After the stop and start, every connection in both pools predates the restart.
// Each following search and unkeyed sale must still succeed on both instances, and the order count
// must grow by exactly the successes.
TEST_F(SharedDatabaseTest, AfterTheDatabaseRestartsEveryRequestSucceedsOnEveryInstance)
{
    addGoods(kWater, "矿泉水", "2", 1000);
    // Every pooled connection of both instances in use once, so that all of them are
    // waiting in the pools when the database server restarts.
    auto burst = [&](int port) {
        std::vector<std::thread> tills;
        for (int t = 0; t < 2 * m_options.connections; ++t)
            tills.emplace_back([&, port, t] {
                sale(port, kWater + "x1", "2", "before-" + std::to_string(port) + "-" + std::to_string(t));
            });
        for (auto& t : tills)
            t.join();
    };
    burst(m_port);
    burst(m_otherPort);
    const long long sold = scalar("SELECT COUNT(*) FROM orders");
    PgTestCluster& cluster = PgTestCluster::shared();
    ASSERT_TRUE(cluster.stop());
    const bool started = cluster.start();
    ASSERT_TRUE(started) << cluster.error();
    int sales = 0;
    for (int i = 0; i < 2 * m_options.connections; ++i)
        for (int port : { m_port, m_otherPort }) {
            SCOPED_TRACE(std::to_string(port) + " #" + std::to_string(i));
            const json found
                = json::parse(on(port, kCashier, "pcBarSearch", { { "bar_code", kWater } }), nullptr, false);
            EXPECT_EQ(statusOf(found), "200") << found.dump();
            // This `sold` shadows the order count for one pass of the loop. The check after the
            // loop reads the outer one.
            const json sold = json::parse(sale(port, kWater + "x1", "2"), nullptr, false);
            EXPECT_EQ(statusOf(sold), "200") << sold.dump();
            sales += statusOf(sold) == "200";
        }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders"), sold + sales) << "each sale recorded once";
}

// The instance under test is a third one, built from a copy of the options whose database address
// goes through a PgRelay. The fixture's two instances still connect directly. The rewrite expects
// databasePath to contain ":<PostgreSQL port>/"; without it, find returns npos and replace throws.
// The first sale checks that the route works, and `orders` counts from there.
TEST_F(SharedDatabaseTest, ARequestWhoseConnectionBreaksRunsAgainOnANewOneUnlessItsCommitWasSent)
{
    addGoods(kWater, "矿泉水", "2", 1000);
    PgRelay relay(PgTestCluster::shared().port());
    ShopOptions options = m_options;
    const std::string at = ":" + std::to_string(PgTestCluster::shared().port()) + "/";
    options.databasePath.replace(options.databasePath.find(at), at.size(), ":" + std::to_string(relay.port()) + "/");
    ShopService service(options);
    ShopServer server(service, m_http);
    const int port = server.start("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    ASSERT_EQ(statusOf(json::parse(sale(port, kWater + "x1", "2"))), "200");
    long long orders = scalar("SELECT COUNT(*) FROM orders");

    // Lost before anything was committed: the till never learns of it.
    relay.cutOpenConnections();
    // After the cut, this search's first statement meets a closed connection. It still answers
    // 200, so the instance ran it again on a new connection. A second search must also succeed
    // before the next cut.
    const json found = json::parse(on(port, kCashier, "pcBarSearch", { { "bar_code", kWater } }), nullptr, false);
    EXPECT_EQ(statusOf(found), "200") << found.dump();
    ASSERT_EQ(statusOf(json::parse(on(port, kCashier, "pcBarSearch", { { "bar_code", kWater } }))), "200");
    relay.cutOpenConnections();
    // Every connection the instance holds predates this second cut, so the sale's statements break
    // before any COMMIT is sent. The retried sale is recorded exactly once.
    const json sold = json::parse(sale(port, kWater + "x1", "2"), nullptr, false);
    EXPECT_EQ(statusOf(sold), "200") << sold.dump();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders"), ++orders);

    // Lost after the sale's COMMIT went out: the sale may be recorded, so it is not run
    // again (the till's outbox repeats it with its Idempotency-Key when it has one).
    relay.cutAfterNextCommit();
    // The relay forwards the COMMIT, waits for PostgreSQL's answer and drops the connection. The
    // order therefore exists, but the instance answers 500 instead of running the sale again. The
    // next sale, on a new connection, succeeds.
    const json unknown = json::parse(sale(port, kWater + "x1", "2"), nullptr, false);
    EXPECT_EQ(statusOf(unknown), "500") << unknown.dump();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders"), ++orders) << "recorded once, not again";
    EXPECT_EQ(statusOf(json::parse(sale(port, kWater + "x1", "2"))), "200");
}

// pollNew registers a token with a raw request from a chosen source address and returns the JSON
// status. atOnce starts n threads that spin on `go` and releases them together, so the requests
// reach the instances as close to simultaneously as threads allow.
TEST_F(SharedDatabaseTest, TriesSentAtOnceThroughBothInstancesAreCountedOnce)
{
    auto pollNew = [&](int port, const std::string& from, const std::string& token) {
        return statusOf(json::parse(bodyOf(RawClient::request(port, from,
                                        "GET /pcIsLogin?token=" + token + " HTTP/1.1\r\nX-Till-Key: " + kTillKey)),
            nullptr, false));
    };
    auto atOnce = [](int n, const std::function<void(int)>& act) {
        std::atomic<bool> go { false };
        std::vector<std::thread> threads;
        for (int i = 0; i < n; ++i)
            threads.emplace_back([&, i] {
                while (!go)
                    std::this_thread::yield();
                act(i);
            });
        go = true;
        for (auto& t : threads)
            t.join();
    };
    // Wrong PINs of one phone from one address, half of them through each instance.
    constexpr int kTries = 16;
    std::vector<std::string> tokens;
    for (int i = 0; i < kTries; ++i) {
        tokens.push_back("AtOnce" + std::to_string(100000 + i));
        ASSERT_EQ(pollNew(i % 2 ? m_port : m_otherPort, "127.0.50." + std::to_string(1 + i / 8), tokens.back()), "401");
    }
    std::atomic<int> checked { 0 };
    // All sixteen wrong PINs for the owner come from one address at once. Across both instances
    // together, only kAccountFailures of them may be answered as incorrect; the others get a
    // different page. The 60 s timeout allows for requests that wait.
    atOnce(kTries, [&](int i) {
        const std::string page
            = bodyOf(RawClient::request(i % 2 ? m_otherPort : m_port, "127.0.0.9", "POST /pcLogin HTTP/1.1",
                "token=" + tokens[i] + "&phone=" + std::string(kBoss) + "&pin=0000", std::chrono::seconds(60)));
        checked += page.find("不正确") != std::string::npos;
    });
    EXPECT_EQ(checked.load(), LoginPairing::kAccountFailures);

    // New tokens from one address, half through each instance.
    constexpr int kPolls = 2 * LoginPairing::kTokensPerAddress;
    std::atomic<int> started { 0 };
    atOnce(kPolls, [&](int i) {
        started += pollNew(i % 2 ? m_port : m_otherPort, "127.0.0.8", "Rush" + std::to_string(100000 + i)) == "401";
    });
    EXPECT_EQ(started.load(), LoginPairing::kTokensPerAddress);
}
