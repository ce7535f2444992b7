// What the server checks for itself: stale point writes, sale totals against its prices,
// sums that cannot overflow, sales a till delivers for another account, and the audit
// trail of who changed what.
#include "ShopServerFixture.h"

#include <algorithm>
#include <thread>

using nlohmann::json;

namespace {
const std::string kWater = "6901234567892"; // 2, member price 1.8
const std::string kBiscuit = "6901234567893"; // 5.5, no member price
// Phone of the member that SetUp creates with 100 points.
const std::string kVip = "13900000000";
using Query = std::vector<std::pair<std::string, std::string>>;
// __extension__ keeps GCC and Clang from warning about the non-standard __int128 under -pedantic;
// the expected statistics are summed in it because the inserted totals pass 2^63.
__extension__ typedef __int128 Wide; // sums of money that a long long could not hold

// Writes v in base ten by putting each last digit in front: 120 gives "0", "20", "120". The
// do-while makes 0 print as "0"; callers pass only non-negative sums.
std::string decimal(Wide v)
{
    std::string s;
    do {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v);
    return s;
}
}

// Every test here starts with water (price 2, member price 1.8) and biscuits (5.5), 1000 pieces of
// each, and the member kVip holding 100 points; a failed ASSERT in SetUp keeps the test body from
// running.
class IntegrityTest : public ShopServerTest {
protected:
    void SetUp() override
    {
        ShopServerTest::SetUp();
        addGoods(kWater, "矿泉水", "2", 1000, "1.8");
        addGoods(kBiscuit, "饼干", "5.5", 1000);
        ASSERT_EQ(statusOf(call("pcSetAddUser", kBoss, { { "viphone", kVip } })), "200");
        ASSERT_EQ(statusOf(call("pcSetIntegral", kBoss, { { "viphone", kVip }, { "integral", "100" } })), "200");
    }

    // Sets the member's points as who through rawAs, so that If-Match and Idempotency-Key headers
    // can go along; the reply is parsed strictly, and a missing response gives an empty json after
    // a failed expectation.
    json setPoints(const std::string& who, const std::string& points, const httplib::Headers& headers)
    {
        auto res = rawAs(
            who, target("pcSetIntegral", { { "phone", who }, { "viphone", kVip }, { "integral", points } }), headers);
        EXPECT_TRUE(res);
        return res ? json::parse(res->body) : json();
    }
    // Current balance as text, read by the owner from the reply's msg.inttegral field.
    std::string points() { return call("pcIntegralQuery", kBoss, { { "viphone", kVip } })["msg"]["inttegral"]; }
    // Sells through the cashier; viphone is sent only when vip is non-empty, so the default is a
    // sale without a member.
    json sell(const std::string& desc, const std::string& total, const std::string& vip = "")
    {
        Query q { { "orderdesc", desc }, { "allprice", total } };
        if (!vip.empty())
            q.emplace_back("viphone", vip);
        return call("pcPayOutStock", kCashier, q);
    }
};

TEST_F(IntegrityTest, AStalePointsWriteIsRefusedAndTheCreditInBetweenKept)
{
    // The cashier reads 100 to redeem 30; meanwhile a member sale of 50 credits 50 points.
    const std::string read = points();
    ASSERT_EQ(read, "100");
    // 25 water at the member price 1.8 is 45, plus one biscuit at 5.5: 50.5, which credits 50
    // points, 100 to 150.
    ASSERT_EQ(statusOf(sell(kWater + "x25*" + kBiscuit + "x1", "50.5", kVip)), "200");
    ASSERT_EQ(points(), "150");

    // If-Match carries the 100 read before the sale; the balance is 150 now, so the write is
    // refused with 412 and the credit stays.
    const json stale = setPoints(kCashier, "70", { { "If-Match", read } });
    EXPECT_EQ(stale, (json { { "status", "412" }, { "msg", "积分已变化,请重新查询" } }));
    EXPECT_EQ(points(), "150");

    // Read again, redeem again: 150 - 30.
    const std::string again = points();
    // Redeeming 30 from the fresh reading under If-Match 150 succeeds: 120.
    EXPECT_EQ(statusOf(setPoints(kCashier, std::to_string(std::stoll(again) - 30), { { "If-Match", again } })), "200");
    EXPECT_EQ(points(), "120");

    // Without the header the value is set as before; a malformed one changes nothing.
    EXPECT_EQ(statusOf(setPoints(kCashier, "110", {})), "200");
    // A non-numeric, a negative, a fractional and a doubled If-Match are each rejected with 400
    // and leave 110 in place.
    for (const httplib::Headers& bad : std::vector<httplib::Headers> { { { "If-Match", "abc" } },
             { { "If-Match", "-1" } }, { { "If-Match", "1.5" } }, { { "If-Match", "110" }, { "If-Match", "110" } } }) {
        EXPECT_EQ(statusOf(setPoints(kCashier, "10", bad)), "400");
    }
    EXPECT_EQ(points(), "110");
    // A quoted value, as an entity tag is written, is accepted like the bare number.
    EXPECT_EQ(statusOf(setPoints(kCashier, "100", { { "If-Match", "\"110\"" } })), "200");
    EXPECT_EQ(points(), "100");
}

