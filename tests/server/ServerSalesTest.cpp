// Members, sale posting, the sandbox payment provider and the statistics.
#include "ShopServerFixture.h"

#include <thread>

using nlohmann::json;

TEST_F(ShopServerTest, MembersAreAddedQueriedRedeemedAndDeleted)
{
    const std::string vip = "13900000000";
    EXPECT_EQ(statusOf(call("pcIntegralQuery", kCashier, { { "viphone", vip } })), "401");
    EXPECT_EQ(statusOf(call("pcSetAddUser", kCashier, { { "viphone", vip } })), "200");
    EXPECT_EQ(statusOf(call("pcSetAddUser", kCashier, { { "viphone", vip } })), "401");
    json r = call("pcIntegralQuery", kCashier, { { "viphone", vip } });
    ASSERT_EQ(statusOf(r), "200");
    EXPECT_EQ(r["msg"]["inttegral"], "0");

    EXPECT_EQ(statusOf(call("pcSetIntegral", kBoss, { { "viphone", vip }, { "integral", "120" } })), "200");
    // Staff may redeem (lower the balance) but not raise it.
    EXPECT_EQ(statusOf(call("pcSetIntegral", kCashier, { { "viphone", vip }, { "integral", "100" } })), "200");
    EXPECT_EQ(statusOf(call("pcSetIntegral", kCashier, { { "viphone", vip }, { "integral", "500" } })), "403");
    EXPECT_EQ(call("pcIntegralQuery", kCashier, { { "viphone", vip } })["msg"]["inttegral"], "100");
    EXPECT_EQ(statusOf(call("pcSetIntegral", kBoss, { { "viphone", "13911111111" }, { "integral", "1" } })), "401");

    EXPECT_EQ(statusOf(call("pcSetDelUser", kCashier, { { "viphone", vip } })), "403");
    EXPECT_EQ(statusOf(call("pcSetDelUser", kBoss, { { "viphone", vip } })), "200");
    EXPECT_EQ(statusOf(call("pcSetDelUser", kBoss, { { "viphone", vip } })), "401");
    EXPECT_EQ(statusOf(call("pcIntegralQuery", kCashier, { { "viphone", vip } })), "401");
}

TEST_F(ShopServerTest, PostingASaleLowersStockAndCreditsWholePoints)
{
    addGoods("6901234567892", "矿泉水", "2", 24, "1.8");
    addGoods("6901234567893", "饼干", "5.5", 10);
    ASSERT_EQ(statusOf(call("pcSetAddUser", kCashier, { { "viphone", "13900000000" } })), "200");

    // A member sale with a line the server does not know (a no-code line at the till).
    json r = call("pcPayOutStock", kCashier,
        { { "orderdesc", "6901234567892x2*6901234567893x3*0000000000000x1" }, { "allprice", "25.5" },
            { "viphone", "13900000000" } });
    ASSERT_EQ(statusOf(r), "200") << r.dump();
    EXPECT_EQ(stockOf("6901234567892"), 22);
    EXPECT_EQ(stockOf("6901234567893"), 7);
    EXPECT_EQ(call("pcIntegralQuery", kCashier, { { "viphone", "13900000000" } })["msg"]["inttegral"], "25");

    // Without a member: no points for anybody.
    r = call("pcPayOutStock", kCashier, { { "orderdesc", "6901234567892x1" }, { "allprice", "2" } });
    ASSERT_EQ(statusOf(r), "200");
    EXPECT_EQ(stockOf("6901234567892"), 21);
    EXPECT_EQ(call("pcIntegralQuery", kCashier, { { "viphone", "13900000000" } })["msg"]["inttegral"], "25");

    // A member that has gone in between: the sale is kept, the reply says no points.
    r = call("pcPayOutStock", kCashier,
        { { "orderdesc", "6901234567892x1" }, { "allprice", "1.8" }, { "viphone", "13922222222" } });
    ASSERT_EQ(statusOf(r), "200");
    EXPECT_NE(r["data"]["member_note"].get<std::string>().find("未积分"), std::string::npos) << r.dump();
    EXPECT_EQ(call("pcDsale", kBoss)["dsale"], "29.3");

    EXPECT_EQ(
        statusOf(call("pcPayOutStock", kClerk, { { "orderdesc", "6901234567892x1" }, { "allprice", "2" } })), "403");
    EXPECT_EQ(stockOf("6901234567892"), 20);
}

