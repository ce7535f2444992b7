// The journal of sales, reprints and refunds: a refund returns at most what was sold,
// however many tills and server instances ask at once, puts stock and points back and
// counts out of the statistics; reprints come from what was stored at the sale; a till
// without an admin session refunds with the owner's PIN, counted like a login's.
#include "ShopServerFixture.h"

#include <thread>

using nlohmann::json;

namespace {
const std::string kWater = "6901234567892"; // 2, members 1.8
const std::string kBread = "6901234567893"; // 5
const std::string kVip = "13900000000";
const std::string kDay = "2026-05-20"; // the fixture's clock
}

// Fixture for the journal tests: it raises the per-address connection limit, restarts the server,
// stocks two goods and registers one member, then gives helpers that send sales, refunds,
// approvals and WeChat charges as a chosen account and read results back from the database.
class JournalTest : public ShopServerTest {
protected:
    // Order matters here: restart() comes after the limit is raised, so the server the tests talk
    // to runs with it, and the goods and member are added after the restart so they exist on that
    // server.
    void SetUp() override
    {
        ShopServerTest::SetUp();
        // Several tills on this one machine at once.
        m_http.maxConnectionsPerAddress = 64;
        restart();
        // Water starts at 100 pieces and bread at 50; stock checks below such as 100 - 3 or 49
        // count from these.
        addGoods(kWater, "矿泉水", "2", 100, "1.8");
        addGoods(kBread, "面包", "5", 50);
        // The member has to exist before any sale names it, or the points checks would find no row
        // to read.
        ASSERT_EQ(statusOf(call("pcSetAddUser", kCashier, { { "viphone", kVip } })), "200");
    }

    // GET as `who` with an Idempotency-Key (none when empty) on the server at `port`
    // (this test's when 0); the body parsed.
    json keyed(const std::string& who, const std::string& path, const std::string& key,
        const std::vector<std::pair<std::string, std::string>>& query, int port = 0)
    {
        // phone and shop_id come first and the caller's pairs are appended, so every request names
        // the acting account and shop 1.
        std::vector<std::pair<std::string, std::string>> q { { "phone", who }, { "shop_id", "1" } };
        q.insert(q.end(), query.begin(), query.end());
        // Each request carries the bearer token of the acting account's own session.
        httplib::Headers headers = bearer(sessionOf(who));
        if (!key.empty())
            headers.emplace("Idempotency-Key", key);
        // A fresh client per call, so concurrent threads never share one connection; port 0 falls
        // back to m_port.
        httplib::Client client("127.0.0.1", port ? port : m_port);
        // A 60 second read timeout keeps slow replies under contention from turning into failed
        // requests.
        client.set_read_timeout(60, 0);
        auto res = client.Get(target(path, q).c_str(), headers);
        EXPECT_TRUE(res) << path;
        // Parsing is done without exceptions, and a request with no reply yields an empty json, so
        // the checks that follow fail instead of the test throwing.
        return res ? json::parse(res->body, nullptr, false) : json();
    }

    // A sale; its number.
    std::string sell(
        const std::string& desc, const std::string& total, const std::string& vip = {}, const std::string& key = {})
    {
        // orderdesc lists bar code x quantity items joined by '*', in the order that gives each
        // item its line number; allprice is the total in whole currency units, e.g. "16" for 3
        // waters and 2 breads.
        std::vector<std::pair<std::string, std::string>> q { { "orderdesc", desc }, { "allprice", total } };
        if (!vip.empty())
            q.push_back({ "viphone", vip });
        const json r = keyed(kCashier, "pcPayOutStock", key, q);
        EXPECT_EQ(statusOf(r), "200") << r.dump();
        // The order_id is returned as decimal text; when the reply has no data this gives an empty
        // number, so the steps that use it fail visibly.
        return r.contains("data") ? std::to_string(r["data"]["order_id"].get<long long>()) : std::string();
    }

    json refund(const std::string& who, const std::string& number, const std::string& lines, const std::string& key,
        const std::string& grant = {}, int port = 0)
    {
        std::vector<std::pair<std::string, std::string>> q { { "number", number }, { "lines", lines } };
        if (!grant.empty())
            q.push_back({ "grant", grant });
        return keyed(who, "pcSaleRefund", key, q, port);
    }

    // Sent as the cashier, naming the owner's phone and PIN; on success the reply's data carries a
    // grant for that one sale.
    json approve(const std::string& number, const std::string& owner, const std::string& pin)
    {
        return call(
            "pcRefundApprove", kCashier, { { "number", number }, { "owner_phone", owner }, { "owner_pin", pin } });
    }

    // Money is stored in ten-thousandths, so one water at 2 gives back 20000; COALESCE makes a
    // sale with no refund read 0 rather than null.
    long long refunded(const std::string& number)
    {
        return scalar("SELECT COALESCE(SUM(amount), 0) FROM refunds WHERE order_id = ?", number);
    }
    long long points() { return scalar("SELECT points FROM members WHERE phone = ?", kVip); }

