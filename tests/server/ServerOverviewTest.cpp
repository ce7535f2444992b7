// The owner's overview: each day's takings by payment and the goods that brought in most,
// from the sales and refunds as recorded, checked against the same sales read back through
// the journal; only the owner may ask, and only for a real period.
#include "Money.h"
#include "ShopServerFixture.h"

#include <cmath>
#include <map>
#include <string>

using nlohmann::json;

namespace {
// Bar codes of the two goods; the trailing numbers are their sale prices in yuan.
const std::string kWater = "6901234567892"; // 2
const std::string kBread = "6901234567893"; // 5
using Query = std::vector<std::pair<std::string, std::string>>;
}

// Every sale goes through the till's own requests and every refund through the owner's. Answers
// are compared as plain maps, both against worked totals and against pcSaleJournal.
class OverviewTest : public ShopServerTest {
protected:
    void SetUp() override
    {
        // The goods are added after m_now is set back, so stock and sales both start on
        // 2026-05-18.
        ShopServerTest::SetUp();
        // The sales start two days before the fixture's day, before anyone logged in.
        m_now = localMs(2026, 5, 18, 9, 0);
        addGoods(kWater, "矿泉水", "2", 100);
        addGoods(kBread, "面包", "5", 50);
    }

    // A cashier request with phone and shop_id first, then the caller's fields, all under one
    // Idempotency-Key.
    json keyed(const std::string& path, const std::string& key, const Query& query)
    {
        Query q { { "phone", kCashier }, { "shop_id", "1" } };
        q.insert(q.end(), query.begin(), query.end());
        auto res = rawAs(kCashier, target(path, q), { { "Idempotency-Key", key } });
        EXPECT_TRUE(res) << path;
        return res ? json::parse(res->body, nullptr, false) : json();
    }

    // A sale as the till sends it; paid by WeChat when `wechat`. Its number.
    std::string sell(const std::string& desc, const std::string& total, bool wechat = false)
    {
        // m_sales numbers the keys. A WeChat sale sends the same key to pcGoPay and then to
        // pcPayOutStock.
        const std::string key = "sale-" + std::to_string(++m_sales);
        if (wechat) {
            const json paid = keyed("pcGoPay", key, { { "total_feel", total }, { "auth_code", "134567890123456789" } });
            EXPECT_EQ(statusOf(paid), "200") << paid.dump();
            // The sale is recorded 3 s after its payment.
            advance(3000);
        }
        const json r = keyed("pcPayOutStock", key, { { "orderdesc", desc }, { "allprice", total } });
        EXPECT_EQ(statusOf(r), "200") << r.dump();
        // The order number as a string, or empty when the reply has no data, so a failed sale
        // gives an empty number to any later refund.
        return r.contains("data") ? std::to_string(r["data"]["order_id"].get<long long>()) : std::string();
    }

    void refund(const std::string& number, const std::string& lines)
    {
        Query q { { "phone", kBoss }, { "shop_id", "1" }, { "number", number }, { "lines", lines } };
        // Refund keys draw on the same counter as sales, so no two requests in a test share a key.
        auto res
            = rawAs(kBoss, target("pcSaleRefund", q), { { "Idempotency-Key", "refund-" + std::to_string(++m_sales) } });
        // An ASSERT in a void helper ends only the helper; the test goes on after a failed refund.
        ASSERT_TRUE(res);
        ASSERT_EQ(statusOf(json::parse(res->body)), "200") << res->body;
    }

    json daily(const std::string& from, const std::string& to, const std::string& who = kBoss)
    {
        return call("pcOverviewDaily", who, { { "from", from }, { "to", to } });
    }
    // count defaults to "10", more than the goods any test sells, so no row falls into "others".
    json top(const std::string& from, const std::string& to, const std::string& count = "10")
    {
        return call("pcOverviewTop", kBoss, { { "from", from }, { "to", to }, { "count", count } });
    }

    // day -> (cash, wechat) as the overview answers it.
    std::map<std::string, std::pair<std::string, std::string>> dailyFigures(
        const std::string& from, const std::string& to)
    {
        const json r = daily(from, to);
        EXPECT_EQ(statusOf(r), "200") << r.dump();
        std::map<std::string, std::pair<std::string, std::string>> out;
        // Each row's cash and WeChat amounts are kept as the strings the server sent, so
        // formatting is compared exactly.
        for (const auto& row : r["data"]["rows"])
            out[row["day"]] = { row["cash"], row["wechat"] };
        return out;
    }

