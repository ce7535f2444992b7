// Requests a till sends again after a lost reply: with the sale's Idempotency-Key a sale
// is posted once and a customer charged once; without it everything works as before.
#include "RawClient.h"
#include "ShopServerFixture.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

using nlohmann::json;

namespace {
// One day in milliseconds: 29 of them stay inside the thirty days a key is kept, and 29 + 7 = 36
// pass the 35 days after which it is pruned.
constexpr long long kDayMs = 24LL * 3600 * 1000;
const std::string kWater = "6901234567892";
const std::string kVip = "13900000000";
const std::string kCode = "134567890123456789";
}

// Each test starts from a restarted server that holds 100 bottles of water and the registered
// member kVip, so counts of orders, payments and keys start at zero.
class RepeatedRequestTest : public ShopServerTest {
protected:
    // The base SetUp runs first, then the connection limit is raised and the server restarted, and
    // only then are goods and the member added, so the seeding goes to the server that the tests
    // use.
    void SetUp() override
    {
        ShopServerTest::SetUp();
        // Several tills on this one machine at once: more than one address may open.
        m_http.maxConnectionsPerAddress = 64;
        // The concurrent tests below open eight connections from one address at once, which needs
        // the raised limit in force.
        restart();
        // Stock starts at 100, which is why the tests expect 98 after exactly one sale of two
        // bottles.
        addGoods(kWater, "矿泉水", "2", 100);
        // The member starts with no points: one sale leaves points() at 4 in the concurrent test.
        ASSERT_EQ(statusOf(call("pcSetAddUser", kCashier, { { "viphone", kVip } })), "200");
    }

    // GET with the given headers; the raw reply body ("" when there was no answer).
    std::string send(const std::string& path, const std::string& who, const httplib::Headers& headers,
        const std::vector<std::pair<std::string, std::string>>& query)
    {
        // Only the extra query values are URL-encoded; phone and shop_id are put in as they are.
        std::string target = "/" + path + "?phone=" + who + "&shop_id=1";
        for (const auto& [k, v] : query)
            target += "&" + k + "=" + httplib::detail::encode_query_param(v);
        auto res = rawAs(who, target, headers);
        EXPECT_TRUE(res) << target;
        return res ? res->body : std::string();
    }

    // An empty key gives no header at all, so "" stands for a request without a key; the name
    // parameter lets a test send the header under another spelling of its case.
    static httplib::Headers keyed(const std::string& key, const std::string& name = "Idempotency-Key")
    {
        if (key.empty())
            return {};
        return { { name, key } };
    }

    // A member sale of two bottles of water for 4 (4 points).
    std::string sell(const httplib::Headers& headers, const std::string& who = kCashier)
    {
        // Each sale that is really posted takes 2 bottles from stock and gives the member 4
        // points, the figures that the tests multiply by the number of sales.
        return send("pcPayOutStock", who, headers,
            { { "orderdesc", kWater + "x2" }, { "allprice", "4" }, { "viphone", kVip } });
    }
    // sell("") sends no key, so two such calls post two sales.
    std::string sell(const std::string& key, const std::string& who = kCashier) { return sell(keyed(key), who); }

    // The key is normally the sale id, and the payment is then counted under it: pay(m_sale, ...)
    // followed by paymentsOf(m_sale) gives 1.
    std::string pay(const std::string& key, const std::string& code, const std::string& who = kCashier)
    {
        return send("pcGoPay", who, keyed(key), { { "total_feel", "4" }, { "auth_code", code } });
    }

    // Only the status string is returned: in these tests "200" is paid, "202" pending, "402"
    // cancelled, declined or refunded, and "401" a sale with no payment.
    std::string query(const std::string& orderNo)
    {
        return statusOf(call("pcQueryOrder", kCashier, { { "out_trade_no", orderNo } }));
    }

    // Returns the first column of the first row; arg is bound to the one '?' only when it is not
    // empty, so a query with a placeholder needs a non-empty argument.
    long long count(const char* sql, const std::string& arg = "")
    {
        auto db = m_service->storage().db();
        auto q = db->prepare(sql);
        if (!arg.empty())
            q.bind(1, arg);
        EXPECT_TRUE(q.step()) << sql;
        return q.integer(0);
    }

    long long orders() { return count("SELECT COUNT(*) FROM orders"); }
    // The member's points come back as a string under msg.inttegral; std::stoll throws if the
    // field does not hold a number.
    long long points()
    {
        return std::stoll(
            call("pcIntegralQuery", kCashier, { { "viphone", kVip } })["msg"]["inttegral"].get<std::string>());
    }
    long long paymentsOf(const std::string& sale)
    {
        return count("SELECT COUNT(*) FROM payments WHERE sale_id = ?", sale);
    }

