// Categories, goods lookup, stock-in and generated barcodes.
#include "ShopServerFixture.h"

#include <set>

using nlohmann::json;

namespace {
// Checks an EAN-13 code: exactly 13 characters, the first twelve digits weighted 1,3,1,3… from the
// left, and the last digit equal to what brings the weighted sum to a multiple of ten. For
// 6901234567892 the sum is 128, so the check digit is (10 - 8) % 10 = 2, which matches.
bool validEan13(const std::string& code)
{
    if (code.size() != 13)
        return false;
    int sum = 0;
    for (int i = 0; i < 12; ++i) {
        // A non-digit among the first twelve rejects the code; the thirteenth is only compared
        // below, so a non-digit there fails that comparison.
        if (code[i] < '0' || code[i] > '9')
            return false;
        sum += (code[i] - '0') * (i % 2 ? 3 : 1);
    }
    // The outer % 10 turns a sum already ending in 0 into check digit 0 rather than 10.
    return code[12] - '0' == (10 - sum % 10) % 10;
}
}

TEST_F(ShopServerTest, CategoriesListFirstAndSecondLevel)
{
    const json one = call("pconeList", kClerk);
    ASSERT_EQ(statusOf(one), "200");
    ASSERT_FALSE(one["data"].empty());
    // dump() writes the first category's id as JSON text, which for a numeric id is just its
    // digits, and that text is sent as the pid of the second-level query.
    const auto firstId = one["data"][0]["id"].dump();
    const json two = call("pctwoList", kClerk, { { "pid", firstId } });
    ASSERT_EQ(statusOf(two), "200");
    ASSERT_FALSE(two["data"].empty());
    for (const auto& entry : two["data"])
        EXPECT_FALSE(entry["name"].get<std::string>().empty());
    // A parent id with no categories still answers, with an empty data list.
    EXPECT_TRUE(call("pctwoList", kClerk, { { "pid", "999" } })["data"].empty());
}

TEST_F(ShopServerTest, StockInCreatesGoodsThenAddsToTheirStock)
{
    // Before any stock-in the code is unknown and the lookup answers 401.
    ASSERT_EQ(statusOf(call("pcBarSearch", kCashier, { { "bar_code", "6901234567892" } })), "401");
    addGoods("6901234567892", "矿泉水", "2", 24, "1.8");
    json r = call("pcBarSearch", kCashier, { { "bar_code", "6901234567892" } });
    ASSERT_EQ(statusOf(r), "200");
    EXPECT_EQ(r["data"]["name"], "矿泉水");
    EXPECT_EQ(r["data"]["price"], "2");
    EXPECT_EQ(r["data"]["vip_price"], "1.8");
    // The purchase price is not among addGoods' arguments here; the stored one is expected to be
    // 1.
    EXPECT_EQ(r["data"]["in_price"], "1");
    EXPECT_EQ(r["data"]["unit"], "个");
    EXPECT_EQ(r["data"]["stock"], 24);

    // Second stock-in of the same code: the quantity is added, prices are taken over,
    // an empty name keeps the known one, no member price becomes "no".
    r = call("pcAddGoods", kClerk,
        { { "name", "" }, { "TypeId", "12" }, { "in_price", "1.1" }, { "price", "2.5" }, { "unit", "瓶" },
            { "stock", "6" }, { "bar_code", "6901234567892" } });
    ASSERT_EQ(statusOf(r), "200") << r.dump();
    // The extra tdsourcetag parameter must not disturb the lookup.
    r = call("pcBarSearch", kCashier, { { "bar_code", "6901234567892" }, { "tdsourcetag", "s_pctim_aiomsg" } });
    EXPECT_EQ(r["data"]["name"], "矿泉水");
    EXPECT_EQ(r["data"]["price"], "2.5");
    EXPECT_EQ(r["data"]["vip_price"], "no");
    // 24 from the first stock-in plus 6 from this one.
    EXPECT_EQ(r["data"]["stock"], 30);

    r = call("pcList", kClerk, { { "bar_code", "6901234567892" } });
    ASSERT_EQ(statusOf(r), "200");
    // pcList gives the category path of the goods: the second-level entry and its first-level
    // parent.
    EXPECT_EQ(r["twolist"]["pid"], 12);
    EXPECT_EQ(r["twolist"]["name"], "零食");
    EXPECT_EQ(r["onelist"]["id"], 1);
    EXPECT_EQ(r["onelist"]["name"], "食品");
    EXPECT_EQ(statusOf(call("pcList", kClerk, { { "bar_code", "123" } })), "401");

    // New goods need a name.
    r = call("pcAddGoods", kBoss,
        { { "name", "" }, { "TypeId", "11" }, { "in_price", "1" }, { "price", "2" }, { "unit", "个" }, { "stock", "1" },
            { "bar_code", "6900000000001" } });
    EXPECT_EQ(statusOf(r), "400");
    // The refused stock-in created no goods, so the code is still unknown.
    EXPECT_EQ(statusOf(call("pcBarSearch", kBoss, { { "bar_code", "6900000000001" } })), "401");
}