    // The same days read back through the journal: each sale's amount in by its payment,
    // each refund's out by its own; days with nothing left out.
    std::map<std::string, std::pair<std::string, std::string>> journalFigures(const std::vector<std::string>& days)
    {
        std::map<std::string, std::pair<std::string, std::string>> out;
        for (const std::string& day : days) {
            long long cash = 0, wechat = 0;
            bool any = false;
            const json r = call("pcSaleJournal", kBoss, { { "date", day } });
            for (const auto& row : r["data"]["rows"]) {
                // Amounts become ten-thousandths of a yuan: "5" gives 50000, and a refund of it
                // gives -50000. money::format of the sum must then read like the overview's
                // strings.
                const double yuan = std::stod(row["amount"].get<std::string>());
                const long long units = std::llround(yuan * 10000) * (row["kind"] == "refund" ? -1 : 1);
                (row["payment"] == "微信" ? wechat : cash) += units;
                any = true;
            }
            // A day with no journal rows is left out, as the overview leaves out a day with no
            // sales, e.g. 2026-05-17 below.
            if (any)
                out[day] = { money::format(cash), money::format(wechat) };
        }
        return out;
    }

    // bar_code -> amount, with "其他" for the rest.
    std::map<std::string, std::string> topFigures(const json& r)
    {
        std::map<std::string, std::string> out;
        for (const auto& row : r["data"]["rows"])
            out[row["bar_code"]] = row["amount"];
        // "others" is an empty string when every good has its own row; only a non-empty value adds
        // the "其他" entry.
        if (!r["data"]["others"].get<std::string>().empty())
            out["其他"] = r["data"]["others"];
        return out;
    }

    // Counts sales and refunds together, for their keys.
    int m_sales = 0;
};

TEST_F(OverviewTest, DaysCountSalesByPaymentAndRefundsOnTheDayPaidBackAsTheJournalShowsThem)
{
    // 18th: a is three water for 6 in cash, then b is two bread for 10 by WeChat a minute later.
    // 19th: water plus bread for 7 in cash.
    const std::string a = sell(kWater + "x3", "6");
    advance(60 * 1000);
    const std::string b = sell(kBread + "x2", "10", true);
    m_now = localMs(2026, 5, 19, 11, 0);
    sell(kWater + "x1*" + kBread + "x1", "7");
    m_now = localMs(2026, 5, 20, 9, 30);
    // Both refunds fall on the 20th, not on the days of a or b.
    refund(a, R"([{"line":1,"quantity":1}])");
    refund(b, R"([{"line":1,"quantity":1}])");
    sell(kBread + "x1", "5", true);

    const auto figures = dailyFigures("2026-05-01", "2026-05-20");
    const std::map<std::string, std::pair<std::string, std::string>> expected {
        { "2026-05-18", { "6", "10" } }, { "2026-05-19", { "7", "0" } },
        { "2026-05-20", { "-2", "0" } }, // cash 2 back; WeChat 5 sold, 5 back
    };
    EXPECT_EQ(figures, expected);
    // The journal for the 17th is empty, so both maps leave that day out.
    EXPECT_EQ(figures, journalFigures({ "2026-05-17", "2026-05-18", "2026-05-19", "2026-05-20" }));
    // Oldest first, only the days asked for.
    const json r = daily("2026-05-19", "2026-05-20");
    ASSERT_EQ(r["data"]["rows"].size(), 2u) << r.dump();
    EXPECT_EQ(r["data"]["rows"][0]["day"], "2026-05-19");
    // A day after every sale gives no rows at all, not a row of zeros.
    EXPECT_EQ(daily("2026-05-21", "2026-05-21")["data"]["rows"].size(), 0u);
}