    // pcCancelPay of a sale as the contract has it, with the sale id as its key unless
    // another key is given ("" for none).
    json cancel(const std::string& sale, bool refund = false, const std::string& who = kCashier,
        const std::optional<std::string>& key = std::nullopt)
    {
        // Unlike send, no shop_id is added; the sale id is URL-encoded because a test passes one
        // with a slash.
        std::string t = "/pcCancelPay?phone=" + who + "&out_trade_no=" + httplib::detail::encode_query_param(sale);
        if (refund)
            t += "&refund=1";
        // With key left as nullopt the sale id is sent as the key; an explicit "" goes through
        // keyed and sends no header.
        auto res = rawAs(who, t, keyed(key.value_or(sale)));
        EXPECT_TRUE(res) << t;
        return res ? json::parse(res->body) : json();
    }

    // Parsing with exceptions off means a body that is not JSON fails the status check instead of
    // throwing; on success msg holds the order number.
    static std::string orderNoOf(const std::string& body)
    {
        const json r = json::parse(body, nullptr, false);
        EXPECT_EQ(statusOf(r), "200") << body;
        return r.value("msg", std::string());
    }

    // One id that serves both as the sale id and as the key of its sale, its payment and its
    // cancel, 32 characters and so within the 64 allowed.
    const std::string m_sale = "0123456789abcdef0123456789abcdef";
};

// A sameReply case is a replay: the second body must be byte for byte the first, and only one sale
// is posted.
TEST_F(RepeatedRequestTest, SaleIsPostedOncePerKeyAndEveryTimeWithoutOne)
{
    struct Case {
        const char* what;
        httplib::Headers first, second; // of two identical requests
        bool sameReply;
    };
    // The header name is matched whatever its case, and 64 characters is still an accepted length
    // (65 is refused in the next test but one).
    const std::vector<Case> cases = {
        { "the same key twice", keyed(m_sale), keyed(m_sale), true },
        { "the header name in another case", keyed("K_1"), keyed("K_1", "idempotency-KEY"), true },
        { "no key twice: two sales as before", {}, {}, false },
        { "two keys", keyed("sale-a"), keyed("sale-b"), false },
        { "the longest key", keyed(std::string(64, 'z')), keyed(std::string(64, 'z')), true },
        { "a one-character key", keyed("7"), keyed("7"), true },
    };
    for (const Case& c : cases) {
        // The cases share one database, so each measures stock, orders and points before it and
        // checks differences only.
        const long long stock = stockOf(kWater), before = orders(), pts = points();
        const std::string first = sell(c.first);
        ASSERT_EQ(statusOf(json::parse(first)), "200") << c.what << ": " << first;
        const std::string second = sell(c.second);
        // For example "two keys" posts 2 sales: orders +2, stock -4, points +8.
        const int sales = c.sameReply ? 1 : 2;
        EXPECT_EQ(first == second, c.sameReply) << c.what << "\n" << first << "\n" << second;
        EXPECT_EQ(statusOf(json::parse(second)), "200") << c.what << ": " << second;
        EXPECT_EQ(orders(), before + sales) << c.what;
        EXPECT_EQ(stockOf(kWater), stock - 2 * sales) << c.what;
        EXPECT_EQ(points(), pts + 4 * sales) << c.what;
    }
}

// Eight threads send the same keyed request together; however they interleave, all must get one
// identical reply and the action must happen once.
TEST_F(RepeatedRequestTest, ConcurrentRequestsWithOneKeyActOnce)
{
    struct Case {
        const char* what;
        std::function<std::string()> request;
        std::function<long long()> done; // how often it acted
    };
    // Both cases use m_sale: a key of a sale and the same key on a payment are kept apart, so each
    // acts once.
    const std::vector<Case> cases = {
        { "sale", [this] { return sell(m_sale); }, [this] { return orders(); } },
        { "payment", [this] { return pay(m_sale, kCode); }, [this] { return paymentsOf(m_sale); } },
    };
    for (const Case& c : cases) {
        constexpr int kTills = 8;
        std::vector<std::string> replies(kTills);
        std::vector<std::thread> threads;
        for (int i = 0; i < kTills; ++i)
            threads.emplace_back([&c, &replies, i] { replies[static_cast<size_t>(i)] = c.request(); });
        for (auto& t : threads)
            t.join();
        for (const std::string& r : replies)
            EXPECT_EQ(r, replies[0]) << c.what;
        EXPECT_EQ(statusOf(json::parse(replies[0])), "200") << c.what << ": " << replies[0];
        EXPECT_EQ(c.done(), 1) << c.what;
    }
    // 98 = 100 - 2 and 4 points: only the sale changes stock and points, and it was posted once.
    EXPECT_EQ(stockOf(kWater), 98);
    EXPECT_EQ(points(), 4);
}

