/*
 * Tests WeChatPayment against the fake shop server. submit sends the amount and code under the
 * sale id as idempotency key and returns the order number; it returns nullopt on HTTP 500 and
 * throws TallyoError on a malformed reply. waitForPayment queries the order one interval apart
 * until paid, giving up after 36 queries. The clock is pinned in SetUp so elapsed Clock::tickMs
 * values can be compared exactly.
 */
#include "PayFixture.h"

#include "core/Clock.h"
#include "sales/WeChatPayment.h"

#include <mutex>

class WeChatPaymentTest : public PayFixture {
protected:
    void SetUp() override
    {
        PayFixture::SetUp();
        accountSession(QStringLiteral("13800005678"));
        // With the clock pinned, the tick differences below must equal the query interval exactly.
        Clock::pin(QDateTime(QDate(2024, 3, 7), QTime(18, 0, 0)));
    }
};

TEST_F(WeChatPaymentTest, SubmitSendsAmountAndCodeAndReturnsTheOrderNumber)
{
    WeChatPayment pay(QStringLiteral("13800005678"));
    server->setReply("pcGoPay", R"({"status":"200","msg":"WX20240307001"})");
    const QString saleId = QStringLiteral("0123456789abcdef0123456789abcdef");
    EXPECT_EQ(pay.submit(QStringLiteral("88.5"), QStringLiteral("134567890123456789"), saleId),
        std::optional<QString>(QStringLiteral("WX20240307001")));
    auto p = server->lastParams("pcGoPay");
    // Exactly one idempotency key is recorded for the call, and it is the sale id.
    EXPECT_EQ(server->idempotencyKeys("pcGoPay"), std::vector<std::string> { saleId.toStdString() });
    EXPECT_EQ(p["phone"], "13800005678");
    EXPECT_EQ(p["total_feel"], "88.5");
    EXPECT_EQ(p["auth_code"], "134567890123456789");

    server->setMode(FakeShopServer::Mode::Http500);
    EXPECT_EQ(pay.submit(QStringLiteral("88.5"), QStringLiteral("1"), saleId), std::nullopt);
    server->setMode(FakeShopServer::Mode::Normal);
    server->setReply("pcGoPay", "[1,2]");
    // "[1,2]" is valid JSON but not an object, and submit throws rather than returning nullopt as
    // it does for HTTP 500.
    EXPECT_THROW(pay.submit(QStringLiteral("88.5"), QStringLiteral("1"), saleId), TallyoError);
}

TEST_F(WeChatPaymentTest, QueriesUntilPaidOneSecondApart)
{
    // The handler's shared state (ticks and n) is updated under this mutex.
    std::mutex m;
    std::vector<qint64> ticks;
    int n = 0;
    server->setHandler("pcQueryOrder", [&](const std::map<std::string, std::string>& params) {
        std::lock_guard lock(m);
        EXPECT_EQ(params.at("out_trade_no"), "WX1");
        ticks.push_back(Clock::tickMs());
        ++n;
        // The second query gets no answer at all, which counts as not paid yet.
        if (n == 2)
            return std::string();
        // Replies are status 201, then no reply, then status 200, so payment is seen on the third
        // query.
        return std::string(n == 3 ? R"({"status":"200"})" : R"({"status":"201"})");
    });
    WeChatPayment pay(QStringLiteral("13800005678"));
    EXPECT_TRUE(pay.waitForPayment(QStringLiteral("WX1")));
    EXPECT_EQ(pay.queriesMade(), 3);
    ASSERT_EQ(ticks.size(), 3u);
    // Both gaps equal kQueryIntervalMs, including the gap after the empty reply.
    EXPECT_EQ(ticks[1] - ticks[0], WeChatPayment::kQueryIntervalMs);
    EXPECT_EQ(ticks[2] - ticks[1], WeChatPayment::kQueryIntervalMs);
}

TEST_F(WeChatPaymentTest, GivesUpAfterThirtySixQueries)
{
    // Status 401 never counts as paid, so the loop runs to its limit.
    server->setReply("pcQueryOrder", R"({"status":"401"})");
    const qint64 start = Clock::tickMs();
    WeChatPayment pay(QStringLiteral("13800005678"));
    EXPECT_FALSE(pay.waitForPayment(QStringLiteral("WX1")));
    EXPECT_EQ(pay.queriesMade(), 36);
    EXPECT_EQ(server->count("pcQueryOrder"), 36);
    // Clock time elapsed is 36 × 1000 ms, one second for each of the 36 queries, including the
    // last.
    EXPECT_EQ(Clock::tickMs() - start, 36 * 1000);

    server->setReply("pcQueryOrder", "<html>");
    // A non-JSON reply throws, unlike the empty reply in the previous test, which counted as not
    // paid yet.
    EXPECT_THROW(pay.waitForPayment(QStringLiteral("WX1")), TallyoError);
}
