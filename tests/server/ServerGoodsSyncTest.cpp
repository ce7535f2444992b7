// The tills' copy of the goods: the changes after a goods version, page by page, with
// removals; and sales priced from an earlier version, checked against the price history.
#include "ShopServerFixture.h"

#include <set>

using nlohmann::json;

namespace {
// The three bar codes differ only in their last digit, so sorting by code puts water, bread and
// soap in that order.
constexpr const char* kWater = "6901234567892";
constexpr const char* kBread = "6901234567893";
constexpr const char* kSoap = "6901234567894";
}

class GoodsSyncTest : public ShopServerTest {
protected:
    // An empty limit leaves the parameter out, so the server picks the page size.
    json sync(long long since, const std::string& who = kCashier, const std::string& limit = "")
    {
        std::vector<std::pair<std::string, std::string>> q { { "since", std::to_string(since) } };
        if (!limit.empty())
            q.emplace_back("limit", limit);
        return call("pcGoodsSync", who, q);
    }

    // A sync from 0 always carries the shop's current goods version in "version", whatever its
    // data holds.
    long long versionNow() { return sync(0)["version"].get<long long>(); }

    // A sale of the cashier, with X-Goods-Version when a version is given.
    std::string sell(const std::string& lines, const std::string& total, const std::string& goodsVersion = "")
    {
        httplib::Headers headers;
        if (!goodsVersion.empty())
            headers.emplace("X-Goods-Version", goodsVersion);
        auto res = rawAs(kCashier,
            target("pcPayOutStock",
                { { "phone", kCashier }, { "shop_id", "1" }, { "orderdesc", lines }, { "allprice", total } }),
            headers);
        if (!res)
            return "no answer";
        const json reply = json::parse(res->body);
        return statusOf(reply) == "200" ? "200" : statusOf(reply) + " " + reply["msg"].get<std::string>();
    }
};

TEST_F(GoodsSyncTest, ASyncFromZeroPagesThroughAllGoodsOnce)
{
    // An empty shop has goods version 0.
    EXPECT_EQ(sync(0)["version"], 0);
    for (int i = 0; i < 5; ++i)
        addGoods("69000000000" + std::to_string(10 + i), "goods " + std::to_string(i), std::to_string(i + 1), 3);
    std::set<std::string> seen;
    long long since = 0;
    int pages = 0;
    json page;
    // With a page size of 2 the five goods come as pages of 2, 2 and 1, so three pages; the cap of
    // 10 pages ends the loop if "more" never turns false.
    do {
        page = sync(since, kCashier, "2");
        ASSERT_EQ(statusOf(page), "200") << page.dump();
        ASSERT_LE(page["data"].size(), 2u);
        for (const json& g : page["data"]) {
            EXPECT_TRUE(seen.insert(g["bar_code"].get<std::string>()).second) << g.dump();
            EXPECT_GT(g["version"].get<long long>(), since);
            EXPECT_FALSE(g["deleted"].get<bool>());
        }
        // "next" becomes the since of the following page; after the last page it equals the shop's
        // version.
        since = page["next"].get<long long>();
        ++pages;
    } while (page["more"].get<bool>() && pages < 10);
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(since, page["version"].get<long long>());
    // The first goods in a full sync is the one added first, i.e. the one with the lowest version.
    const json first = sync(0)["data"][0];
    EXPECT_EQ(first["name"], "goods 0");
    EXPECT_EQ(first["price"], "1");
    EXPECT_EQ(first["unit"], "个");
    // Nothing new since: an empty page.
    EXPECT_TRUE(sync(since)["data"].empty());
    // A limit of 0 and a negative since are both refused with 400.
    EXPECT_EQ(statusOf(sync(0, kCashier, "0")), "400");
    EXPECT_EQ(statusOf(call("pcGoodsSync", kCashier, { { "since", "-1" } })), "400");
}

TEST_F(GoodsSyncTest, ChangesAndRemovalsAppearAfterTheVersionATillHolds)
{
    addGoods(kWater, "矿泉水", "2", 10, "1.8");
    addGoods(kBread, "面包", "5", 10);
    addGoods(kSoap, "肥皂", "4", 10);
    const long long held = versionNow();
    // More stock at an unchanged price does not raise the version, so a till holding that version
    // gets an empty page.
    addGoods(kWater, "", "2", 5, "1.8"); // more stock only: nothing a till keeps
    EXPECT_TRUE(sync(held)["data"].empty());

    // Changing bread's price from 5 to 6 is a change a till must see.
    addGoods(kBread, "", "6", 1);
    const auto removed = command(std::string("goods remove ") + kSoap);
    EXPECT_EQ(removed.exitCode, 0) << removed.output;
    // Removing goods that are already removed fails.
    EXPECT_NE(command(std::string("goods remove ") + kSoap).exitCode, 0);
    const json changes = sync(held);
    // The changes come in version order: bread's new price, then soap's removal, and the reply's
    // version is the version of that last change.
    ASSERT_EQ(changes["data"].size(), 2u) << changes.dump();
    EXPECT_EQ(changes["data"][0]["bar_code"], kBread);
    EXPECT_EQ(changes["data"][0]["price"], "6");
    EXPECT_FALSE(changes["data"][0]["deleted"].get<bool>());
    EXPECT_EQ(changes["data"][1]["bar_code"], kSoap);
    EXPECT_TRUE(changes["data"][1]["deleted"].get<bool>());
    EXPECT_EQ(changes["version"], changes["data"][1]["version"]);
    EXPECT_EQ(statusOf(call("pcBarSearch", kCashier, { { "bar_code", kSoap } })), "401");

    // Goods stocked in again after their removal are goods again, at a newer version.
    addGoods(kSoap, "肥皂", "4.5", 2);
    // Soap stocked in again appears once, not deleted and at its new price, and a full sync counts
    // three goods.
    const json again = sync(changes["version"].get<long long>());
    ASSERT_EQ(again["data"].size(), 1u) << again.dump();
    EXPECT_FALSE(again["data"][0]["deleted"].get<bool>());
    EXPECT_EQ(again["data"][0]["price"], "4.5");
    EXPECT_EQ(sync(0)["data"].size(), 3u);
}