TEST_F(RepeatedRequestTest, RefusedKeysChangeNothing)
{
    // The key is first used by kBoss, so the cashier's use of the same key below is a conflict
    // (409) and not a replay.
    ASSERT_EQ(statusOf(json::parse(sell(m_sale, kBoss))), "200");
    struct Case {
        const char* what;
        httplib::Headers headers;
        std::string status;
    };
    // A key must be at most 64 characters, ASCII without spaces or slashes, and sent once; each
    // refusal is 400.
    const std::vector<Case> cases = {
        { "another account's key", keyed(m_sale), "409" },
        { "65 characters", keyed(std::string(65, 'a')), "400" },
        { "a space inside", keyed("ab cd"), "400" },
        { "a slash", keyed("ab/cd"), "400" },
        { "not ASCII", keyed("销售1"), "400" },
        { "two keys", { { "Idempotency-Key", "a1" }, { "Idempotency-Key", "a2" } }, "400" },
    };
    for (const Case& c : cases) {
        const std::string body = send("pcPayOutStock", kCashier, c.headers,
            { { "orderdesc", kWater + "x2" }, { "allprice", "4" }, { "viphone", kVip } });
        EXPECT_EQ(statusOf(json::parse(body)), c.status) << c.what << ": " << body;
        // No refusal may carry an order_id, since none of them posted a sale.
        EXPECT_EQ(body.find("order_id"), std::string::npos) << c.what;
    }
    EXPECT_EQ(orders(), 1);
    EXPECT_EQ(stockOf(kWater), 98);
    // Only the owner's key is stored; refused requests keep none.
    EXPECT_EQ(count("SELECT COUNT(*) FROM idempotency_keys"), 1);
}

TEST_F(RepeatedRequestTest, RefusalIsNotKeptSoTheRepeatMaySucceed)
{
    // The clerk is refused (403) at first; the key must not keep that refusal.
    EXPECT_EQ(statusOf(json::parse(sell(m_sale, kClerk))), "403");
    {
        // The block hands the database lease back before the next request is sent.
        auto db = m_service->storage().db();
        accounts::set(*db, kClerk, std::nullopt, std::nullopt, 1, std::nullopt, m_now);
    }
    // After the account is changed, the same key posts a sale, so the earlier 403 was not recorded
    // as the key's answer.
    EXPECT_EQ(statusOf(json::parse(sell(m_sale, kClerk))), "200");
    EXPECT_EQ(orders(), 1);
}

TEST_F(RepeatedRequestTest, KeysAreKeptThirtyDaysAndPrunedAfterThirtyFive)
{
    const std::string first = sell(m_sale);
    // Day 29 is within the thirty days, so the same key still replays the first reply and no
    // second order is made.
    advance(29 * kDayMs);
    EXPECT_EQ(sell(m_sale), first);
    EXPECT_EQ(orders(), 1);

    // Another keyed sale after more than 35 days prunes the first key on its way.
    advance(7 * kDayMs);
    // Now 36 days after the first sale; this new keyed sale removes the older key and records its
    // own.
    ASSERT_EQ(statusOf(json::parse(sell("later-sale"))), "200");
    EXPECT_EQ(count("SELECT COUNT(*) FROM idempotency_keys WHERE key = ?", m_sale), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM idempotency_keys WHERE key = ?", "later-sale"), 1);

    // Start-up prunes as well.
    advance(36 * kDayMs);
    restart();
    EXPECT_EQ(count("SELECT COUNT(*) FROM idempotency_keys"), 0);
}

TEST_F(RepeatedRequestTest, OnePaymentPerSaleWithItsKey)
{
    // The same code twice: one payment, the same order number.
    const std::string first = pay(m_sale, kCode);
    // The order number of the first payment, which the replay must repeat.
    const std::string orderNo = orderNoOf(first);
    EXPECT_EQ(pay(m_sale, kCode), first);
    EXPECT_EQ(paymentsOf(m_sale), 1);

    // A second code while the first is pending: the first is cancelled, the second charged.
    const std::string second = orderNoOf(pay(m_sale, "134567890123450000"));
    EXPECT_NE(second, orderNo);
    EXPECT_EQ(paymentsOf(m_sale), 2);
    const json cancelled = call("pcQueryOrder", kCashier, { { "out_trade_no", orderNo } });
    EXPECT_EQ(statusOf(cancelled), "402");
    EXPECT_EQ(cancelled["msg"], "付款已撤销");
    // The sale follows its newest payment, which is pending (202) until 3000 ms pass.
    EXPECT_EQ(query(m_sale), "202");
    // The sandbox settles a payment 3000 ms after it is made, as the provider built with 3000 in a
    // later test shows.
    advance(3000);
    EXPECT_EQ(query(orderNo), "402"); // a cancelled payment never becomes paid
    EXPECT_EQ(query(second), "200");
    EXPECT_EQ(query(m_sale), "200");

    // Any code once the sale is paid: no new payment, the paid order number.
    EXPECT_EQ(orderNoOf(pay(m_sale, "134567890123451111")), second);
    EXPECT_EQ(orderNoOf(pay(m_sale, kCode)), second);
    EXPECT_EQ(paymentsOf(m_sale), 2);

    // Another account cannot use the sale's key.
    EXPECT_EQ(statusOf(json::parse(pay(m_sale, kCode, kBoss))), "409");
    EXPECT_EQ(paymentsOf(m_sale), 2);

    // Without a key every request is a payment, as before.
    EXPECT_NE(orderNoOf(pay("", kCode)), orderNoOf(pay("", kCode)));
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 4);
}