// Points redeemed and the reply lost: the till sends the same change again with its
// Idempotency-Key, which gets the first reply although the balance it expects has gone,
// and the points are taken once.
TEST_F(IntegrityTest, ARedemptionSentAgainWithItsKeyIsMadeOnce)
{
    const json first = setPoints(kCashier, "70", { { "If-Match", "100" }, { "Idempotency-Key", "redeem-1" } });
    ASSERT_EQ(statusOf(first), "200") << first.dump();
    // The repeat carries If-Match 100 although the balance is now 70; it still gets the first
    // reply instead of 412, and the points stay 70.
    EXPECT_EQ(setPoints(kCashier, "70", { { "If-Match", "100" }, { "Idempotency-Key", "redeem-1" } }), first);
    EXPECT_EQ(points(), "70");
    EXPECT_EQ(statusOf(setPoints(kCashier, "40", { { "If-Match", "70" }, { "Idempotency-Key", "redeem-1" } })), "422")
        << "the key with another change";
    EXPECT_EQ(statusOf(setPoints(kBoss, "70", { { "If-Match", "100" }, { "Idempotency-Key", "redeem-1" } })), "409")
        << "the key is another account's";
    // Another key is another change, held to its If-Match as ever.
    EXPECT_EQ(statusOf(setPoints(kCashier, "70", { { "If-Match", "100" }, { "Idempotency-Key", "redeem-2" } })), "412");
    EXPECT_EQ(statusOf(setPoints(kCashier, "40", { { "If-Match", "70" }, { "Idempotency-Key", "redeem-2" } })), "200");
    EXPECT_EQ(points(), "40");
}

// A member added or deleted and the reply lost: sent again with its Idempotency-Key, the
// request gets the first reply, not "exists" or "no such member", and changes nothing more.
TEST_F(IntegrityTest, AMemberAddedOrDeletedAgainWithItsKeyGetsTheFirstReply)
{
    // Sends the endpoint as who for member vip with the given Idempotency-Key and returns the body
    // parsed without exceptions, or an empty json when nothing came back.
    const auto send
        = [&](const std::string& endpoint, const std::string& who, const std::string& vip, const std::string& key) {
              auto res = rawAs(
                  who, target(endpoint, { { "phone", who }, { "viphone", vip } }), { { "Idempotency-Key", key } });
              EXPECT_TRUE(res);
              return res ? json::parse(res->body, nullptr, false) : json();
          };
    const struct {
        const char* endpoint;
        const char* who; // an account with the right
        const char* other; // another account with the right, if there is one
        long long membersAfter; // of the member 13933333333
    } cases[] = {
        { "pcSetAddUser", kCashier, kBoss, 1 },
        { "pcSetDelUser", kBoss, nullptr, 0 },
    };
    // The cases run in order: the add creates 13933333333 and the delete then removes it, so the
    // delete case depends on the add case before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint);
        const std::string key = std::string(c.endpoint) + "-1";
        const json first = send(c.endpoint, c.who, "13933333333", key);
        ASSERT_EQ(statusOf(first), "200") << first.dump();
        // The repeat returns the first reply, not "exists" or "no such member", and membership
        // stays as membersAfter says.
        EXPECT_EQ(send(c.endpoint, c.who, "13933333333", key), first);
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM members WHERE phone = '13933333333'"), c.membersAfter);
        EXPECT_EQ(statusOf(send(c.endpoint, c.who, "13944444444", key)), "422") << "the key with another member";
        // The delete case has no second account with the right, so the 409 check is skipped for
        // it.
        if (c.other) {
            EXPECT_EQ(statusOf(send(c.endpoint, c.other, "13933333333", key)), "409") << "the key is another account's";
        }
        // Another key is another request, answered as ever.
        EXPECT_EQ(statusOf(send(c.endpoint, c.who, "13933333333", key + "-again")), "401");
    }
    // One audit entry each for the add and the delete; repeats and refused requests add none.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit WHERE action IN ('member added', 'member deleted') AND "
                     "subject = '13933333333'"),
        2);
}