    // A WeChat charge of 6 for the sale `key`, paid once the sandbox's delay has passed.
    void chargeWeChat(const std::string& key)
    {
        // total_feel 6 equals the three waters at 2 that every test using this helper then sells
        // under the same key.
        const json r
            = keyed(kCashier, "pcGoPay", key, { { "total_feel", "6" }, { "auth_code", "134567890123456789" } });
        ASSERT_EQ(statusOf(r), "200") << r.dump();
        // 3000 ms on the fixture's clock is taken as longer than the sandbox's delay before it
        // reports the charge paid.
        advance(3000);
    }

    // The till gives the sale's WeChat payment back ("pcCancelPay", the sale id its key).
    json giveChargeBack(const std::string& key)
    {
        // The same key is sent as the idempotency key and as out_trade_no, so the give-back names
        // the charge made by chargeWeChat.
        return keyed(kCashier, "pcCancelPay", key, { { "out_trade_no", key }, { "refund", "1" } });
    }

    std::string paymentOf(const std::string& number)
    {
        // Read as the owner; an absent payment field reads as an empty string.
        return call("pcSaleDetail", kBoss, { { "number", number } })["data"].value("payment", "");
    }
};

TEST_F(JournalTest, ARefundReturnsAtMostWhatWasSoldAndNothingWhenItAsksMore)
{
    // One refund request and the status its reply must carry.
    struct Step {
        std::string lines;
        std::string status;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        long long waterBack, breadBack; // pieces back in stock
        long long money; // ten-thousandths given back
        const char* state; // of the sale in the journal afterwards
    };
    // The whole sale: all 3 waters and both breads, worth 3 x 2 + 2 x 5 = 16.
    const std::string all = R"([{"line":1,"quantity":3},{"line":2,"quantity":2}])";
    // States: 全部退货 is fully returned, 部分退货 partly returned, 已售 sold. Money traces: one bread is 5,
    // so 50000; two waters are 4, so 40000; a refused step changes nothing.
    const std::vector<Case> cases {
        { "whole", { { all, "200" } }, 3, 2, 160000, "全部退货" },
        { "partial", { { R"([{"line":2,"quantity":1}])", "200" } }, 0, 1, 50000, "部分退货" },
        { "partial, then the rest",
            { { R"([{"line":1,"quantity":1}])", "200" },
                { R"([{"line":1,"quantity":2},{"line":2,"quantity":2}])", "200" } },
            3, 2, 160000, "全部退货" },
        { "twice the whole", { { all, "200" }, { all, "409" } }, 3, 2, 160000, "全部退货" },
        { "more than sold", { { R"([{"line":1,"quantity":4}])", "409" } }, 0, 0, 0, "已售" },
        { "one line asked twice, more than sold together",
            { { R"([{"line":1,"quantity":2},{"line":1,"quantity":2}])", "409" } }, 0, 0, 0, "已售" },
        { "the rest and one more",
            { { R"([{"line":1,"quantity":2}])", "200" }, { R"([{"line":1,"quantity":2}])", "409" } }, 2, 0, 40000,
            "部分退货" },
        { "nothing", { { "[]", "400" } }, 0, 0, 0, "已售" },
        { "none of a line", { { R"([{"line":1,"quantity":0}])", "400" } }, 0, 0, 0, "已售" },
        { "a negative quantity", { { R"([{"line":1,"quantity":-1}])", "400" } }, 0, 0, 0, "已售" },
        { "a line the sale has not", { { R"([{"line":3,"quantity":1}])", "400" } }, 0, 0, 0, "已售" },
        { "no JSON", { { "line 1", "400" } }, 0, 0, 0, "已售" },
    };
    // A counter shared across all cases, so every refund gets a key of its own and none is
    // answered as a repeat of an earlier one.
    int n = 0;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Stock is read before each case's sale because all cases share one fixture and stock
        // carries over from case to case.
        const long long water = stockOf(kWater), bread = stockOf(kBread);
        const std::string number = sell(kWater + "x3*" + kBread + "x2", "16");
        for (const Step& step : tc.steps) {
            // Refunds here are made as the owner, so no grant is needed.
            const json r = refund(kBoss, number, step.lines, "refund-" + std::to_string(++n));
            EXPECT_EQ(statusOf(r), step.status) << r.dump();
            if (step.status == "409") {
                EXPECT_EQ(r["data"]["over_limit"][0], 1) << r.dump();
            }
        }
        // The sale took 3 and 2; the net change is what came back minus that, e.g. for "partial"
        // bread gives 1 - 2 = -1 and water 0 - 3 = -3.
        EXPECT_EQ(stockOf(kWater) - water, tc.waterBack - 3);
        EXPECT_EQ(stockOf(kBread) - bread, tc.breadBack - 2);
        EXPECT_EQ(refunded(number), tc.money);
        // The search may return the sale's refunds as well; the last row is the sale itself, the
        // same order the journal test relies on.
        const json found = call("pcSaleFind", kCashier, { { "text", number } });
        ASSERT_FALSE(found["data"]["rows"].empty()) << found.dump();
        EXPECT_EQ(found["data"]["rows"].back()["status"], tc.state) << found.dump();
    }
}