TEST_F(RepeatedRequestTest, DeclinedPaymentOfASaleGivesWayToANewCode)
{
    // The case table of a later test uses this code as one the sandbox declines; the sale then
    // reads 402.
    const std::string declined = orderNoOf(pay(m_sale, "991234567890123456"));
    EXPECT_EQ(query(m_sale), "402");
    // A declined payment does not block the sale: a new code starts a payment that is pending,
    // then paid.
    const std::string paid = orderNoOf(pay(m_sale, kCode));
    EXPECT_NE(paid, declined);
    EXPECT_EQ(query(m_sale), "202");
    advance(3000);
    EXPECT_EQ(query(m_sale), "200");
    // A sale id that never had a payment answers 401.
    EXPECT_EQ(query("a-sale-never-paid"), "401");
}

TEST_F(RepeatedRequestTest, PaymentKeepsNoWholeCodeAndPaidOnesCannotBeCancelled)
{
    const std::string orderNo = orderNoOf(pay(m_sale, kCode));
    // Only the last four digits of kCode and a 64-character hash of the code are stored.
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments WHERE code_tail = '6789' AND length(code_hash) = 64"), 1);
    // Neither the database nor its write-ahead log holds the whole code anywhere.
    for (const auto& file : std::filesystem::directory_iterator(m_dir)) {
        std::ifstream in(file.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find(kCode), std::string::npos) << file.path();
        EXPECT_EQ(bytes.find(kCode.substr(0, 14)), std::string::npos) << file.path();
    }
    auto db = m_service->storage().db();
    // A provider with the same 3000 ms settling time, called directly so that each call can be
    // dated.
    SandboxPayProvider provider(3000);
    EXPECT_EQ(provider.state(*db, orderNo, m_now + 3000), SandboxPayProvider::State::Paid);
    // Dated at settlement the cancel fails and the payment stays paid; the same cancel dated at
    // m_now, before settlement, succeeds, so a cancel is judged at the time it names.
    EXPECT_FALSE(provider.cancel(*db, orderNo, m_now + 3000));
    EXPECT_EQ(provider.state(*db, orderNo, m_now + 3000), SandboxPayProvider::State::Paid);
    EXPECT_TRUE(provider.cancel(*db, orderNo, m_now));
    EXPECT_EQ(provider.state(*db, orderNo, m_now + 3000), SandboxPayProvider::State::Cancelled);
    // A cancelled payment cannot be refunded.
    EXPECT_FALSE(provider.refund(*db, orderNo, m_now + 3000));

    // Only a paid payment is refunded, and only once.
    const std::string other = orderNoOf(pay("", kCode));
    // Dated before settlement the payment is still pending and cannot be refunded; once paid it is
    // refunded, and a second refund fails.
    EXPECT_FALSE(provider.refund(*db, other, m_now));
    EXPECT_TRUE(provider.refund(*db, other, m_now + 3000));
    EXPECT_EQ(provider.state(*db, other, m_now + 3000), SandboxPayProvider::State::Refunded);
    EXPECT_FALSE(provider.refund(*db, other, m_now + 3000));
    // Only the keyless payment was refunded, so one row has refunded = 1.
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments WHERE refunded = 1"), 1);
}

TEST_F(RepeatedRequestTest, EveryConnectionCommitsWithFullSync)
{
    if (onPostgres())
        GTEST_SKIP() << "SQLite's own setting";
    // Both settings are tried, so the check cannot pass by matching a default.
    for (SqliteSync sync : { SqliteSync::Full, SqliteSync::Normal }) {
        restart([sync](ShopOptions& o) { o.sync = sync; });
        // All leases are held together, so the loop takes m_options.connections connections at
        // once rather than the same one again and again.
        std::vector<DbPool::Lease> leases;
        for (int i = 0; i < m_options.connections; ++i)
            leases.push_back(m_service->storage().db());
        for (auto& lease : leases) {
            auto q = lease->prepare("PRAGMA synchronous");
            ASSERT_TRUE(q.step());
            // SQLite reports synchronous FULL as 2 and NORMAL as 1.
            EXPECT_EQ(q.integer(0), sync == SqliteSync::Full ? 2 : 1);
        }
    }
}