// Six tills race to set the points, all from the reading 100 and each to its own value 90 - i.
TEST_F(IntegrityTest, OfManyWritesFromTheSameReadingExactlyOneWins)
{
    constexpr int kTills = 6;
    const httplib::Headers session = bearer(sessionOf(kCashier));
    std::vector<std::string> statuses(kTills);
    std::vector<std::thread> tills;
    for (int i = 0; i < kTills; ++i) {
        tills.emplace_back([&, i] {
            httplib::Headers headers = session;
            headers.emplace("If-Match", "100");
            auto res = raw(target("pcSetIntegral",
                               { { "phone", kCashier }, { "viphone", kVip }, { "integral", std::to_string(90 - i) } }),
                headers);
            // raw sends the shared cashier session; a missing response is recorded as "no answer"
            // and so counts as neither 200 nor 412.
            statuses[i] = res ? statusOf(json::parse(res->body)) : "no answer";
        });
    }
    for (auto& t : tills)
        t.join();
    // Exactly one write may win; the other five find the balance no longer 100.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "200"), 1);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "412"), kTills - 1);
    const int winner = static_cast<int>(std::find(statuses.begin(), statuses.end(), "200") - statuses.begin());
    // The winner's index gives the stored value: if till 3 won, the balance is 87.
    EXPECT_EQ(points(), std::to_string(90 - winner));
}

TEST_F(IntegrityTest, ASaleTotalMustAgreeWithTheServersPrices)
{
    // Adding and deleting 13922222222 gives a phone that was a member once and is one no more.
    ASSERT_EQ(statusOf(call("pcSetAddUser", kBoss, { { "viphone", "13922222222" } })), "200");
    ASSERT_EQ(statusOf(call("pcSetDelUser", kBoss, { { "viphone", "13922222222" } })), "200"); // gone since
    struct Case {
        const char* what;
        std::string desc, total, vip;
        bool accepted;
    };
    // 2 × 2 + 5.5 = 9.5 at sale prices; 2 × 1.8 + 5.5 = 9.1 at member prices.
    const std::string two = kWater + "x2*" + kBiscuit + "x1"; // 9.5, for a member 9.1
    // 0000000000000 is a line without a code: it takes whatever the total leaves above the known
    // part, so 3.2 and 2 pass with water at 2 while 1.99 does not. A member gone since may be
    // charged by either price list. The last two cases pass the largest sale and the piece limit
    // of a line.
    const std::vector<Case> cases = {
        { "price total", two, "9.5", "", true },
        { "a cent less", two, "9.49", "", false },
        { "a cent more", two, "9.51", "", false },
        { "member prices without a member", two, "9.1", "", false },
        { "member prices", two, "9.1", kVip, true },
        { "sale prices for a member", two, "9.5", kVip, false },
        { "no-code line on top", kWater + "x1*0000000000000x1", "3.2", "", true },
        { "no-code line at nothing", kWater + "x1*0000000000000x1", "2", "", true },
        { "no-code line below the known part", kWater + "x1*0000000000000x1", "1.99", "", false },
        { "member gone since, member prices", kWater + "x2", "3.6", "13922222222", true },
        { "member gone since, sale prices", kWater + "x2", "4", "13922222222", true },
        { "member gone since, neither", kWater + "x2", "3.7", "13922222222", false },
        { "the same code on two lines", kWater + "x1*" + kWater + "x2", "6", "", true },
        { "above the largest sale", "0000000000000x1", "10000000.0001", "", false },
        { "more pieces than a line takes", kWater + "x100001", "200002", "", false },
    };
    for (const Case& c : cases) {
        // snapshot() is compared around each sale: an accepted one must change the stored state, a
        // refused one must leave it as it was.
        const std::string before = snapshot();
        const json r = sell(c.desc, c.total, c.vip);
        if (c.accepted) {
            EXPECT_EQ(statusOf(r), "200") << c.what << ": " << r.dump();
            EXPECT_NE(snapshot(), before) << c.what;
        } else {
            EXPECT_EQ(statusOf(r), "400") << c.what << ": " << r.dump();
            EXPECT_EQ(snapshot(), before) << c.what;
        }
    }
    EXPECT_EQ(sell(two, "9.5")["msg"], "销售已记录");
    const json contradicting = sell(two, "1");
    // A contradicting total gets 400 with its own message.
    EXPECT_EQ(contradicting, (json { { "status", "400" }, { "msg", "订单金额与商品价格不符" } }));
    // Points follow the accepted total: 9.1 gives 9.
    const std::string before = points();
    // 9.1 credits 9 points: the fraction of a unit is dropped.
    ASSERT_EQ(statusOf(sell(two, "9.1", kVip)), "200");
    EXPECT_EQ(std::stoll(points()) - std::stoll(before), 9);
}