// Eight tills race to refund one water each from a sale of three, across two server instances:
// exactly three must succeed and the other five must get 409, round after round.
TEST_F(JournalTest, TillsRefundingOneSaleAtOnceReturnNoMoreThanWasSold)
{
    // Half of the tills reach a second server instance on the same database (on SQLite
    // its own writer on the same file).
    auto otherService = std::make_unique<ShopService>(m_options);
    // The second server uses the same options and HTTP settings, so both reach the same database.
    auto otherServer = std::make_unique<ShopServer>(*otherService, m_http);
    // Port 0 lets the system choose a free port, and start returns the one it took.
    const int otherPort = otherServer->start("127.0.0.1", 0);
    ASSERT_GT(otherPort, 0);
    // The owner's session is opened once before any thread starts.
    sessionOf(kBoss);
    for (int round = 0; round < 3; ++round) {
        const long long water = stockOf(kWater);
        // The sale id doubles as the sale's idempotency key, which is how the sale comes to carry
        // it as a third name.
        const std::string saleId = "sale-" + std::to_string(round);
        const std::string number = sell(kWater + "x3", "6", {}, saleId);
        // The tills name the sale each their own way: its number, with a leading zero, or
        // the sale id its receipt carried while it waited.
        const std::vector<std::string> names { number, "0" + number, saleId };
        constexpr int kTills = 8;
        std::atomic<int> done { 0 }, over { 0 };
        std::vector<std::thread> tills;
        // Till t uses name t % 3 and, when t is odd, the other server: till 0 sends the number
        // here, till 1 the zero-padded number there, till 2 the sale id here, and so on, each with
        // its own key.
        for (int t = 0; t < kTills; ++t)
            tills.emplace_back([&, t] {
                const json r = refund(kBoss, names[t % names.size()], R"([{"line":1,"quantity":1}])",
                    "r" + std::to_string(round) + "-" + std::to_string(t), {}, t % 2 ? otherPort : m_port);
                // Any status other than 200 or 409 is counted in neither, so the two totals below
                // catch it.
                if (statusOf(r) == "200")
                    ++done;
                else if (statusOf(r) == "409")
                    ++over;
            });
        for (auto& t : tills)
            t.join();
        EXPECT_EQ(done.load(), 3);
        EXPECT_EQ(over.load(), kTills - 3);
        // Three sold and three returned leave stock where it was before the sale.
        EXPECT_EQ(stockOf(kWater), water);
        // Three waters at 2 is 6, i.e. 60000, whichever server wrote each refund.
        EXPECT_EQ(refunded(number), 60000);
        EXPECT_EQ(scalar("SELECT COALESCE(SUM(quantity), 0) FROM refund_lines WHERE order_id = ?", number), 3);
    }
    // Shuts the second instance down before the test ends.
    otherServer.reset();
}

// Points are earned on whole units of the amount paid: a refund takes back the difference between
// what the whole sale earned and what its remainder earns, capped at what the member still holds.
TEST_F(JournalTest, ARefundPutsStockBackAndTakesThePointsItEarnedNeverBelowZero)
{
    // 2 waters at 1.8 and 2 breads at 5 for a member: 13.6, 13 points.
    const std::string number = sell(kWater + "x2*" + kBread + "x2", "13.6", kVip);
    // 2 x 1.8 + 2 x 5 = 13.6 earns 13 points.
    ASSERT_EQ(points(), 13);
    json r = refund(kBoss, number, R"([{"line":2,"quantity":1}])", "back-1");
    ASSERT_EQ(statusOf(r), "200") << r.dump();
    EXPECT_EQ(r["data"]["amount"], "5");
    EXPECT_EQ(r["data"]["points_back"], "5"); // 13.6 earned 13, 8.6 earns 8
    EXPECT_EQ(r["data"]["points_kept"], "0");
    EXPECT_EQ(points(), 8);
    // 50 - 2 sold + 1 back.
    EXPECT_EQ(stockOf(kBread), 49);

    // The member spent points meanwhile: what is left of them goes, the rest is noted.
    ASSERT_EQ(statusOf(call("pcSetIntegral", kBoss, { { "viphone", kVip }, { "integral", "2" } })), "200");
    // Both waters at the member price, 2 x 1.8 = 3.6; what is left of the sale, 5, earns 5, so 3
    // points are due, but the member holds only 2.
    r = refund(kBoss, number, R"([{"line":1,"quantity":2}])", "back-2");
    ASSERT_EQ(statusOf(r), "200") << r.dump();
    EXPECT_EQ(r["data"]["amount"], "3.6");
    EXPECT_EQ(r["data"]["points_back"], "2"); // 8.6 earned 8, 5 earns 5: 3, of which 2 are left
    EXPECT_EQ(r["data"]["points_kept"], "1");
    EXPECT_EQ(points(), 0);
    // Both waters are back, so water stock returns to its starting 100.
    EXPECT_EQ(stockOf(kWater), 100);
    // The point that could not be taken is stored on the refund row under its key.
    EXPECT_EQ(scalar("SELECT points_kept FROM refunds WHERE refund_key = 'back-2'"), 1);
    // One audit row per refund made.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit WHERE action = 'sale refunded'"), 2);
}