TEST_F(RepeatedRequestTest, DatabaseOfTheFirstSchemaIsUpgradedInPlace)
{
    if (onPostgres())
        GTEST_SKIP() << "PostgreSQL databases start at the third schema";
    // A keyless payment and a keyless sale are made first, so there is data that the upgrade must
    // keep.
    const std::string old = orderNoOf(pay("", kCode));
    ASSERT_EQ(statusOf(json::parse(sell(""))), "200");
    {
        auto db = m_service->storage().db();
        db->exec(withoutRefundsSql());
        // Every later table, index and column is removed and user_version set to 1, leaving a
        // database as the first schema had it.
        db->exec("DROP TABLE idempotency_keys; DROP INDEX payments_sale; ALTER TABLE payments DROP COLUMN sale_id; "
                 "ALTER TABLE payments DROP COLUMN code_hash; ALTER TABLE payments DROP COLUMN cancelled; "
                 "ALTER TABLE payments DROP COLUMN refunded; DROP TABLE cancelled_sales; "
                 "DROP TABLE sessions; DROP TABLE audit; DROP TABLE pin_failures; "
                 "DROP TABLE goods_prices; DROP TABLE goods_removed; DROP INDEX goods_version; "
                 "ALTER TABLE goods DROP COLUMN version; PRAGMA user_version = 1;");
    }
    restart();
    EXPECT_EQ(count("PRAGMA user_version"), ShopStorage::kSchemaVersion);
    advance(3000);
    // The payment made before the downgrade still settles and reads as paid after the upgrade.
    EXPECT_EQ(query(old), "200");
    const std::string first = sell(m_sale);
    EXPECT_EQ(sell(m_sale), first);
    // The keyless sale from before plus one sale under m_sale: keys work again on the upgraded
    // schema.
    EXPECT_EQ(orders(), 2);
}

TEST_F(RepeatedRequestTest, AKeyUsedAgainForAnotherRequestIsRefusedWith422)
{
    // One keyed sale and one keyed payment under the same key; each case below sends that key
    // again with some request.
    const std::string sold = sell(m_sale);
    ASSERT_EQ(statusOf(json::parse(sold)), "200") << sold;
    const std::string paid = pay(m_sale, kCode);
    ASSERT_EQ(statusOf(json::parse(paid)), "200") << paid;
    m_sessions.erase(kCashier); // a new session is no new request
    using Query = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* what;
        std::string path;
        Query query;
        // An empty first marks a different request, which must be refused with 422 and the fixed
        // message.
        std::string first; // the key's first reply, when this is the same request
    };
    const std::vector<Case> cases = {
        { "the same sale", "pcPayOutStock",
            { { "orderdesc", kWater + "x2" }, { "allprice", "4" }, { "viphone", kVip } }, sold },
        { "the same total written otherwise", "pcPayOutStock",
            { { "orderdesc", kWater + "x2" }, { "allprice", "4.00" }, { "viphone", kVip } }, sold },
        { "another quantity", "pcPayOutStock",
            { { "orderdesc", kWater + "x3" }, { "allprice", "6" }, { "viphone", kVip } }, "" },
        { "without the member", "pcPayOutStock", { { "orderdesc", kWater + "x2" }, { "allprice", "4" } }, "" },
        { "another member", "pcPayOutStock",
            { { "orderdesc", kWater + "x2" }, { "allprice", "4" }, { "viphone", "13911111111" } }, "" },
        { "the same payment", "pcGoPay", { { "total_feel", "4" }, { "auth_code", kCode } }, paid },
        { "another amount", "pcGoPay", { { "total_feel", "5" }, { "auth_code", kCode } }, "" },
        { "another amount and code", "pcGoPay", { { "total_feel", "40" }, { "auth_code", "134567890123450000" } }, "" },
    };
    for (const Case& c : cases) {
        const std::string before = snapshot();
        std::string t = "/" + c.path + "?phone=" + kCashier + "&shop_id=1";
        for (const auto& [k, v] : c.query)
            t += "&" + k + "=" + httplib::detail::encode_query_param(v);
        // The same key m_sale on every case; only the endpoint and the query vary.
        auto res = rawAs(kCashier, t, keyed(m_sale));
        ASSERT_TRUE(res) << c.what;
        if (!c.first.empty()) {
            EXPECT_EQ(res->status, 200) << c.what;
            EXPECT_EQ(res->body, c.first) << c.what;
        } else {
            EXPECT_EQ(res->status, 422) << c.what;
            EXPECT_EQ(
                json::parse(res->body), (json { { "status", "422" }, { "msg", "请求编号已用于另一笔不同的请求" } }))
                << c.what;
        }
        // The snapshot must not change in any case: neither a replay nor a 422 writes anything.
        EXPECT_EQ(snapshot(), before) << c.what;
    }
    EXPECT_EQ(orders(), 1);
    EXPECT_EQ(paymentsOf(m_sale), 1);
}