TEST_F(IntegrityTest, TheLargestSaleAndStockInAreTakenAndNothingBeyond)
{
    // 100,000 pieces at 100: exactly the largest sale of 10,000,000.
    addGoods("6900000000100", "大件", "100", 100000);
    // 100,000 × 100 = 10,000,000 is accepted and credits that many points.
    const json r = sell("6900000000100x100000", "10000000", kVip);
    ASSERT_EQ(statusOf(r), "200") << r.dump();
    EXPECT_EQ(r["data"]["points_added"], 10000000);
    const std::string before = snapshot();
    // Each stock-in goes beyond the limit: a price or purchase price a ten-thousandth above
    // 10,000,000, or 1,000,000 pieces at 10.0001, worth 10,000,100. Each is refused with 400 and
    // the snapshot stays.
    for (const Query& q : std::vector<Query> {
             { { "price", "10000000.0001" }, { "in_price", "1" }, { "stock", "1" } },
             { { "price", "1" }, { "in_price", "10000000.0001" }, { "stock", "1" } },
             { { "price", "1" }, { "in_price", "10.0001" }, { "stock", "1000000" } }, // worth more than 10,000,000
         }) {
        Query full { { "name", "贵" }, { "TypeId", "11" }, { "unit", "个" }, { "bar_code", "6900000000200" } };
        full.insert(full.end(), q.begin(), q.end());
        EXPECT_EQ(statusOf(call("pcAddGoods", kBoss, full)), "400") << q[0].second << " " << q[1].second;
    }
    EXPECT_EQ(snapshot(), before);
}

TEST_F(IntegrityTest, StatisticsSumMaximalSalesWithoutOverflow)
{
    // Maximal sales spread over the quarter, then rows at the 64-bit edge (as an older
    // server or an import might have left them): the sums stay exact.
    const long long maxTotal = 10000000LL * 10000;
    const long long edge = 90000000000000000LL; // 9e16 ten-thousandths: 103 rows pass 2^63
    // A batch is rows orders at one time, each with the same total in ten-thousandths.
    struct Batch {
        long long at;
        long long rows;
        long long total;
    };
    const long long dayStart = localMs(2026, 5, 20, 0, 0);
    // Today's sales reach 60 × 9e16 + 10^5 × 10^11 + 1, about 5.4e18, still below 2^63; the month
    // and the quarter each hold all 120 edge rows, 1.08e19, above it.
    const std::vector<Batch> batches = {
        { localMs(2026, 4, 2, 9, 0), 100000, maxTotal }, // this quarter
        { localMs(2026, 5, 1, 9, 0), 100000, maxTotal }, // this month
        { dayStart + 1000, 100000, maxTotal }, // today
        { dayStart + 2000, 60, edge }, { localMs(2026, 5, 2, 9, 0), 60, edge },
        { localMs(2026, 5, 20, 9, 0), 1, 1 }, // a ten-thousandth
        { localMs(2026, 3, 31, 23, 0), 1000, maxTotal }, // the quarter before: not counted
    };
    {
        auto db = m_service->storage().db();
        DbTransaction tx(*db);
        for (const Batch& b : batches) {
            // A recursive CTE counts from 1 to rows, so one statement inserts rows orders with
            // this batch's total and time.
            db->prepare("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                        "INSERT INTO orders(account, member, total, points, description, at_ms) "
                        "SELECT '13800000002', '', ?2, 0, '0000000000000x1', ?3 FROM n")
                .bind(1, b.rows)
                .bind(2, b.total)
                .bind(3, b.at)
                .run();
            // Each stock-in is 1,000,000 pieces at total / 1,000,000, so its value equals the sale
            // total: 10^11 / 10^6 = 100,000 per piece. For the total of 1 the division gives 0, so
            // 1 is used, worth 1,000,000.
            db->prepare("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                        "INSERT INTO stock_ins(bar_code, quantity, in_price, account, at_ms) "
                        "SELECT '6901234567892', 1000000, ?2, '13800000003', ?3 FROM n")
                .bind(1, b.rows)
                .bind(2, b.total / 1000000 + (b.total == 1 ? 1 : 0))
                .bind(3, b.at)
                .run();
        }
        tx.commit();
    }
    // The expected statistic over all batches at or after since, written as the server prints
    // money: whole units, then up to four decimals with trailing zeros dropped.
    auto expected = [&](long long since, bool purchases) {
        Wide sum = purchases ? 2000 * 10000 : 0; // the goods of SetUp: 2 x 1000 pieces at 1, today
        for (const Batch& b : batches)
            if (b.at >= since)
                sum += static_cast<Wide>(b.rows)
                    * (purchases ? (b.total / 1000000 + (b.total == 1)) * 1000000 : b.total);
        // For example 12,345,000 ten-thousandths gives 1234 here and a fraction of 5000, printed
        // 1234.5.
        std::string text = decimal(sum / 10000);
        // A zero fraction prints no decimal point.
        if (const int fraction = static_cast<int>(sum % 10000)) {
            // Adding 10000 and dropping the leading 1 pads to four digits: 1 becomes 10001, then
            // 0001.
            std::string f = std::to_string(fraction + 10000).substr(1);
            while (f.back() == '0')
                f.pop_back();
            text += "." + f;
        }
        return text;
    };
    // The server's clock is set to the evening of the day the batches call today; the batch placed
    // just before the quarter begins falls in none of the periods.
    m_now = localMs(2026, 5, 20, 18, 0);
    struct Period {
        const char* path;
        const char* key;
        long long since;
    };
    // Each period names its endpoint, the reply field holding the sales sum, and the start its
    // sums count from; inprice holds the purchase sum.
    for (const Period& p :
        { Period { "pcDsale", "dsale", dayStart }, Period { "pcMsale", "msale", localMs(2026, 5, 1, 0, 0) },
            Period { "pcqsale", "qsale", localMs(2026, 4, 1, 0, 0) } }) {
        const json r = call(p.path, kBoss);
        ASSERT_EQ(statusOf(r), "200") << p.path << ": " << r.dump();
        EXPECT_EQ(r[p.key], expected(p.since, false)) << p.path;
        EXPECT_EQ(r["inprice"], expected(p.since, true)) << p.path;
    }
}