TEST_F(JournalTest, ARepeatedRefundGetsTheFirstReplyAndDoesNothingAgain)
{
    const std::string number = sell(kWater + "x3", "6");
    const json first = refund(kBoss, number, R"([{"line":1,"quantity":1}])", "again");
    ASSERT_EQ(statusOf(first), "200") << first.dump();
    // The whole reply must equal the first, not merely carry the same status.
    EXPECT_EQ(refund(kBoss, number, R"([{"line":1,"quantity":1}])", "again"), first);
    // Only one water was refunded: 20000 back, and 100 - 3 + 1 = 98 in stock.
    EXPECT_EQ(refunded(number), 20000);
    EXPECT_EQ(stockOf(kWater), 98);
    // The key of another refund: refused, never that refund's reply.
    EXPECT_EQ(statusOf(refund(kBoss, number, R"([{"line":1,"quantity":2}])", "again")), "422");
    // An empty key makes keyed send no Idempotency-Key header, and a refund without one is refused
    // with 400.
    EXPECT_EQ(statusOf(refund(kBoss, number, R"([{"line":1,"quantity":1}])", "")), "400");
}

TEST_F(JournalTest, AWeChatPaymentGoesBackNoMoreThanWasPaidWhenTheTillGivesItBackAfterARefund)
{
    // This one key is used for the charge, the sale and the give-back, tying the three together.
    const std::string key = "11112222333344445555666677778888";
    chargeWeChat(key);
    // The sale arrives after the charge has been paid, so it is recorded as a WeChat sale.
    const std::string number = sell(kWater + "x3", "6", {}, key);
    ASSERT_EQ(paymentOf(number), "微信");
    const json r = refund(kBoss, number, R"([{"line":1,"quantity":1}])", "wx-1");
    ASSERT_EQ(statusOf(r), "200") << r.dump();
    EXPECT_EQ(r["data"]["payment"], "微信");
    // Refunding one water sends 2 back through the payment, i.e. 20000.
    EXPECT_EQ(scalar("SELECT COALESCE(SUM(amount), 0) FROM payment_refunds"), 20000);

    // The till's cancel path gives the payment back: the 4 left of it, not all 6 again.
    const json back = giveChargeBack(key);
    ASSERT_EQ(statusOf(back), "200") << back.dump();
    EXPECT_EQ(back["data"]["state"], "refunded");
    // 20000 from the refund plus the 40000 left makes 60000, all 6 that were paid.
    EXPECT_EQ(scalar("SELECT COALESCE(SUM(amount), 0) FROM payment_refunds"), 60000);
    // The audit line records only the 4 given back at this step.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit WHERE action = 'payment refunded' AND details LIKE ?",
                  "sale " + key + ", 4, by %"),
        1);
    // A second give-back is still answered 200 but adds nothing.
    EXPECT_EQ(statusOf(giveChargeBack(key)), "200");
    EXPECT_EQ(scalar("SELECT COALESCE(SUM(amount), 0) FROM payment_refunds"), 60000);
}

// When the whole charge is given back before any refund, the sale counts as paid in cash, and its
// later refunds are paid out in cash.
TEST_F(JournalTest, ACashSaleWhoseWeChatChargeTheTillGaveBackIsRefundedInCash)
{
    // The charge's outcome was not known at the till, which took cash; the charge went
    // through before the sale arrived, and the till gave it back afterwards.
    const std::string key = "99998888777766665555444433332222";
    chargeWeChat(key);
    const std::string number = sell(kWater + "x3", "6", {}, key);
    // The whole charge of 6 goes back here, before any refund.
    ASSERT_EQ(statusOf(giveChargeBack(key)), "200");
    EXPECT_EQ(paymentOf(number), "现金");
    // The day's journal holds just this sale, now shown as paid in cash.
    const json day = call("pcSaleJournal", kBoss, { { "date", kDay } });
    ASSERT_EQ(day["data"]["rows"].size(), 1u) << day.dump();
    EXPECT_EQ(day["data"]["rows"][0]["payment"], "现金");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit WHERE action = 'sale paid in cash' AND subject = ?", key), 1);

    // The refund of one water is 2, paid out in cash.
    const json r = refund(kBoss, number, R"([{"line":1,"quantity":1}])", "cash-1");
    ASSERT_EQ(statusOf(r), "200") << r.dump();
    EXPECT_EQ(r["data"]["payment"], "现金");
    EXPECT_EQ(r["data"]["amount"], "2");
    EXPECT_EQ(scalar("SELECT COALESCE(SUM(amount), 0) FROM payment_refunds"), 60000) << "the whole charge, once";
}