TEST_F(ShopServerTest, TheNoCodeCodeIsNeverGoodsOfTheShop)
{
    // Goods cannot be stocked in under it: every till's no-code lines would take their price.
    const json refused = call("pcAddGoods", kBoss,
        { { "bar_code", "0000000000000" }, { "name", "散装" }, { "TypeId", "11" }, { "in_price", "1" },
            { "price", "2" }, { "unit", "个" }, { "stock", "5" } });
    EXPECT_EQ(statusOf(refused), "400") << refused.dump();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM goods"), 0);
    // A shop whose goods took it before still sells no-code lines at the till's price.
    m_service->storage().db()->exec("INSERT INTO goods(bar_code, name, type_id, unit, in_price, price, stock) "
                                    "VALUES('0000000000000', '散装', 11, '个', 10000, 20000, 5)");
    const json sold = call("pcPayOutStock", kCashier, { { "orderdesc", "0000000000000x1" }, { "allprice", "7.5" } });
    EXPECT_EQ(statusOf(sold), "200") << sold.dump();
    EXPECT_EQ(stockOf("0000000000000"), 5);
}

TEST_F(ShopServerTest, ASaleWhoseLinesTheDatabaseRefusesLeavesNothingAndTheNextSalesGoThrough)
{
    addGoods("6901234567892", "矿泉水", "2", 100);
    // The database itself refuses lines of more than 50 pieces: the line is written after
    // the order and the stock, and its answer is not what the sale waits for.
    m_service->storage().db()->exec(onPostgres()
            ? "ALTER TABLE order_lines ADD CONSTRAINT small_lines CHECK (quantity <= 50)"
            : "CREATE TRIGGER small_lines BEFORE INSERT ON order_lines WHEN NEW.quantity > 50 "
              "BEGIN SELECT RAISE(ABORT, 'too many pieces'); END");
    const std::string before = snapshot();
    const auto sell = [&](const std::string& key, int pieces) {
        const auto r = rawAs(kCashier,
            target("pcPayOutStock",
                { { "phone", kCashier }, { "shop_id", "1" }, { "orderdesc", "6901234567892x" + std::to_string(pieces) },
                    { "allprice", std::to_string(2 * pieces) } }),
            { { "Idempotency-Key", key } });
        EXPECT_TRUE(r) << key;
        return r ? statusOf(json::parse(r->body)) : std::string();
    };
    EXPECT_EQ(sell("sale-1", 60), "500");
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM idempotency_keys"), 0);
    // The key was not kept: the till's next try with it is a sale of its own. Every
    // connection of the pool sells again.
    EXPECT_EQ(sell("sale-1", 2), "200");
    for (int i = 2; i <= 12; ++i)
        EXPECT_EQ(sell("sale-" + std::to_string(i), 1), "200") << i;
    EXPECT_EQ(stockOf("6901234567892"), 100 - 2 - 11);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders"), 12);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM idempotency_keys"), 12);
}