TEST_F(RepeatedRequestTest, AnEmptyKeyIsRefusedNotTakenForNone)
{
    // The bearer token of the cashier, used in the hand-written requests below.
    const std::string session = sessionOf(kCashier);
    const std::vector<std::string> targets = {
        "/pcPayOutStock?phone=" + std::string(kCashier) + "&shop_id=1&orderdesc=" + kWater + "x2&allprice=4",
        "/pcGoPay?phone=" + std::string(kCashier) + "&shop_id=1&total_feel=4&auth_code=" + kCode,
        "/pcCancelPay?phone=" + std::string(kCashier) + "&out_trade_no=" + m_sale,
    };
    for (const std::string& t : targets) {
        // A header with no value, one of spaces and a tab, and one with a lower-case name: each
        // counts as a key that is empty, not as no key.
        for (const char* header : { "Idempotency-Key:", "Idempotency-Key: \t ", "idempotency-key:" }) {
            const std::string answer = RawClient::request(
                m_port, "127.0.0.1", "GET " + t + " HTTP/1.1\r\nAuthorization: Bearer " + session + "\r\n" + header);
            // The refusal comes as HTTP 200 with status "400" in the body.
            EXPECT_EQ(httpStatusOf(answer), 200) << t << " " << header;
            const json r = json::parse(bodyOf(answer), nullptr, false);
            EXPECT_EQ(statusOf(r), "400") << t << " " << header << ": " << bodyOf(answer);
        }
    }
    // None of the refused requests left an order, a payment, a cancelled sale or a key.
    EXPECT_EQ(orders(), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cancelled_sales"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM idempotency_keys"), 0);
}

TEST_F(RepeatedRequestTest, KeysKeptBeforeRequestsWereRecordedStillAnswer)
{
    // A keyed sale and a keyed payment made before the database is taken back to schema 3.
    const std::string first = sell(m_sale);
    const std::string orderNo = orderNoOf(pay(m_sale, kCode));
    {
        // The schema before: keys without their request, no refunds, no called-off sales.
        auto db = m_service->storage().db();
        db->exec(withoutRefundsSql());
        db->exec("DROP TABLE cancelled_sales");
        db->exec("ALTER TABLE payments DROP COLUMN refunded");
        // Without request_hash a stored key no longer says which request it answered.
        db->exec("ALTER TABLE idempotency_keys DROP COLUMN request_hash");
        // What schema 3 lacked differs between PostgreSQL and SQLite, so each gets its own
        // statements.
        db->exec(onPostgres() ? "DROP INDEX pin_failures_since; ALTER TABLE login_tokens DROP COLUMN till_key; "
                                "ALTER TABLE login_tokens DROP COLUMN polled_ms"
                              : "DROP TABLE pin_failures");
        db->exec("DROP TABLE goods_prices; DROP TABLE goods_removed; DROP INDEX goods_version; "
                 "ALTER TABLE goods DROP COLUMN version");
        db->exec(onPostgres() ? "UPDATE schema_version SET version = 3" : "PRAGMA user_version = 3");
    }
    restart();
    EXPECT_EQ(count(onPostgres() ? "SELECT version FROM schema_version" : "PRAGMA user_version"),
        ShopStorage::kSchemaVersion);
    // The upgrade adds the column but cannot fill it for the old key, which stays NULL.
    EXPECT_EQ(count("SELECT COUNT(*) FROM idempotency_keys WHERE request_hash IS NULL"), 1);
    // What the old key's request was is not known: it answers as it did.
    EXPECT_EQ(sell(m_sale), first);
    // A different request (3 bottles for 6) under the old key still gets the old reply, not 422,
    // because the old key has no request to compare.
    EXPECT_EQ(send("pcPayOutStock", kCashier, keyed(m_sale),
                  { { "orderdesc", kWater + "x3" }, { "allprice", "6" }, { "viphone", kVip } }),
        first);
    EXPECT_EQ(orders(), 1);
    // A new key keeps its request.
    ASSERT_EQ(statusOf(json::parse(sell("after-the-upgrade"))), "200");
    // A key made after the upgrade records its request, so a different one under it is refused
    // with 422.
    auto res = rawAs(kCashier,
        "/pcPayOutStock?phone=" + std::string(kCashier) + "&shop_id=1&orderdesc=" + kWater + "x1&allprice=2",
        keyed("after-the-upgrade"));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 422);
    // The payment from before is refunded like a new one.
    advance(3000);
    // After 3000 ms the old payment is paid, and cancelling its sale with refund=1 refunds it.
    const json refunded = cancel(m_sale, true);
    EXPECT_EQ(refunded["data"]["state"], "refunded") << refunded.dump();
    EXPECT_EQ(refunded["data"]["out_trade_no"], orderNo);
}

