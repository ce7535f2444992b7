// Bad input of every kind gets a JSON envelope with a clear message, and nothing is written.
#include "ShopServerFixture.h"

using nlohmann::json;

// Each case must come back with HTTP 200: the error is carried in the envelope's status and msg,
// and msgPart only has to appear somewhere in msg.
TEST_F(ShopServerTest, BadRequestsAnswerWithAClearEnvelope)
{
    // The single product with stock 10 lets the end of the test prove that no refused write
    // changed it.
    addGoods("6901234567892", "矿泉水", "2", 10);
    struct Case {
        const char* what;
        std::string path;
        std::vector<std::pair<std::string, std::string>> query;
        std::string status;
        std::string msgPart;
    };
    // Each pcAddGoods case is a valid request except for one field, so its message names the field
    // that failed.
    const std::vector<Case> cases = {
        { "missing bar_code", "pcBarSearch", { { "phone", kBoss }, { "shop_id", "1" } }, "400", "缺少参数: bar_code" },
        { "missing phone", "pconeList", { { "shop_id", "1" } }, "400", "缺少参数: phone" },
        { "unknown account", "pconeList", { { "phone", "13999999999" }, { "shop_id", "1" } }, "403", "权限不足" },
        { "cashier cannot stock in", "pcAddGoods",
            { { "phone", kCashier }, { "name", "x" }, { "TypeId", "11" }, { "in_price", "1" }, { "price", "2" },
                { "unit", "个" }, { "stock", "5" }, { "bar_code", "6901234567892" } },
            "403", "权限不足" },
        { "non-numeric price", "pcAddGoods",
            { { "phone", kBoss }, { "name", "x" }, { "TypeId", "11" }, { "in_price", "1" }, { "price", "二元" },
                { "unit", "个" }, { "stock", "5" }, { "bar_code", "6901234567892" } },
            "400", "金额格式错误: price" },
        { "price with five decimals", "pcAddGoods",
            { { "phone", kBoss }, { "name", "x" }, { "TypeId", "11" }, { "in_price", "1.00001" }, { "price", "2" },
                { "unit", "个" }, { "stock", "5" }, { "bar_code", "6901234567892" } },
            "400", "金额格式错误: in_price" },
        { "negative stock", "pcAddGoods",
            { { "phone", kBoss }, { "name", "x" }, { "TypeId", "11" }, { "in_price", "1" }, { "price", "2" },
                { "unit", "个" }, { "stock", "-5" }, { "bar_code", "6901234567892" } },
            "400", "入库数量" },
        { "unknown category", "pcAddGoods",
            { { "phone", kBoss }, { "name", "x" }, { "TypeId", "1" }, { "in_price", "1" }, { "price", "2" },
                { "unit", "个" }, { "stock", "5" }, { "bar_code", "6901234567892" } },
            "400", "商品类型不存在" },
        { "duplicated key", "pcBarSearch", { { "phone", kBoss }, { "bar_code", "6901234567892" }, { "bar_code", "1" } },
            "400", "参数重复" },
        { "non-numeric sale total", "pcPayOutStock",
            { { "phone", kCashier }, { "orderdesc", "6901234567892x1" }, { "allprice", "abc" } }, "400",
            "金额格式错误" },
        { "broken order description", "pcPayOutStock",
            { { "phone", kCashier }, { "orderdesc", "6901234567892x1*6901234567892" }, { "allprice", "4" } }, "400",
            "订单描述格式错误" },
        { "zero quantity", "pcPayOutStock",
            { { "phone", kCashier }, { "orderdesc", "6901234567892x0" }, { "allprice", "0" } }, "400",
            "订单描述格式错误" },
        { "non-numeric points", "pcSetIntegral",
            { { "phone", kBoss }, { "viphone", "13900000000" }, { "integral", "12.5" } }, "400", "积分必须是非负整数" },
        { "payment code with letters", "pcGoPay",
            { { "phone", kCashier }, { "total_feel", "3" }, { "auth_code", "13456789012345678a" } }, "400", "付款码" },
        { "payment above the largest sale", "pcGoPay",
            { { "phone", kCashier }, { "total_feel", "10000000.0001" }, { "auth_code", "134567890123456789" } }, "400",
            "支付金额超出范围" },
        { "non-numeric pid", "pctwoList", { { "phone", kBoss }, { "pid", "x" } }, "400", "pid" },
    };
    for (const Case& c : cases) {
        int http = 0;
        const json r = get(c.path, c.query, &http);
        // A refused request still gets HTTP 200; only the envelope's own status tells a caller
        // that it failed.
        EXPECT_EQ(http, 200) << c.what;
        EXPECT_EQ(statusOf(r), c.status) << c.what << ": " << r.dump();
        EXPECT_NE(r.value("msg", "").find(c.msgPart), std::string::npos) << c.what << ": " << r.dump();
    }
    // None of the refused writes left a trace.
    EXPECT_EQ(stockOf("6901234567892"), 10);
    EXPECT_EQ(call("pcDsale", kBoss)["dsale"], "0");
    EXPECT_EQ(call("pcIntegralQuery", kBoss, { { "viphone", "13900000000" } })["status"], "401");
}