TEST_F(ShopServerTest, ASaleWhoseStockOrPointsTheDatabaseRefusesLeavesNothingAndTheNextSalesGoThrough)
{
    // The stock and the member's points are written before the order, and the sale waits
    // for the order's number, not for their answers.
    struct Case {
        const char* what;
        int pieces; // a point for each, at 1 yuan a piece
        const char* postgres;
        const char* sqlite;
    };
    const Case cases[] = {
        { "stock", 31, "ALTER TABLE goods ADD CONSTRAINT some_stock CHECK (stock >= 0)",
            "CREATE TRIGGER some_stock BEFORE UPDATE OF stock ON goods WHEN NEW.stock < 0 "
            "BEGIN SELECT RAISE(ABORT, 'out of stock'); END" },
        { "points", 25, "ALTER TABLE members ADD CONSTRAINT few_points CHECK (points <= 20)",
            "CREATE TRIGGER few_points BEFORE UPDATE OF points ON members WHEN NEW.points > 20 "
            "BEGIN SELECT RAISE(ABORT, 'too many points'); END" },
    };
    const std::string vip = "13900000000";
    ASSERT_EQ(statusOf(call("pcSetAddUser", kCashier, { { "viphone", vip } })), "200");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string code = std::string("69012345678") + (c.what[0] == 's' ? "92" : "93");
        addGoods(code, "矿泉水", "1", 30); // 30 in stock; a member holds at most 20 points
        m_service->storage().db()->exec(onPostgres() ? c.postgres : c.sqlite);
        const std::string before = snapshot();
        const auto sell = [&](const std::string& key, int pieces) {
            const auto r = rawAs(kCashier,
                target("pcPayOutStock",
                    { { "phone", kCashier }, { "shop_id", "1" }, { "orderdesc", code + "x" + std::to_string(pieces) },
                        { "allprice", std::to_string(pieces) }, { "viphone", vip } }),
                { { "Idempotency-Key", key } });
            EXPECT_TRUE(r) << key;
            return r ? json::parse(r->body) : json();
        };
        const std::string prefix = std::string(c.what) + "-";
        EXPECT_EQ(statusOf(sell(prefix + "1", c.pieces)), "500");
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM idempotency_keys WHERE key = ?", prefix + "1"), 0);
        // The key was not kept, and every connection of the pool sells again, the member's
        // balance in each reply.
        const json again = sell(prefix + "1", 1);
        ASSERT_EQ(statusOf(again), "200") << again.dump();
        long long points = again["data"]["member_points"].get<long long>();
        for (int i = 2; i <= 12; ++i) {
            const json r = sell(prefix + std::to_string(i), 1);
            ASSERT_EQ(statusOf(r), "200") << i << r.dump();
            EXPECT_EQ(r["data"]["member_points"], ++points) << i;
        }
        EXPECT_EQ(stockOf(code), 30 - 12);
        EXPECT_EQ(scalar("SELECT points FROM members WHERE phone = ?", vip), points);
        m_service->storage().db()->exec("UPDATE members SET points = 0");
    }
}

TEST_F(ShopServerTest, TwoTillsSellingTheSameGoodsAtOnceLoseNoStockUpdate)
{
    addGoods("6901234567892", "矿泉水", "0.1", 1000);
    addGoods("6901234567893", "饼干", "0.2", 1000);
    constexpr int kSales = 60;
    const httplib::Headers session = bearer(sessionOf(kCashier));
    auto till = [this, &session](int quantity, const std::string& total) {
        httplib::Client client("127.0.0.1", m_port);
        for (int i = 0; i < kSales; ++i) {
            const std::string target = std::string("/pcPayOutStock?phone=") + kCashier
                + "&shop_id=1&orderdesc=6901234567892x" + std::to_string(quantity)
                + "*6901234567893x1&allprice=" + total;
            auto res = client.Get(target.c_str(), session);
            ASSERT_TRUE(res);
            ASSERT_EQ(statusOf(json::parse(res->body)), "200") << res->body;
        }
    };
    std::thread a(till, 1, "0.3"), b(till, 2, "0.4");
    a.join();
    b.join();
    EXPECT_EQ(stockOf("6901234567892"), 1000 - kSales * 1 - kSales * 2);
    EXPECT_EQ(stockOf("6901234567893"), 1000 - 2 * kSales);
    // 60 sales of 0.3 and 60 of 0.4: exactly 42, not 41.99999.
    EXPECT_EQ(call("pcDsale", kBoss)["dsale"], "42");
    const json top = call("pcTopsale", kBoss, { { "tdsourcetag", "s_pctim_aiomsg" } });
    ASSERT_EQ(statusOf(top), "200");
    EXPECT_EQ(top["top"][0]["bar_code"], "6901234567892");
    EXPECT_EQ(top["top"][0]["num"], 3 * kSales);
}