TEST_F(JournalTest, AReprintShowsThePricesOfTheSaleAfterThePriceChangedAndIsAudited)
{
    // Two waters at the member price, 3.6, plus one line with a bar code of zeros; the total of
    // 7.6 leaves 4 for that line, and at list prices the sale comes to 2 x 2 + 4 = 8.
    const std::string number = sell(kWater + "x2*0000000000000x1", "7.6", kVip, "sale-reprint");
    // Water's prices change after the sale; the reprint must still show the 2 and 1.8 stored with
    // the sale.
    addGoods(kWater, "", "3", 1, "2.5");
    const json r = call("pcSaleReprint", kCashier, { { "number", number } });
    ASSERT_EQ(statusOf(r), "200") << r.dump();
    const json& d = r["data"];
    EXPECT_EQ(d["number"], number);
    EXPECT_EQ(d["sale_id"], "sale-reprint");
    EXPECT_EQ(d["riqi"], "2026/05/20 10:00:00");
    EXPECT_EQ(d["cashier"], kCashier);
    EXPECT_EQ(d["member"], kVip);
    EXPECT_EQ(d["payment"], "现金");
    EXPECT_EQ(d["total"], "7.6");
    EXPECT_EQ(d["sale_total"], "8");
    EXPECT_EQ(d["vip_total"], "7.6");
    ASSERT_EQ(d["lines"].size(), 2u);
    EXPECT_EQ(d["lines"][0]["price"], "2");
    EXPECT_EQ(d["lines"][0]["vip_price"], "1.8");
    EXPECT_EQ(d["lines"][0]["charged"], "1.8");
    EXPECT_EQ(d["lines"][1]["charged"], "4"); // the till's own price: the rest of the total
    // Detail gives the same data as the reprint, but only the reprint is audited, so the count
    // stays at 1.
    EXPECT_EQ(call("pcSaleDetail", kCashier, { { "number", number } })["data"], d);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit WHERE action = 'receipt reprinted' AND subject = ?", number), 1);
    // An unknown number and a non-numeric one are both answered 404.
    EXPECT_EQ(statusOf(call("pcSaleDetail", kCashier, { { "number", "999" } })), "404");
    EXPECT_EQ(statusOf(call("pcSaleReprint", kCashier, { { "number", "x1" } })), "404");
}

// A no-code line is shown again (journal, reprint, refund, overview) by the name the till's
// cart gives it; lines recorded before the server named them get it when it upgrades.
TEST_F(JournalTest, NoCodeLinesAreNamedAsTheTillNamesThemAlsoThoseRecordedBefore)
{
    // The older sale's second line has the zero bar code, and refunding it puts a row for that
    // line in refund_lines too.
    const std::string older = sell(kWater + "x1*0000000000000x1", "5");
    ASSERT_EQ(statusOf(refund(kBoss, older, R"([{"line":2,"quantity":1}])", "r-older")), "200");
    {
        auto db = m_service->storage().db();
        db->exec("UPDATE order_lines SET name = '' WHERE bar_code = '0000000000000'");
        db->exec("UPDATE refund_lines SET name = '' WHERE bar_code = '0000000000000'");
        // The schema version lives in a table on Postgres and in user_version on SQLite.
        db->exec(onPostgres() ? "UPDATE schema_version SET version = 11" : "PRAGMA user_version = 11");
    }
    restart();
    // This sale is recorded after the restart.
    const std::string newer = sell("0000000000000x1", "3");
    for (const std::string& number : { older, newer }) {
        SCOPED_TRACE(number);
        const json d = call("pcSaleDetail", kCashier, { { "number", number } })["data"];
        ASSERT_FALSE(d["lines"].empty()) << d.dump();
        EXPECT_EQ(d["lines"].back()["name"], "无码商品");
    }
    // A line that has a bar code of its own keeps its own name.
    EXPECT_EQ(call("pcSaleDetail", kCashier, { { "number", older } })["data"]["lines"][0]["name"], "矿泉水");
    // Only the one refunded zero-code line is in refund_lines, and after the upgrade it carries
    // the name too.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM refund_lines WHERE name = '无码商品'"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM order_lines WHERE name = ''"), 0);
}