TEST_F(OverviewTest, GoodsCountAtWhatTheSaleChargedLessRefundsWithTheRestAsOthers)
{
    // Water sells at 2 and bread at 5 here, so the 19th's mixed sale of 7 splits into 2 and 5.
    const std::string a = sell(kWater + "x3", "6");
    sell(kBread + "x2", "10", true);
    m_now = localMs(2026, 5, 19, 11, 0);
    sell(kWater + "x1*" + kBread + "x1", "7");
    // Prices changed after the sales count for nothing already sold.
    addGoods(kWater, "", "3", 1);
    addGoods(kBread, "", "9", 1);
    m_now = localMs(2026, 5, 20, 9, 30);
    // Two water back from a, at the 2 it was sold for: -4, not -6.
    refund(a, R"([{"line":1,"quantity":2}])");

    const json all = top("2026-05-18", "2026-05-20");
    ASSERT_EQ(statusOf(all), "200") << all.dump();
    ASSERT_EQ(all["data"]["rows"].size(), 2u) << all.dump();
    // Bread 10 + 5 = 15 comes before water 6 + 2 - 4 = 4, so the larger amount leads.
    EXPECT_EQ(all["data"]["rows"][0], (json { { "bar_code", kBread }, { "name", "面包" }, { "amount", "15" } }));
    EXPECT_EQ(all["data"]["rows"][1], (json { { "bar_code", kWater }, { "name", "矿泉水" }, { "amount", "4" } }));
    EXPECT_EQ(all["data"]["others"], "");
    // The goods add up to the days' takings.
    long long days = 0;
    for (const auto& [day, paid] : dailyFigures("2026-05-18", "2026-05-20"))
        days += std::llround((std::stod(paid.first) + std::stod(paid.second)) * 10000);
    // Daily totals are 16 on the 18th, 7 on the 19th and -4 on the 20th; they sum to 19 = 15 + 4.
    EXPECT_EQ(money::format(days), "19");

    // With count 1, bread keeps its row and water's 4 goes to "其他".
    EXPECT_EQ(topFigures(top("2026-05-18", "2026-05-20", "1")),
        (std::map<std::string, std::string> { { kBread, "15" }, { "其他", "4" } }));
    // The refund of the 20th is deducted in its own period, not in the sale's.
    EXPECT_EQ(topFigures(top("2026-05-18", "2026-05-19")),
        (std::map<std::string, std::string> { { kBread, "15" }, { kWater, "8" } }));
    // The 20th holds only the refund, so water is negative on its own.
    EXPECT_EQ(topFigures(top("2026-05-20", "2026-05-20")), (std::map<std::string, std::string> { { kWater, "-4" } }));
    EXPECT_EQ(topFigures(top("2026-05-21", "2026-05-21")), (std::map<std::string, std::string> {}));
}

TEST_F(OverviewTest, ASaleRecordedWithTheClockSetBackCountsOnTheDayItWasRecorded)
{
    m_now = localMs(2026, 5, 19, 11, 0);
    sell(kWater + "x1", "2");
    m_now = localMs(2026, 5, 20, 9, 0);
    sell(kBread + "x1", "5");
    // The server's clock went back: a later sale, recorded on an earlier day.
    m_now = localMs(2026, 5, 10, 9, 0);
    // Recorded on the 10th though it is the third sale, so it counts only when the 10th is asked
    // for.
    sell(kWater + "x4", "8");
    m_now = localMs(2026, 5, 20, 10, 0);
    sell(kBread + "x2", "10");

    // Bread 5 + 10 and water 2. The 8 recorded on the 10th stays out of this period.
    EXPECT_EQ(topFigures(top("2026-05-19", "2026-05-20")),
        (std::map<std::string, std::string> { { kBread, "15" }, { kWater, "2" } }));
    EXPECT_EQ(topFigures(top("2026-05-10", "2026-05-10")), (std::map<std::string, std::string> { { kWater, "8" } }));
    EXPECT_EQ(dailyFigures("2026-05-10", "2026-05-20"),
        (std::map<std::string, std::pair<std::string, std::string>> {
            { "2026-05-10", { "8", "0" } }, { "2026-05-19", { "2", "0" } }, { "2026-05-20", { "15", "0" } } }));
}