TEST_F(ShopServerTest, UnknownEndpointsAndMethodsGetAnEnvelopeWithTheHttpStatus)
{
    // Unknown names, the bare root and paths with extra segments all get HTTP 404 and an envelope
    // whose status repeats it.
    for (const std::string target : { "/pcNothing?phone=1", "/", "/pc/List", "/pcList/extra" }) {
        auto res = raw(target);
        ASSERT_TRUE(res) << target;
        EXPECT_EQ(res->status, 404) << target;
        const json body = json::parse(res->body);
        EXPECT_EQ(statusOf(body), "404") << target;
        EXPECT_FALSE(body.value("msg", "").empty());
    }
    httplib::Client client("127.0.0.1", m_port);
    // POST to an endpoint that these tests only call with GET is refused with some 4xx code, and
    // the envelope repeats whichever code the HTTP layer chose.
    auto res = client.Post("/pcNotice", "x", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_GE(res->status, 400);
    // The envelope status is the text form of the HTTP status, for example "405" for a 405.
    EXPECT_EQ(statusOf(json::parse(res->body)), std::to_string(res->status));
}

TEST_F(ShopServerTest, AOneMegabyteQueryIsRefusedAndTheServerGoesOn)
{
    addGoods("6901234567892", "矿泉水", "2", 10);
    // One mebibyte of digits in the query makes the request line too long, so the request is
    // refused before any endpoint runs.
    const std::string huge(1024 * 1024, '7');
    for (const std::string& target : { "/pcBarSearch?phone=" + std::string(kBoss) + "&shop_id=1&bar_code=" + huge,
             "/pcPayOutStock?phone=" + std::string(kCashier) + "&orderdesc=" + huge }) {
        auto res = raw(target);
        ASSERT_TRUE(res) << "no answer";
        // The HTTP layer refuses the request line: the envelope carries its status.
        EXPECT_EQ(res->status, 414);
        // Parsing with exceptions off yields a discarded value on bad JSON, so a body that is not
        // JSON fails the is_object check with the body shown instead of throwing.
        const json body = json::parse(res->body, nullptr, false);
        ASSERT_TRUE(body.is_object()) << res->body.substr(0, 200);
        EXPECT_EQ(statusOf(body), "414");
    }
    // A long value under the HTTP limit is refused by the endpoint itself.
    const json r = call("pcSetAddUser", kBoss, { { "viphone", std::string(3000, '1') } });
    EXPECT_EQ(statusOf(r), "400");
    // Neither oversized request left a trace: stock and the day's sales are unchanged.
    EXPECT_EQ(stockOf("6901234567892"), 10);
    EXPECT_EQ(call("pcDsale", kBoss)["dsale"], "0");
}

TEST_F(ShopServerTest, InvalidUtf8AndControlCharactersAreRefused)
{
    // %FF%FE decodes to bytes that are not valid UTF-8; the next request decodes %0A to a newline
    // inside the name.
    auto res = rawAs(
        kBoss, "/pcAddGoods?phone=13800000001&name=%FF%FE&TypeId=11&in_price=1&price=2&unit=a&stock=1&bar_code=1");
    ASSERT_TRUE(res);
    EXPECT_EQ(statusOf(json::parse(res->body)), "400");
    res = rawAs(
        kBoss, "/pcAddGoods?phone=13800000001&name=a%0Ab&TypeId=11&in_price=1&price=2&unit=a&stock=1&bar_code=1");
    ASSERT_TRUE(res);
    EXPECT_EQ(statusOf(json::parse(res->body)), "400");
    // A search for bar code 1 answering 401 shows that neither refused pcAddGoods stored the
    // goods.
    EXPECT_EQ(statusOf(call("pcBarSearch", kBoss, { { "bar_code", "1" } })), "401");
}

TEST_F(ShopServerTest, DataSurvivesARestartOnTheSameFile)
{
    addGoods("6901234567892", "矿泉水", "2.35", 10);
    ASSERT_EQ(statusOf(call("pcSetAddUser", kBoss, { { "viphone", "13900000000" } })), "200");
    // restart brings the service up again on the same database file, so everything checked below
    // must have been written to it.
    restart();
    const json r = call("pcBarSearch", kBoss, { { "bar_code", "6901234567892" } });
    EXPECT_EQ(r["data"]["price"], "2.35");
    EXPECT_EQ(statusOf(call("pcIntegralQuery", kBoss, { { "viphone", "13900000000" } })), "200");
    // The journal-mode check below applies only to SQLite.
    if (onPostgres())
        return; // the journal is PostgreSQL's own
    auto db = m_service->storage().db();
    // journal_mode reports "wal" only if the mode was set on the file, since it is read here after
    // the restart.
    auto mode = db->prepare("PRAGMA journal_mode");
    ASSERT_TRUE(mode.step());
    EXPECT_EQ(mode.text(0), "wal");
}