// Without a grant a cashier's refund is refused and audited; a grant comes only from the owner's
// phone and PIN, binds one sale and one refund, and wrong PINs count towards the same lock-out as
// logins.
TEST_F(JournalTest, ACashierRefundsOnlyWithTheOwnersPinWhichCountsInThePinLockOut)
{
    sessionOf(kBoss);
    const std::string number = sell(kWater + "x2", "4");
    const std::string one = R"([{"line":1,"quantity":1}])";
    auto audited = [&](const char* action) {
        return scalar(
            "SELECT COUNT(*) FROM audit WHERE account = ? AND action = '" + std::string(action) + "'", kCashier);
    };
    // No grant: refused and audited under the cashier's account.
    EXPECT_EQ(statusOf(refund(kCashier, number, one, "c-1")), "403");
    EXPECT_EQ(audited("refund refused"), 1);
    // A cashier cannot approve a refund with their own PIN.
    EXPECT_EQ(statusOf(approve(number, kCashier, pinOf(kCashier))), "403"); // no admin
    EXPECT_EQ(audited("refund approval refused"), 1) << "a cashier approving with their own PIN";
    // A wrong PIN gets the generic message that the phone or PIN is wrong.
    const json wrong = approve(number, kBoss, "0000");
    EXPECT_EQ(statusOf(wrong), "403");
    EXPECT_EQ(wrong["msg"], "手机号或 PIN 不正确");
    EXPECT_EQ(audited("refund approval refused"), 2);

    const json approved = approve(number, kBoss, pinOf(kBoss));
    ASSERT_EQ(statusOf(approved), "200") << approved.dump();
    const std::string grant = approved["data"]["grant"];
    // The secret returned to the till is not itself stored in refund_grants.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM refund_grants WHERE secret_hash = ?", grant), 0) << "only its hash is kept";
    const std::string other = sell(kWater + "x1", "2");
    // The grant was approved for the first sale, so using it on another is refused and audited.
    EXPECT_EQ(statusOf(refund(kCashier, other, one, "c-2", grant)), "403") << "a grant is for its own sale";
    EXPECT_EQ(audited("refund refused"), 2);
    const json done = refund(kCashier, number, one, "c-3", grant);
    EXPECT_EQ(statusOf(done), "200") << done.dump();
    // The refund records the owner who approved it.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM refunds WHERE approved_by = ?", kBoss), 1);
    // The grant has already been spent on the previous refund.
    EXPECT_EQ(statusOf(refund(kCashier, number, one, "c-4", grant)), "403") << "a grant is good for one refund";
    EXPECT_EQ(audited("refund refused"), 3);
    // Only the one approved refund happened: one water, 20000.
    EXPECT_EQ(refunded(number), 20000);

    // Wrong PINs until the lock-out: then even the right one is refused, here and at the login.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(approve(number, kBoss, "0000")["msg"], "手机号或 PIN 不正确");
    // After the wrong tries above, even the correct PIN is refused with the too-many-errors
    // message.
    const json locked = approve(number, kBoss, pinOf(kBoss));
    EXPECT_EQ(statusOf(locked), "403");
    EXPECT_NE(locked["msg"].get<std::string>().find("PIN 错误次数过多"), std::string::npos) << locked.dump();
    // Login is refused as well, returning no token.
    EXPECT_EQ(login(kBoss, pinOf(kBoss)), "");
}