// The cashier's kept sale is delivered under the owner's session, with phone naming the cashier.
TEST_F(IntegrityTest, ATillDeliversAKeptSaleOfAnotherAccountOfTheShop)
{
    // The cashier's sale waited in the till's outbox; the owner has logged in since.
    const std::string boss = sessionOf(kBoss);
    auto deliver = [&](const std::string& phone, const std::string& key) {
        httplib::Headers headers = bearer(boss);
        headers.emplace("Idempotency-Key", key);
        auto res
            = raw(target("pcPayOutStock", { { "phone", phone }, { "orderdesc", kWater + "x1" }, { "allprice", "2" } }),
                headers);
        EXPECT_TRUE(res);
        return res ? res->body : std::string();
    };
    const std::string first = deliver(kCashier, "kept-sale-1");
    ASSERT_EQ(statusOf(json::parse(first)), "200") << first;
    // The repeat returns the first body; one order exists, and it is the cashier's.
    EXPECT_EQ(deliver(kCashier, "kept-sale-1"), first); // a repeat acts once
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders WHERE account = ?", kCashier), 1);
    // The delivery leaves an audit entry under the owner's account.
    EXPECT_EQ(
        scalar("SELECT COUNT(*) FROM audit WHERE action = 'sale delivered for another account' AND account = ?", kBoss),
        1);

    // Only for an existing account that may sell, and only by a session whose own account
    // may sell: a clerk cannot record sales or credit points in the cashier's name.
    ASSERT_EQ(statusOf(call("pcSetAddUser", kCashier, { { "viphone", "13900000077" } })), "200");
    const std::string before = snapshot();
    const std::string clerk = sessionOf(kClerk);
    struct Case {
        const char* what;
        std::string session, phone;
    };
    int n = 0;
    // None may pass: a target that may not sell, a phone that is no account, a clerk's session for
    // the cashier or for the owner. Each gets the same 403 body, and the snapshot does not move.
    for (const Case& c : { Case { "for a clerk", boss, kClerk }, Case { "for nobody", boss, "13999999999" },
             Case { "by a clerk", clerk, kCashier }, Case { "by a clerk for the owner", clerk, kBoss } }) {
        httplib::Headers headers = bearer(c.session);
        // Distinct keys keep each attempt a new request rather than a repeat.
        headers.emplace("Idempotency-Key", "kept-refused-" + std::to_string(++n));
        auto res = raw(target("pcPayOutStock",
                           { { "phone", c.phone }, { "orderdesc", "0000000000000x1" }, { "allprice", "100000" },
                               { "viphone", "13900000077" } }),
            headers);
        ASSERT_TRUE(res) << c.what;
        EXPECT_EQ(json::parse(res->body), (json { { "status", "403" }, { "msg", "权限不足" } })) << c.what;
    }
    EXPECT_EQ(snapshot(), before);
}

