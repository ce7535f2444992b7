// A WeChat sale refunded through the real tallyo-server behind the fault proxy: a refund
// whose answer is lost and which the till sends again gives the money back once, and all
// refunds of a sale never give back more than was paid.
#include "RealShopServer.h"

#include "FaultProxy.h"

namespace {
const char* kCola = "6901234567892";
const std::string kCode = "134567890123456789";
} // namespace

class RefundEndToEnd : public EndToEnd {
protected:
    void SetUp() override
    {
        EndToEnd::SetUp();
        // Payment codes charged at once: the sale below is paid before it is posted.
        shop = std::make_unique<RealShopServer>(
            std::vector<RealShopServer::AccountSpec> { { kBoss, "1234", 1, 1, 1 }, { kCashier, "5678", 0, 1, 0 } },
            QStringList { "--payment-delay-ms", "0" });
        ASSERT_TRUE(shop->running());
        ASSERT_EQ(statusOf(shop->call("pcAddGoods", kBoss,
                      { { "name", "可乐" }, { "TypeId", "11" }, { "in_price", "1" }, { "price", "2.5" },
                          { "unit", "个" }, { "stock", "100" }, { "bar_code", kCola } })),
            "200");
        proxy = std::make_unique<FaultProxy>(shop->port());
    }
    void TearDown() override
    {
        proxy.reset();
        EndToEnd::TearDown();
    }

    // A request of `who` with an Idempotency-Key, straight to the server or through the
    // proxy; null when no answer came.
    nlohmann::json send(int port, const char* who, const std::string& path, const std::string& key,
        const std::vector<std::pair<std::string, std::string>>& query)
    {
        std::string target = "/" + path + "?phone=" + who + "&shop_id=1";
        for (const auto& [k, v] : query)
            target += "&" + k + "=" + httplib::detail::encode_query_param(v);
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(60, 0);
        const httplib::Headers headers { { "Authorization", "Bearer " + shop->sessionOf(who) },
            { "Idempotency-Key", key } };
        auto res = client.Get(target.c_str(), headers);
        return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
    }

    nlohmann::json refundOne(const std::string& number, const std::string& key)
    {
        return send(proxy->port(), kBoss, "pcSaleRefund", key,
            { { "number", number }, { "lines", R"([{"line":1,"quantity":1}])" } });
    }

    long long given() const { return shop->scalar("select coalesce(sum(amount), 0) from payment_refunds"); }

    std::unique_ptr<FaultProxy> proxy;
};

TEST_F(RefundEndToEnd, AWeChatRefundWhoseAnswerIsLostIsPaidBackOnce)
{
    const nlohmann::json paid
        = send(shop->port(), kCashier, "pcGoPay", "sale-w1", { { "total_feel", "5" }, { "auth_code", kCode } });
    ASSERT_EQ(statusOf(paid), "200") << paid.dump();
    const nlohmann::json sold = send(shop->port(), kCashier, "pcPayOutStock", "sale-w1",
        { { "orderdesc", std::string(kCola) + "x2" }, { "allprice", "5" } });
    ASSERT_EQ(statusOf(sold), "200") << sold.dump();
    const std::string number = std::to_string(sold["data"]["order_id"].get<long long>());

    proxy->script("pcSaleRefund", { FaultProxy::Fault::DropReply });
    EXPECT_TRUE(refundOne(number, "refund-w1").is_null()) << "the first answer is lost";
    const nlohmann::json again = refundOne(number, "refund-w1");
    ASSERT_EQ(statusOf(again), "200") << again.dump();
    EXPECT_EQ(again["data"]["payment"], "微信");
    EXPECT_EQ(again["data"]["amount"], "2.5");
    EXPECT_EQ(proxy->forwarded("pcSaleRefund"), 2);
    EXPECT_EQ(shop->scalar("select count(*) from payment_refunds"), 1);
    EXPECT_EQ(given(), 25000);
    EXPECT_EQ(shop->scalar("select count(*) from refunds"), 1);
    EXPECT_EQ(shop->scalar("select stock from goods where bar_code = '6901234567892'"), 99);

    // The rest of the sale, then nothing more: never above what was paid.
    EXPECT_EQ(statusOf(refundOne(number, "refund-w2")), "200");
    EXPECT_EQ(statusOf(refundOne(number, "refund-w3")), "409");
    EXPECT_EQ(given(), 50000);
    EXPECT_EQ(shop->scalar("select count(*) from payment_refunds"), 2);
}