// The journal lists a day's sales and refunds newest first; search finds rows by number, member,
// amount or sale id; a cashier is limited to today and the owner may look at any day.
TEST_F(JournalTest, TheJournalListsADaysSalesAndRefundsAndFindsASale)
{
    // Made with the sale id till-7-1 as its key, so it can be found by that id later.
    const std::string first = sell(kWater + "x1", "2", {}, "till-7-1");
    // Each minute's gap gives the rows distinct times, which fixes their order in the journal.
    advance(60 * 1000);
    const std::string second = sell(kBread + "x1", "5", kVip);
    advance(60 * 1000);
    ASSERT_EQ(statusOf(refund(kBoss, first, R"([{"line":1,"quantity":1}])", "j-1")), "200");
    // Pages count from 0.
    const json day = call("pcSaleJournal", kCashier, { { "date", kDay }, { "page", "0" } });
    ASSERT_EQ(statusOf(day), "200") << day.dump();
    EXPECT_EQ(day["data"]["count"], 3);
    const json& rows = day["data"]["rows"];
    ASSERT_EQ(rows.size(), 3u);
    // Newest first: the refund, made two minutes in, comes before both sales.
    EXPECT_EQ(rows[0]["kind"], "refund");
    EXPECT_EQ(rows[0]["number"].get<std::string>()[0], 'R');
    EXPECT_EQ(rows[0]["sale_number"], first);
    EXPECT_EQ(rows[0]["status"], "退货");
    EXPECT_EQ(rows[0]["amount"], "2");
    // The refund's cashier is the owner who made it, not the sale's cashier.
    EXPECT_EQ(rows[0]["cashier"], kBoss);
    EXPECT_EQ(rows[1]["number"], second);
    EXPECT_EQ(rows[1]["member"], kVip);
    EXPECT_EQ(rows[1]["status"], "已售");
    EXPECT_EQ(rows[1]["riqi"], "2026/05/20 10:01:00");
    EXPECT_EQ(rows[2]["number"], first);
    EXPECT_EQ(rows[2]["status"], "全部退货");
    EXPECT_EQ(rows[2]["payment"], "现金");
    // All three rows fit on page 0, so page 1 is empty.
    EXPECT_EQ(call("pcSaleJournal", kCashier, { { "date", kDay }, { "page", "1" } })["data"]["rows"].size(), 0u);

    auto found = [&](const std::string& who, const std::string& text) {
        std::vector<std::string> numbers;
        const json reply = call("pcSaleFind", who, { { "text", text } });
        for (const auto& row : reply["data"]["rows"])
            numbers.push_back(row["number"]);
        return numbers;
    };
    EXPECT_EQ(found(kCashier, second), std::vector<std::string> { second });
    EXPECT_EQ(found(kCashier, kVip), std::vector<std::string> { second });
    // "5.0" matches the second sale's total of 5.
    EXPECT_EQ(found(kCashier, "5.0"), std::vector<std::string> { second });
    // The sale id finds the sale and its refund, the sale last.
    EXPECT_EQ(found(kCashier, "till-7-1").size(), 2u) << "the sale by its sale id, and its refund";
    EXPECT_EQ(found(kCashier, "till-7-1").back(), first);
    // Its receipt's sale id opens the sale as its number does.
    EXPECT_EQ(call("pcSaleDetail", kCashier, { { "number", "till-7-1" } })["data"]["number"], first);

    // The next day a cashier sees only that day; the owner any day.
    advance(24 * 3600 * 1000);
    // After a day has passed, a cashier asking for a past date is refused, and with no date asked
    // gets today's journal, which is empty.
    EXPECT_EQ(statusOf(call("pcSaleJournal", kCashier, { { "date", kDay } })), "403");
    EXPECT_EQ(call("pcSaleJournal", kCashier, {})["data"]["count"], 0);
    EXPECT_EQ(call("pcSaleJournal", kBoss, { { "date", kDay } })["data"]["count"], 3);
    EXPECT_TRUE(found(kCashier, second).empty());
    EXPECT_EQ(found(kBoss, second), std::vector<std::string> { second });
    EXPECT_EQ(statusOf(call("pcSaleDetail", kCashier, { { "number", second } })), "403");
    EXPECT_EQ(statusOf(call("pcSaleDetail", kBoss, { { "number", second } })), "200");
    // A date that does not exist is refused with 400.
    EXPECT_EQ(statusOf(call("pcSaleJournal", kBoss, { { "date", "2026-02-30" } })), "400");
}

TEST_F(JournalTest, StatisticsCountReturnedGoodsBackOut)
{
    // 3 waters outsell 2 breads, so water tops the list before any refund.
    const std::string number = sell(kWater + "x3*" + kBread + "x2", "16");
    ASSERT_EQ(call("pcTopsale", kBoss)["top"][0]["bar_code"], kWater);
    // Two waters, worth 4, go back: the day's and the month's sales become 16 - 4 = 12.
    ASSERT_EQ(statusOf(refund(kBoss, number, R"([{"line":1,"quantity":2}])", "s-1")), "200");
    EXPECT_EQ(call("pcDsale", kBoss)["dsale"], "12");
    EXPECT_EQ(call("pcMsale", kBoss)["msale"], "12");
    const json top = call("pcTopsale", kBoss)["top"];
    // Now bread has 2 sold against water's 1, so bread leads and water follows with 1.
    EXPECT_EQ(top[0]["bar_code"], kBread);
    EXPECT_EQ(top[1]["num"], 1);
    EXPECT_EQ(call("pcLowsale", kBoss)["low"][0]["bar_code"], kWater);
}

TEST_F(JournalTest, TheOwnersCommandPrintsSalesAndRefundsWithTotalsPerPayment)
{
    const std::string number = sell(kWater + "x3", "6");
    sell(kBread + "x1", "5", kVip);
    ASSERT_EQ(statusOf(refund(kBoss, number, R"([{"line":1,"quantity":1}])", "cli-1")), "200");
    // One day, both bounds inclusive of it.
    const auto out = command("sales --since " + kDay + " --until " + kDay);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    // Each sale line gives number, time and cashier, separated by two spaces.
    EXPECT_NE(out.output.find(number + "  2026-05-20 10:00:00  " + kCashier), std::string::npos) << out.output;
    EXPECT_NE(out.output.find(kVip + "  5  现金"), std::string::npos) << out.output;
    // A refund is printed as a negative amount.
    EXPECT_NE(out.output.find("  -2  现金"), std::string::npos) << out.output;
    // Cash totals: sales 6 + 5 = 11, one refund of 2, net 9.
    EXPECT_NE(out.output.find("现金: 2 sales 11, 1 refunds 2, net 9"), std::string::npos) << out.output;
    // A range that ends before it starts prints none of the sales.
    EXPECT_EQ(command("sales --since " + kDay + " --until 2026-05-19").output.find(number + "  "), std::string::npos);
    // A date written day first is refused with a non-zero exit code.
    EXPECT_NE(command("sales --since 20-5-2026").exitCode, 0);
}