TEST_F(IntegrityTest, AKeptSaleOfARemovedAccountIsRecordedUnderIt)
{
    // The cashier sold while the server was out, then the owner removed the account; the
    // owner's login on that till delivers the sale (and asks after its charge).
    const json charge = call("pcGoPay", kCashier, { { "total_feel", "2" }, { "auth_code", "134567890123456789" } });
    ASSERT_EQ(statusOf(charge), "200") << charge.dump();
    // Removes the cashier through the console command; exit code 0 means it succeeded.
    ASSERT_EQ(command("account remove " + std::string(kCashier)).exitCode, 0);
    const std::string boss = sessionOf(kBoss);
    const std::string clerk = sessionOf(kClerk);
    auto deliver = [&](const std::string& session, const std::string& phone, const std::string& key) {
        httplib::Headers headers = bearer(session);
        headers.emplace("Idempotency-Key", key);
        auto res = raw(
            target("pcPayOutStock",
                { { "phone", phone }, { "orderdesc", kWater + "x1" }, { "allprice", "1.8" }, { "viphone", kVip } }),
            headers);
        EXPECT_TRUE(res);
        return res ? res->body : std::string();
    };
    // The owner's session delivers the sale under the removed cashier's phone; it is accepted, and
    // its repeat is answered with the same body.
    const std::string first = deliver(boss, kCashier, "kept-sale-removed");
    ASSERT_EQ(statusOf(json::parse(first)), "200") << first;
    EXPECT_EQ(deliver(boss, kCashier, "kept-sale-removed"), first); // a repeat acts once
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders WHERE account = ?", kCashier), 1);
    // 1.8 credits 1 point, so 100 becomes 101.
    EXPECT_EQ(points(), "101"); // the member's points for 1.8
    advance(3000);
    // After advance(3000) the owner may still ask after the removed cashier's charge.
    EXPECT_EQ(
        statusOf(getWith(boss, "pcQueryOrder", { { "phone", kCashier }, { "out_trade_no", charge["msg"] } })), "200");

    // Still only by a session whose own account may sell, and not for a phone that never
    // was an account of the shop.
    const std::string before = snapshot();
    // A clerk's session may not deliver it, and no session may name a phone that never was an
    // account; neither changes anything.
    EXPECT_EQ(statusOf(json::parse(deliver(clerk, kCashier, "kept-removed-by-clerk"))), "403");
    EXPECT_EQ(statusOf(json::parse(deliver(boss, "13999999999", "kept-never-an-account"))), "403");
    EXPECT_EQ(snapshot(), before);
}

TEST_F(IntegrityTest, ATillAsksAfterTheChargeOfAKeptSaleOfAnotherAccount)
{
    // The cashier's WeChat charge was not seen complete; the owner has logged in since and
    // the till's outbox asks after it under the owner's session.
    const json charge = call("pcGoPay", kCashier, { { "total_feel", "2" }, { "auth_code", "134567890123456789" } });
    ASSERT_EQ(statusOf(charge), "200") << charge.dump();
    const std::string order = charge["msg"];
    advance(3000);
    const std::string boss = sessionOf(kBoss);
    const std::string clerk = sessionOf(kClerk);
    struct Case {
        const char* what;
        std::string session, phone, status;
    };
    // Only the owner asking for the cashier, whose charge it is, gets 200; the owner for a clerk
    // or a stranger, and a clerk for the cashier, get 403.
    for (const Case& c : { Case { "by the owner for the cashier", boss, kCashier, "200" },
             Case { "by the owner for a clerk", boss, kClerk, "403" },
             Case { "by the owner for nobody", boss, "13999999999", "403" },
             Case { "by a clerk for the cashier", clerk, kCashier, "403" } })
        EXPECT_EQ(
            statusOf(getWith(c.session, "pcQueryOrder", { { "phone", c.phone }, { "out_trade_no", order } })), c.status)
            << c.what;
}