TEST_F(OverviewTest, SalesKeptBeforeTheirLinesPricesCountByTheirTotalsAsTheJournalShowsThem)
{
    // two is two water and one bread for 9; the next sale is three water for 6. Both are on the
    // 18th.
    const std::string two = sell(kWater + "x2*" + kBread + "x1", "9");
    sell(kWater + "x3", "6");
    {
        auto db = m_service->storage().db();
        // withoutRefundsSql() runs against the live database, and the schema is then marked as
        // version 6, in the form each backend keeps it. The restart then opens it as an older
        // shop.
        db->exec(withoutRefundsSql());
        db->exec(onPostgres() ? "UPDATE schema_version SET version = 6" : "PRAGMA user_version = 6");
    }
    restart();
    // The restart must add the order_lines_goods index to the older schema.
    EXPECT_EQ(scalar(onPostgres() ? "SELECT COUNT(*) FROM pg_indexes WHERE indexname = 'order_lines_goods'"
                                  : "SELECT COUNT(*) FROM sqlite_master WHERE name = 'order_lines_goods'"),
        1)
        << "an older shop gets the overview's indexes";
    m_now = localMs(2026, 5, 18, 12, 0);
    // A sale made after the upgrade, recorded with its line prices.
    sell(kBread + "x1", "5");
    // A sale of one line was charged its total for its goods; the lines of a sale of
    // several cannot be told apart and count among the rest.
    EXPECT_EQ(topFigures(top("2026-05-18", "2026-05-18")),
        (std::map<std::string, std::string> { { kWater, "6" }, { kBread, "5" }, { "其他", "9" } }));
    // 9 + 6 + 5 = 20, all cash.
    EXPECT_EQ(dailyFigures("2026-05-18", "2026-05-18"),
        (std::map<std::string, std::pair<std::string, std::string>> { { "2026-05-18", { "20", "0" } } }));
    EXPECT_EQ(dailyFigures("2026-05-18", "2026-05-18"), journalFigures({ "2026-05-18" }));
    // Their whole refund goes back from where they counted.
    m_now = localMs(2026, 5, 19, 12, 0);
    // Refunding every line of sale two takes its 9 from "其他", which drops to "0"; water and bread
    // are unchanged.
    refund(two, R"([{"line":1,"quantity":2},{"line":2,"quantity":1}])");
    EXPECT_EQ(topFigures(top("2026-05-18", "2026-05-19")),
        (std::map<std::string, std::string> { { kWater, "6" }, { kBread, "5" }, { "其他", "0" } }));
}

TEST_F(OverviewTest, OnlyTheOwnerAsksAndOnlyForARealPeriodOfAtMostAYear)
{
    sell(kWater + "x1", "2");
    // Both a cashier and a clerk are refused on both paths, even for a valid period.
    for (const char* who : { kCashier, kClerk }) {
        for (const char* path : { "pcOverviewDaily", "pcOverviewTop" }) {
            const json r = call(path, who, { { "from", "2026-05-18" }, { "to", "2026-05-18" } });
            EXPECT_EQ(statusOf(r), "403") << who << " " << path;
            EXPECT_EQ(r["msg"], "权限不足") << r.dump();
        }
    }
    struct Case {
        const char* from;
        const char* to;
        const char* count;
        const char* status;
        const char* msg;
    };
    // Each case sends from, an optional to, and count to pcOverviewTop. A nullptr to omits the
    // field.
    const std::vector<Case> cases {
        { "2025-05-20", "2026-05-20", "10", "200", "ok" }, // 366 days
        { "2025-05-19", "2026-05-20", "10", "400", "日期无效" }, // 367 days
        { "2026-05-20", "2026-05-19", "10", "400", "日期无效" },
        { "2026-5-18", "2026-05-20", "10", "400", "日期无效" },
        { "2026-02-30", "2026-03-02", "10", "400", "日期无效" },
        { "", "2026-05-20", "10", "400", "日期无效" },
        { "2026-05-18", nullptr, "10", "400", "日期无效" },
        { "2026-05-18", "2026-05-20", "0", "400", "参数错误: count" },
        { "2026-05-18", "2026-05-20", "51", "400", "参数错误: count" },
        { "2026-05-18", "2026-05-20", "x", "400", "参数错误: count" },
        { "2026-05-18", "2026-05-20", "50", "200", "ok" },
    };
    for (const auto& c : cases) {
        Query q { { "from", c.from } };
        if (c.to)
            q.push_back({ "to", c.to });
        // Adds count to a copy, so q still holds only the dates for pcOverviewDaily.
        const json t = call("pcOverviewTop", kBoss, [&] {
            Query withCount = q;
            withCount.push_back({ "count", c.count });
            return withCount;
        }());
        EXPECT_EQ(statusOf(t), c.status) << c.from << " " << (c.to ? c.to : "-") << " " << c.count;
        EXPECT_EQ(t["msg"], c.msg) << t.dump();
        // pcOverviewDaily takes no count, so it is checked only on the cases with the default
        // count, whose outcome rests on the dates alone.
        if (std::string(c.count) == "10") {
            const json d = call("pcOverviewDaily", kBoss, q);
            EXPECT_EQ(statusOf(d), c.status) << c.from << " " << (c.to ? c.to : "-");
            EXPECT_EQ(d["msg"], c.msg) << d.dump();
        }
    }
}