TEST_F(RepeatedRequestTest, ASalesPaymentIsCalledOffBeforeCashIsTaken)
{
    struct Case {
        const char* what;
        const char* code; // the payment made for the sale, or nullptr
        // 2999 ms is just before the payment settles and 3000 ms just after.
        long long later; // ms between the payment and the cancel
        bool refund;
        std::string state; // the cancel's answer
        std::string query; // pcQueryOrder of the sale once any charge would have completed
        std::string audit; // the entry the cancel leaves
    };
    const std::vector<Case> cases = {
        { "no payment", nullptr, 0, false, "cancelled", "401", "payment cancelled" },
        { "no payment, a refund asked", nullptr, 0, true, "cancelled", "401", "payment cancelled" },
        { "a pending payment", "134567890123456789", 0, false, "cancelled", "402", "payment cancelled" },
        { "a pending payment, a refund asked", "134567890123456789", 2999, true, "cancelled", "402",
            "payment cancelled" },
        { "a declined payment", "991234567890123456", 0, false, "cancelled", "402", "payment cancelled" },
        { "a paid payment", "134567890123456789", 3000, false, "paid", "200", "" },
        { "a paid payment, refunded", "134567890123456789", 3000, true, "refunded", "402", "payment refunded" },
    };
    // Each case gets its own sale id, "sale-1", "sale-2" and so on, so no case sees another's
    // payment, key or audit.
    int n = 0;
    for (const Case& c : cases) {
        const std::string sale = "sale-" + std::to_string(++n);
        std::string orderNo;
        if (c.code)
            orderNo = orderNoOf(pay(sale, c.code));
        advance(c.later);
        const json r = cancel(sale, c.refund);
        ASSERT_EQ(statusOf(r), "200") << c.what << ": " << r.dump();
        EXPECT_EQ(r["data"]["state"], c.state) << c.what;
        // Only a paid or refunded answer names the payment and its amount of 4.
        if (c.state != "cancelled") {
            EXPECT_EQ(r["data"]["out_trade_no"], orderNo) << c.what;
            EXPECT_EQ(r["data"]["total_fee"], "4") << c.what;
        }
        // The same cancel sent again returns the same JSON.
        EXPECT_EQ(cancel(sale, c.refund), r) << c.what << ": a repeat";
        // Past 3000 ms any charge still pending would have completed, so the query shows the final
        // state.
        advance(3000);
        const json q = call("pcQueryOrder", kCashier, { { "out_trade_no", sale } });
        EXPECT_EQ(statusOf(q), c.query) << c.what << ": " << q.dump();
        if (c.state == "refunded") {
            EXPECT_EQ(q["msg"], "付款已退款");
            EXPECT_EQ(call("pcQueryOrder", kCashier, { { "out_trade_no", orderNo } }),
                (json { { "status", "402" }, { "msg", "付款已退款" } }));
        }
        // A charge sent late never reaches a customer who paid cash; a paid sale names its payment.
        const long long payments = paymentsOf(sale);
        // A charge sent after the cancel: a paid sale answers with its payment, any other is
        // refused with 409 and makes no payment.
        const std::string late = pay(sale, "134567890123450000");
        if (c.state == "paid") {
            EXPECT_EQ(orderNoOf(late), orderNo) << c.what;
        } else {
            EXPECT_EQ(json::parse(late), (json { { "status", "409" }, { "msg", "付款已撤销" } })) << c.what;
        }
        EXPECT_EQ(paymentsOf(sale), payments) << c.what;
        // One audit entry however often the till asks; the refused charge has its own.
        const std::string subject = c.state == "refunded" ? orderNo : sale;
        if (!c.audit.empty()) {
            EXPECT_EQ(
                count("SELECT COUNT(*) FROM audit WHERE action || '|' || subject = ?", c.audit + "|" + subject), 1)
                << c.what;
        }
        // Every case but the paid one refused the late charge just above, and that refusal is
        // audited once.
        EXPECT_EQ(count("SELECT COUNT(*) FROM audit WHERE action = 'payment refused' AND subject = ?", sale),
            c.state == "paid" ? 0 : 1)
            << c.what;
    }
    // Of all seven cases only "a paid payment, refunded" refunds.
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments WHERE refunded = 1"), 1);
}