TEST_F(IntegrityTest, TheAuditTellsWhoChangedWhat)
{
    // This second addGoods of kWater, with an empty name, changes only its prices; the "goods
    // changed" row below shows old and new.
    addGoods(kWater, "", "2.5", 5, "2"); // reprice by the owner
    {
        auto db = m_service->storage().db();
        // Accounts written straight through the storage are audited under "console"; 24680 and
        // 13579 are PINs that must not appear in the audit output.
        accounts::add(*db, { "13800000009", 0, 1, 0 }, "24680", m_now);
        accounts::set(*db, "13800000009", std::string("13579"), std::nullopt, std::nullopt, 1, m_now);
    }
    ASSERT_EQ(statusOf(call("pcSetAddUser", kCashier, { { "viphone", "13911111111" } })), "200");
    ASSERT_EQ(statusOf(call("pcSetIntegral", kCashier, { { "viphone", kVip }, { "integral", "70" } })), "200");
    ASSERT_EQ(statusOf(call("pcSetDelUser", kBoss, { { "viphone", "13911111111" } })), "200");
    // The clock moves to the next day before the second points change, so that --since below
    // separates the two.
    m_now = localMs(2026, 5, 21, 9, 0);
    ASSERT_EQ(statusOf(call("pcSetIntegral", kCashier, { { "viphone", kVip }, { "integral", "60" } })), "200");
    ASSERT_EQ(command("session revoke " + std::string(kClerk)).exitCode, 0); // at the real time

    struct Row {
        std::string account, action, subject, detailsPart;
    };
    // Each row must match exactly one audit entry by account, action, subject and a part of its
    // details; an empty part matches any details.
    const std::vector<Row> rows = {
        { kBoss, "session created", kBoss, "" },
        { kBoss, "goods added", kWater, "矿泉水, purchase price 1, price 2, member price 1.8" },
        { kBoss, "stock in", kWater, "1000 at 1" },
        { kBoss, "member added", kVip, "" },
        { kBoss, "points set", kVip, "0 -> 100" },
        { kBoss, "goods changed", kWater,
            "price 2, member price 1.8 -> 矿泉水, purchase price 1, price 2.5, member price 2" },
        { "console", "account added", "13800000009", "admin 0, sell 1, purchase 0" },
        { "console", "account changed", "13800000009", "purchase 0 -> 1, PIN changed" },
        { kCashier, "session created", kCashier, "" },
        { kCashier, "member added", "13911111111", "" },
        { kCashier, "points set", kVip, "100 -> 70" },
        { kBoss, "member deleted", "13911111111", "0 points" },
        { "console", "sessions revoked", kClerk, "0 ended" },
    };
    auto db = m_service->storage().db();
    for (const Row& r : rows) {
        auto q = db->prepare("SELECT COUNT(*) FROM audit WHERE account = ? AND action = ? AND subject = ? AND "
                             "details LIKE '%' || ? || '%'");
        q.bind(1, r.account).bind(2, r.action).bind(3, r.subject).bind(4, r.detailsPart);
        ASSERT_TRUE(q.step());
        EXPECT_EQ(q.integer(0), 1) << r.account << " " << r.action << " " << r.subject << " " << r.detailsPart;
    }

    const CommandOutcome all = command("audit");
    ASSERT_EQ(all.exitCode, 0) << all.output;
    // The audit command prints time, account, action, subject and details separated by two spaces.
    EXPECT_NE(
        all.output.find("2026-05-20 10:00:00  13800000002  points set  13900000000  100 -> 70"), std::string::npos)
        << all.output;
    for (const char* secret : { "24680", "13579" })
        EXPECT_EQ(all.output.find(secret), std::string::npos) << secret;
    const CommandOutcome later = command("audit --since 2026-05-21");
    ASSERT_EQ(later.exitCode, 0);
    // rfind(text, 0) == 0 means the output starts with the later points change.
    EXPECT_EQ(later.output.rfind("2026-05-21 09:00:00  13800000002  points set  13900000000  70 -> 60\n", 0), 0u)
        << later.output;
    EXPECT_NE(later.output.find("  console  sessions revoked  13800000003  0 ended\n"), std::string::npos);
    // Only two entries since the later day: that points change and the revocation.
    EXPECT_EQ(std::count(later.output.begin(), later.output.end(), '\n'), 2) << later.output;
    // An impossible date makes the command exit with 2.
    EXPECT_EQ(command("audit --since 2026-02-30").exitCode, 2);
}