TEST_F(ShopServerTest, SandboxChargesAfterItsDelayAndDeclinesItsPrefix)
{
    json r = call("pcGoPay", kCashier, { { "total_feel", "25.5" }, { "auth_code", "134567890123456789" } });
    ASSERT_EQ(statusOf(r), "200");
    const std::string order = r["msg"];
    EXPECT_EQ(order.rfind("SANDBOX", 0), 0u) << order;
    EXPECT_EQ(statusOf(call("pcQueryOrder", kCashier, { { "out_trade_no", order } })), "202");
    advance(2999);
    EXPECT_EQ(statusOf(call("pcQueryOrder", kCashier, { { "out_trade_no", order } })), "202");
    advance(1);
    EXPECT_EQ(statusOf(call("pcQueryOrder", kCashier, { { "out_trade_no", order } })), "200");

    r = call("pcGoPay", kCashier, { { "total_feel", "3" }, { "auth_code", "991234567890123456" } });
    const std::string declined = r["msg"];
    advance(60000);
    EXPECT_EQ(statusOf(call("pcQueryOrder", kCashier, { { "out_trade_no", declined } })), "402");
    EXPECT_EQ(statusOf(call("pcQueryOrder", kCashier, { { "out_trade_no", "SANDBOXnothing" } })), "401");
    EXPECT_EQ(
        statusOf(call("pcGoPay", kCashier, { { "total_feel", "0" }, { "auth_code", "134567890123456789" } })), "400");
}

TEST_F(ShopServerTest, TotalsFollowDayMonthAndQuarterBoundaries)
{
    addGoods("6901234567892", "矿泉水", "0.25", 100);
    // Quantities of goods at 0.25: totals of 1, 2, 4 and 8.25.
    auto sell = [this](int quantity, const std::string& total) {
        ASSERT_EQ(statusOf(call("pcPayOutStock", kCashier,
                      { { "orderdesc", "6901234567892x" + std::to_string(quantity) }, { "allprice", total } })),
            "200");
    };
    m_now = localMs(2026, 3, 31, 23, 59, 59); // last second of the first quarter
    sell(4, "1");
    m_now = localMs(2026, 4, 30, 12, 0); // April, same quarter as May
    sell(8, "2");
    m_now = localMs(2026, 5, 19, 23, 59, 59); // yesterday
    sell(16, "4");
    m_now = localMs(2026, 5, 20, 0, 0, 0); // first second of today
    sell(33, "8.25");
    m_now = localMs(2026, 5, 20, 18, 0);
    const json d = call("pcDsale", kBoss, { { "tdsourcetag", "s_pctim_aiomsg" } });
    const json m = call("pcMsale", kBoss, { { "tdsourcetag", "s_pctim_aiomsg" } });
    const json q = call("pcqsale", kBoss, { { "tdsourcetag", "s_pctim_aiomsg" } });
    EXPECT_EQ(d["dsale"], "8.25");
    EXPECT_EQ(m["msale"], "12.25");
    EXPECT_EQ(q["qsale"], "14.25");
    // Purchases: the 100 pieces at 1 were entered on 20 May at 10:00.
    EXPECT_EQ(d["inprice"], "100");
    EXPECT_EQ(q["inprice"], "100");
}

TEST_F(ShopServerTest, RankingsSayWhenThereIsNoData)
{
    EXPECT_EQ(statusOf(call("pcTopsale", kBoss)), "401");
    EXPECT_EQ(statusOf(call("pcLowsale", kBoss)), "401");
    addGoods("1", "甲", "1", 10);
    addGoods("2", "乙", "1", 10);
    ASSERT_EQ(statusOf(call("pcPayOutStock", kCashier, { { "orderdesc", "1x3" }, { "allprice", "3" } })), "200");
    const json low = call("pcLowsale", kBoss);
    ASSERT_EQ(statusOf(low), "200");
    EXPECT_EQ(low["low"][0]["bar_code"], "2");
    EXPECT_EQ(low["low"][0]["num"], 0);
    EXPECT_EQ(low["low"][1]["num"], 3);
}