TEST_F(RepeatedRequestTest, CancelsOfAnotherSaleOrAccountAreRefusedAndAudited)
{
    // The cashier's payment under m_sale stays pending throughout the cases.
    const std::string orderNo = orderNoOf(pay(m_sale, kCode));
    struct Case {
        const char* what;
        std::string who, sale;
        std::optional<std::string> key;
        const char* refund;
        json reply;
        bool audited;
    };
    // Answer given when the key of a cancel is missing or is not the sale id.
    const json badKey = { { "status", "400" }, { "msg", "请求编号与销售编号不符" } };
    const std::vector<Case> cases = {
        { "no key", kCashier, m_sale, "", nullptr, badKey, true },
        { "another sale's key", kCashier, m_sale, "another-sale", nullptr, badKey, true },
        { "a sale id that is no key", kCashier, "sale/1", "sale-1", nullptr, badKey, true },
        { "the owner, the cashier's payment", kBoss, m_sale, std::nullopt, nullptr,
            { { "status", "409" }, { "msg", "请求冲突" } }, true },
        { "a clerk", kClerk, m_sale, std::nullopt, nullptr, { { "status", "403" }, { "msg", "权限不足" } }, false },
        { "refund=yes", kCashier, m_sale, std::nullopt, "yes", { { "status", "400" }, { "msg", "参数错误: refund" } },
            false },
    };
    for (const Case& c : cases) {
        const std::string before = snapshot();
        // The count is taken before each case, so each case must add one refused-cancel entry or
        // none.
        const long long audited = count("SELECT COUNT(*) FROM audit WHERE action = 'payment cancel refused'");
        std::string t = "/pcCancelPay?phone=" + c.who + "&out_trade_no=" + httplib::detail::encode_query_param(c.sale);
        if (c.refund)
            t += std::string("&refund=") + c.refund;
        auto res = rawAs(c.who, t, keyed(c.key.value_or(c.sale)));
        ASSERT_TRUE(res) << c.what;
        EXPECT_EQ(json::parse(res->body), c.reply) << c.what;
        // No refused cancel changes anything in the database.
        EXPECT_EQ(snapshot(), before) << c.what;
        EXPECT_EQ(
            count("SELECT COUNT(*) FROM audit WHERE action = 'payment cancel refused'"), audited + (c.audited ? 1 : 0))
            << c.what;
    }
    // After all the refusals the payment is still pending, not cancelled.
    EXPECT_EQ(query(orderNo), "202");

    // A till that the owner logged into since delivers the cashier's cancel.
    const std::string boss = sessionOf(kBoss);
    // The owner's session, with phone naming the cashier and the sale id as key; the cancel
    // succeeds.
    httplib::Headers headers = bearer(boss);
    headers.emplace("Idempotency-Key", m_sale);
    auto res = raw("/pcCancelPay?phone=" + std::string(kCashier) + "&out_trade_no=" + m_sale, headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(json::parse(res->body)["data"]["state"], "cancelled") << res->body;
    advance(3000);
    // The payment, cancelled before it settled, reads 402 after 3000 ms.
    EXPECT_EQ(query(orderNo), "402");
}

TEST_F(RepeatedRequestTest, AChargeAndACancelOfOneSaleNeverInterleave)
{
    // Each round is one race; a charge slipping past a cancel shows in a few of them.
    for (int round = 0; round < 24; ++round) {
        const std::string sale = "race-" + std::to_string(round);
        constexpr int kTills = 8;
        std::vector<std::string> cancels(kTills);
        std::vector<std::thread> tills;
        for (int i = 0; i < kTills; ++i) {
            tills.emplace_back([&, i] {
                // Odd tills charge, each with its own code; even tills cancel and keep their
                // reply.
                if (i % 2)
                    pay(sale, "13456789012345678" + std::to_string(i));
                else
                    cancels[static_cast<size_t>(i)] = cancel(sale).dump();
            });
        }
        for (auto& t : tills)
            t.join();
        // Every cancel must succeed whatever the order in which the tills ran.
        for (int i = 0; i < kTills; i += 2)
            EXPECT_EQ(json::parse(cancels[static_cast<size_t>(i)])["data"]["state"], "cancelled") << cancels[i];
        // Once called off, nothing of the sale is charged: every charge before a cancel is
        // cancelled by it, every one after it refused.
        advance(3000);
        // Past settling time no payment of the sale may stand uncancelled and undeclined, and the
        // sale may not read as paid.
        EXPECT_EQ(count("SELECT COUNT(*) FROM payments WHERE sale_id = ? AND cancelled = 0 AND declined = 0", sale), 0)
            << sale;
        EXPECT_NE(query(sale), "200") << sale;
    }
}