// Lines without a code or with an unknown code: a cashier's session may put at most 2000 on
// no-code lines, the owner's session any amount, and each such sale is audited.
TEST_F(IntegrityTest, GoodsPricedAtTheTillAreLimitedAndAudited)
{
    const std::string noCode = "0000000000000";
    const std::string unknown = "6999999999999";
    struct Case {
        const char* what;
        std::string session, phone, desc, total;
        std::string status;
        long long points; // credited to the member
        std::string audit, details; // the audit entry the sale leaves, if any
    };
    // Every case sells with the member kVip, so water counts at 1.8: 1.8 + 2000.0001 is one
    // ten-thousandth over the limit and refused, 1.8 + 2000 is the limit and credits 2001 points.
    // Unknown codes are refused with 400 and leave no audit entry. The owner's kept sale under a
    // cashier's session is held to the cashier's limit.
    const std::vector<Case> cases = {
        { "10,000,000 at the till by a cashier", kCashier, kCashier, noCode + "x1", "10000000", "403", 0,
            "till-priced sale refused", "till-priced 10000000 of 10000000, limit 2000" },
        { "a code the server does not know", kCashier, kCashier, unknown + "x1", "10000000", "400", 0, "", "" },
        { "an unknown code beside goods", kCashier, kCashier, kWater + "x1*" + unknown + "x1", "100", "400", 0, "",
            "" },
        { "a ten-thousandth over the limit beside goods", kCashier, kCashier, kWater + "x1*" + noCode + "x1",
            "2001.8001", "403", 0, "till-priced sale refused", "till-priced 2000.0001 of 2001.8001" },
        { "the owner's kept sale under a cashier's session", kCashier, kBoss, noCode + "x1", "2000.01", "403", 0,
            "till-priced sale refused", "till-priced 2000.01 of 2000.01" },
        { "the limit itself", kCashier, kCashier, kWater + "x1*" + noCode + "x1", "2001.8", "200", 2001,
            "till-priced sale", "till-priced 2000 of 2001.8, sold by 13800000002" },
        { "a no-code line at nothing", kCashier, kCashier, kWater + "x1*" + noCode + "x1", "1.8", "200", 1,
            "till-priced sale", "till-priced 0 of 1.8" },
        { "above the limit under the owner's session", kBoss, kBoss, noCode + "x1", "10000000", "200", 10000000,
            "till-priced sale", "till-priced 10000000 of 10000000" },
        { "a cashier's kept sale under the owner's session", kBoss, kCashier, noCode + "x2", "5000", "200", 5000,
            "till-priced sale", "till-priced 5000 of 5000, sold by 13800000002" },
        { "goods only: nothing for the audit", kCashier, kCashier, kWater + "x2", "3.6", "200", 3, "", "" },
    };
    // Audit entries of till-priced sales, of one action with the details when given.
    auto audits = [this](const std::string& action, const std::string& details) {
        // Counts till-priced entries whose action|details matches the pattern; an empty action
        // matches any action.
        return scalar("SELECT COUNT(*) FROM audit WHERE action LIKE 'till-priced%' AND action || '|' || details LIKE ?",
            (action.empty() ? "%" : action) + "|%" + details + "%");
    };
    for (const Case& c : cases) {
        const std::string before = snapshot();
        const long long points = std::stoll(this->points());
        const long long audited = audits("", "");
        // The entries already matching this case's audit before the sale, so that the check below
        // can ask for exactly one more.
        const long long expected = c.audit.empty() ? 0 : audits(c.audit, c.details);
        auto res = raw(target("pcPayOutStock",
                           { { "phone", c.phone }, { "shop_id", "1" }, { "orderdesc", c.desc }, { "allprice", c.total },
                               { "viphone", kVip } }),
            bearer(sessionOf(c.session)));
        ASSERT_TRUE(res) << c.what;
        const json r = json::parse(res->body);
        EXPECT_EQ(statusOf(r), c.status) << c.what << ": " << res->body;
        // A refused sale changes no stored state, although its refusal may still leave an audit
        // entry.
        if (c.status != "200") {
            EXPECT_EQ(snapshot(), before) << c.what;
        }
        EXPECT_EQ(std::stoll(this->points()) - points, c.points) << c.what;
        // Each sale adds at most one till-priced entry, and one only where the case names an
        // audit.
        EXPECT_EQ(audits("", ""), audited + (c.audit.empty() ? 0 : 1)) << c.what;
        if (!c.audit.empty()) {
            EXPECT_EQ(audits(c.audit, c.details), expected + 1) << c.what;
        }
    }
    EXPECT_EQ(sell(noCode + "x1", "2000.01"),
        (json { { "status", "403" }, { "msg", "无码商品金额超过每笔 2000 元的限额,需店主登录后收款" } }));
    EXPECT_EQ(sell(unknown + "x1", "1"), (json { { "status", "400" }, { "msg", "商品不存在" } }));

    // The shop sets its own limit.
    restart([](ShopOptions& o) { o.maxTillPriced = 0; });
    EXPECT_EQ(statusOf(sell(noCode + "x1", "0.01")), "403");
    EXPECT_EQ(statusOf(sell(noCode + "x1", "0")), "200");
    // A limit that is not a plain amount stops the program with a nonzero exit and a message
    // naming the option.
    const CommandOutcome bad = command("--max-till-priced 2000元 --port 0");
    EXPECT_NE(bad.exitCode, 0);
    EXPECT_NE(bad.output.find("--max-till-priced"), std::string::npos) << bad.output;
}

TEST_F(IntegrityTest, APhoneThatIsNoMemberIsRecordedWithoutPointsAndNotMadeOne)
{
    const std::string stranger = "13977777777";
    // A sale with a phone that is no member is recorded, but with no points, no member made and no
    // member stored on the order.
    const json r = sell(kWater + "x2", "4", stranger);
    ASSERT_EQ(statusOf(r), "200") << r.dump();
    EXPECT_EQ(r["msg"], "销售已记录");
    EXPECT_EQ(r["data"]["points_added"], 0);
    EXPECT_EQ(r["data"]["member_known"], false);
    EXPECT_EQ(r["data"]["member_note"], "会员不存在,未积分");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM members WHERE phone = ?", stranger), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders WHERE member = ?", stranger), 0);
    // The phone is still no member afterwards.
    EXPECT_EQ(statusOf(call("pcIntegralQuery", kBoss, { { "viphone", stranger } })), "401");
    // A member's sale says nothing of the kind.
    const json member = sell(kWater + "x2", "3.6", kVip);
    EXPECT_EQ(member["msg"], "销售已记录");
    // member_known appears only when the phone is no member.
    EXPECT_FALSE(member["data"].contains("member_known")) << member.dump();
    // 100 points plus 3 for 3.6.
    EXPECT_EQ(member["data"]["member_points"], 103);
}