// A stock-in whose reply was lost is sent again with its Idempotency-Key: it counts once,
// and the repeat gets the first reply; the key with another stock-in is refused.
TEST_F(ShopServerTest, AStockInSentAgainWithItsKeyCountsOnce)
{
    // send() overwrites index 0 (the account's phone) and index 7 (the stock), so the order of
    // these pairs matters.
    const std::vector<std::pair<std::string, std::string>> entry { { "phone", kClerk }, { "shop_id", "1" },
        { "name", "矿泉水" }, { "TypeId", "12" }, { "in_price", "1" }, { "price", "2" }, { "unit", "个" },
        { "stock", "24" }, { "bar_code", "6901234567892" } };
    // Sends the stock-in as who with the given Idempotency-Key and returns the body parsed without
    // exceptions, or an empty json when no response came.
    const auto send = [&](const std::string& who, const std::string& key, const std::string& stock) {
        auto q = entry;
        q[0].second = who;
        q[7].second = stock;
        auto res = rawAs(who, target("pcAddGoods", q), { { "Idempotency-Key", key } });
        EXPECT_TRUE(res);
        return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
    };
    const json first = send(kClerk, "stock-in-1", "24");
    ASSERT_EQ(statusOf(first), "200") << first.dump();
    const json again = send(kClerk, "stock-in-1", "24");
    // The repeat gets the first reply as equal JSON, and neither the stock nor the stock_ins table
    // moves.
    EXPECT_EQ(again, first);
    EXPECT_EQ(stockOf("6901234567892"), 24);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM stock_ins"), 1);

    // The same key with stock 25 is a different request: 422, and nothing is added.
    EXPECT_EQ(statusOf(send(kClerk, "stock-in-1", "25")), "422") << "the key with another stock-in";
    EXPECT_EQ(statusOf(send(kBoss, "stock-in-1", "24")), "409") << "the key is another account's";
    // Another key is another stock-in, as is one without a key.
    EXPECT_EQ(statusOf(send(kClerk, "stock-in-2", "24")), "200");
    EXPECT_EQ(statusOf(call("pcAddGoods", kClerk,
                  { { "name", "" }, { "TypeId", "12" }, { "in_price", "1" }, { "price", "2" }, { "unit", "个" },
                      { "stock", "1" }, { "bar_code", "6901234567892" } })),
        "200");
    // 24 + 24 from stock-in-2 + 1 from the keyless call = 49; three stock_ins rows, the repeat
    // adding none.
    EXPECT_EQ(stockOf("6901234567892"), 49);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM stock_ins"), 3);
}

TEST_F(ShopServerTest, GeneratedBarcodesAreValidUniqueEan13)
{
    addGoods("6901234567892", "矿泉水", "2", 1);
    std::set<std::string> seen;
    // Sixty requests in a row; each code must pass the checksum, start with 2 and differ from
    // every earlier one.
    for (int i = 0; i < 60; ++i) {
        const json r = call("pcGetBarCode", kClerk);
        ASSERT_EQ(statusOf(r), "200");
        const std::string code = r["bar_code"];
        EXPECT_TRUE(validEan13(code)) << code;
        EXPECT_EQ(code[0], '2') << "in-store prefix: " << code;
        // insert().second is false when the code was already in the set, that is, issued twice.
        EXPECT_TRUE(seen.insert(code).second) << "issued twice: " << code;
    }
    EXPECT_EQ(statusOf(call("pcGetBarCode", kCashier)), "403");
}

TEST_F(ShopServerTest, PricesKeepEveryDigitUpToFourDecimals)
{
    // A price of 0.1 must come back unpadded and a member price of 0.0999 with all four decimals.
    addGoods("1001", "散装糖", "0.1", 100, "0.0999");
    const json r = call("pcBarSearch", kBoss, { { "bar_code", "1001" } });
    EXPECT_EQ(r["data"]["price"], "0.1");
    EXPECT_EQ(r["data"]["vip_price"], "0.0999");
}