TEST_F(JournalTest, SalesOfTheSchemaBeforeRefundsAreReprintedAndRefundedWhole)
{
    // Both sales are made before the refund tables are removed and the schema version set back.
    const std::string two = sell(kWater + "x2*" + kBread + "x1", "9");
    const std::string one = sell(kWater + "x3", "6");
    {
        auto db = m_service->storage().db();
        db->exec(withoutRefundsSql());
        db->exec(onPostgres() ? "UPDATE schema_version SET version = 6" : "PRAGMA user_version = 6");
    }
    restart();
    const json d = call("pcSaleDetail", kCashier, { { "number", two } })["data"];
    ASSERT_EQ(d["lines"].size(), 2u) << d.dump();
    EXPECT_EQ(d["lines"][0]["line"], 1);
    EXPECT_EQ(d["lines"][1]["line"], 2);
    EXPECT_EQ(d["lines"][1]["bar_code"], kBread);
    // The mixed old sale has no per-line charged price, while the single-line one splits its
    // total: 6 over 3 waters gives 2.
    EXPECT_EQ(d["lines"][0]["charged"], "");
    EXPECT_EQ(d["payment"], "现金");
    EXPECT_EQ(call("pcSaleDetail", kCashier, { { "number", one } })["data"]["lines"][0]["charged"], "2");
    // A part of the mixed old sale is refused with 409; only the whole of it, 2 waters and 1 bread
    // for 9, can be refunded.
    EXPECT_EQ(statusOf(refund(kBoss, two, R"([{"line":1,"quantity":1}])", "old-1")), "409");
    const json whole = refund(kBoss, two, R"([{"line":1,"quantity":2},{"line":2,"quantity":1}])", "old-2");
    ASSERT_EQ(statusOf(whole), "200") << whole.dump();
    EXPECT_EQ(whole["data"]["amount"], "9");
    // 5 waters were sold and the 2 from the whole refund came back: 100 - 3.
    EXPECT_EQ(stockOf(kWater), 100 - 3);
    // The day's sales were 9 + 6 = 15; minus the 9 refunded leaves 6.
    EXPECT_EQ(call("pcDsale", kBoss)["dsale"], "6");
}

// The till sends the requests that carry a PIN or a grant as a POST form: answered as
// their GET is; no other request is taken as a POST.
TEST_F(JournalTest, PinAndGrantRequestsAreTakenAsAPostFormAndNoOthers)
{
    // The owner's session is opened before the cashier's requests.
    sessionOf(kBoss);
    const std::string number = sell(kWater + "x2", "4");
    // Sends the same query a GET would carry, but as a urlencoded POST body, with the cashier's
    // bearer token and an optional Idempotency-Key.
    const auto post = [&](const std::string& path, std::vector<std::pair<std::string, std::string>> q,
                          const std::string& key = {}) {
        // phone and shop_id go first, as in keyed.
        q.insert(q.begin(), { { "phone", kCashier }, { "shop_id", "1" } });
        const std::string form = target("", q).substr(2); // "/?a=b" without "/?"
        httplib::Headers headers = bearer(sessionOf(kCashier));
        if (!key.empty())
            headers.emplace("Idempotency-Key", key);
        httplib::Client client("127.0.0.1", m_port);
        client.set_read_timeout(60, 0);
        auto res = client.Post(("/" + path).c_str(), headers, form, "application/x-www-form-urlencoded");
        EXPECT_TRUE(res) << path;
        return res ? json::parse(res->body, nullptr, false) : json();
    };
    // A reprint sent as a POST is answered as its GET is.
    const json reprinted = post("pcSaleReprint", { { "number", number } });
    EXPECT_EQ(statusOf(reprinted), "200") << reprinted.dump();
    EXPECT_EQ(reprinted["data"]["number"], number);
    EXPECT_EQ(
        statusOf(post("pcRefundApprove", { { "number", number }, { "owner_phone", kBoss }, { "owner_pin", "0000" } })),
        "403");
    const json approved
        = post("pcRefundApprove", { { "number", number }, { "owner_phone", kBoss }, { "owner_pin", pinOf(kBoss) } });
    ASSERT_EQ(statusOf(approved), "200") << approved.dump();
    // The grant from the approval above lets the cashier refund one water.
    const json done = post("pcSaleRefund",
        { { "number", number }, { "lines", R"([{"line":1,"quantity":1}])" },
            { "grant", approved["data"]["grant"].get<std::string>() } },
        "post-1");
    EXPECT_EQ(statusOf(done), "200") << done.dump();
    EXPECT_EQ(refunded(number), 20000);
    // A sale is not a PIN or grant request, so its POST is answered 404.
    EXPECT_EQ(
        statusOf(post("pcPayOutStock", { { "orderdesc", kWater + "x1" }, { "allprice", "2" } }, "post-2")), "404");
}