TEST_F(GoodsSyncTest, OnlyAnAccountThatMaySellReadsTheGoods)
{
    addGoods(kWater, "矿泉水", "2", 10);
    // A clerk who may not sell gets the same 403 message as for a sale, and no goods in the reply.
    const json refused = sync(0, kClerk);
    const json saleRefused
        = call("pcPayOutStock", kClerk, { { "orderdesc", std::string(kWater) + "x1" }, { "allprice", "2" } });
    EXPECT_EQ(statusOf(refused), "403");
    EXPECT_EQ(refused["msg"], saleRefused["msg"]);
    EXPECT_FALSE(refused.contains("data"));
    EXPECT_EQ(sync(0, kBoss)["data"].size(), 1u);
}

TEST_F(GoodsSyncTest, ATillAheadOfTheShopIsSentEverythingAgain)
{
    addGoods(kWater, "矿泉水", "2", 10);
    // A since beyond the shop's version makes the server set "reset" and send every goods again; a
    // till at the current version gets no reset field.
    const json reply = sync(versionNow() + 100);
    EXPECT_TRUE(reply.value("reset", false)) << reply.dump();
    EXPECT_EQ(reply["data"].size(), 1u);
    EXPECT_FALSE(sync(versionNow()).contains("reset"));
}

TEST_F(GoodsSyncTest, ASalePricedFromAnEarlierVersionIsAcceptedAtThePricesOfThatVersionOrLater)
{
    // Water costs 2 at v1 and 3 at v2; bread costs 5 at both.
    addGoods(kWater, "矿泉水", "2", 100);
    addGoods(kBread, "面包", "5", 100);
    const std::string v1 = std::to_string(versionNow());
    addGoods(kWater, "", "3", 1);
    const std::string v2 = std::to_string(versionNow());
    const std::string water = std::string(kWater) + "x1";
    const std::string both = water + "*" + kBread + "x2";
    const std::string mismatch = "400 订单金额与商品价格不符";
    struct Case {
        std::string lines, total, version, answer;
    };
    // A total is accepted if it matches the prices in effect at the held version or at any later
    // one: water x1 plus bread x2 is 2+10=12 at v1 or 3+10=13 later, while 12.5 matches neither.
    const std::vector<Case> cases = {
        { water, "2", v1, "200" }, // the price the till knew
        { water, "3", v1, "200" }, // a later one
        { both, "12", v1, "200" },
        { water, "2", v2, mismatch }, // no longer in effect at the version the till holds
        { water, "2", "", mismatch }, // without the version: as ever, the current price only
        { water, "3", "", "200" },
        { water, "2.5", v1, mismatch }, // made up
        { water, "2.5", "", mismatch },
        { both, "13", v1, "200" }, // the new price beside other goods
        { both, "12.5", v1, mismatch },
        { water, "2", "x", "400 商品版本无效" },
    };
    // Every case sells one water, so stock falls by exactly the number of accepted sales.
    const long long stockBefore = stockOf(kWater);
    int sold = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(sell(c.lines, c.total, c.version), c.answer)
            << c.lines << " for " << c.total << " at version " << c.version;
        if (c.answer == "200")
            ++sold;
    }
    EXPECT_EQ(stockOf(kWater), stockBefore - sold);
}

// A shop of the schema before goods versions: its goods are numbered in place and their
// prices start their history there.
TEST_F(GoodsSyncTest, GoodsOfAnOlderShopAreNumberedWhenItIsUpgraded)
{
    // Bread is added before water, yet after the upgrade they are numbered by bar code, so water
    // gets version 1.
    addGoods(kBread, "面包", "5", 10);
    addGoods(kWater, "矿泉水", "2", 10);
    {
        auto db = m_service->storage().db();
        db->exec(withoutRefundsSql());
        // Dropping the price history, the removals, the version index and column brings the
        // database back to the older schema.
        db->exec("DROP TABLE goods_prices; DROP TABLE goods_removed; DROP INDEX goods_version; "
                 "ALTER TABLE goods DROP COLUMN version");
        // The schema version is set back to 5 in each backend's own way, so the restart runs the
        // upgrade.
        db->exec(onPostgres() ? "UPDATE schema_version SET version = 5" : "PRAGMA user_version = 5");
    }
    restart();
    const json all = sync(0);
    ASSERT_EQ(all["data"].size(), 2u) << all.dump();
    EXPECT_EQ(all["data"][0]["bar_code"], kWater); // in the order of their codes
    EXPECT_EQ(all["data"][0]["version"], 1);
    EXPECT_EQ(all["data"][1]["version"], 2);
    EXPECT_EQ(all["version"], 2);
    addGoods(kWater, "", "3", 1);
    // The first change after the upgrade continues the numbering at 3.
    EXPECT_EQ(sync(2)["data"][0]["version"], 3);
    // Water's price of 2 at version 2 comes from the history the upgrade started, so a sale at
    // that price and version is accepted although water now costs 3.
    EXPECT_EQ(sell(std::string(kWater) + "x1", "2", "2"), "200");
}
