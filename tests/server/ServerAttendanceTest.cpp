// Clock-in, clock-out with its daily limit, records and the staff list.
#include "ShopServerFixture.h"

using nlohmann::json;

// The record's 10:00:00 clock-in and 18:00:00 clock-out show the fixture's clock starting at
// 10:00, with advance moving it by eight hours in milliseconds.
TEST_F(ShopServerTest, ClockInOnceAndClockOutWithinTheDailyLimit)
{
    // is_sign is 0 before the day's clock-in and 1 after it.
    EXPECT_EQ(call("pcSaleClick", kCashier)["is_sign"], 0);
    EXPECT_EQ(statusOf(call("pcLoginOut", kCashier)), "402"); // not clocked in yet
    EXPECT_EQ(statusOf(call("pcGoClick", kCashier)), "200");
    EXPECT_EQ(call("pcSaleClick", kCashier)["is_sign"], 1);
    EXPECT_EQ(statusOf(call("pcGoClick", kCashier)), "401"); // already clocked in: the window shows it so
    advance(8 * 3600 * 1000);
    EXPECT_EQ(statusOf(call("pcLoginOut", kCashier)), "200");
    // With the default limit a second clock-out on the same day is refused with 401, and its
    // message contains 上限.
    const json second = call("pcLoginOut", kCashier);
    EXPECT_EQ(statusOf(second), "401");
    EXPECT_NE(second["msg"].get<std::string>().find("上限"), std::string::npos);

    const json log = call("pcQueryLog", kCashier);
    ASSERT_EQ(statusOf(log), "200");
    ASSERT_EQ(log["phone"].size(), 1u);
    EXPECT_EQ(log["phone"][0]["date"], "2026/05/20");
    EXPECT_EQ(log["phone"][0]["login_time"], "10:00:00");
    EXPECT_EQ(log["phone"][0]["login_out_time"], "18:00:00");

    // The next day starts afresh; newest records come first.
    m_now = localMs(2026, 5, 21, 9, 30);
    // Moving m_now to the next morning resets the clock-in state; the new record comes first, with
    // an empty clock-out time until one is made.
    EXPECT_EQ(call("pcSaleClick", kCashier)["is_sign"], 0);
    EXPECT_EQ(statusOf(call("pcGoClick", kCashier)), "200");
    const json two = call("pcQueryLog", kCashier);
    ASSERT_EQ(two["phone"].size(), 2u);
    EXPECT_EQ(two["phone"][0]["date"], "2026/05/21");
    EXPECT_EQ(two["phone"][0]["login_out_time"], "");
}

// A clock-out whose reply was lost, sent again with its Idempotency-Key: the first reply,
// not "the day's clock-outs are used up", and its time stays the first one's.
TEST_F(ShopServerTest, AClockOutSentAgainWithItsKeyGetsTheFirstReply)
{
    ASSERT_EQ(statusOf(call("pcGoClick", kCashier)), "200");
    // Sends pcLoginOut through rawAs with an Idempotency-Key header; a missing response fails the
    // check and yields a null json.
    const auto clockOut = [&](const std::string& who, const std::string& key) {
        auto res = rawAs(who, target("pcLoginOut", { { "phone", who } }), { { "Idempotency-Key", key } });
        EXPECT_TRUE(res);
        return res ? json::parse(res->body, nullptr, false) : json();
    };
    const json first = clockOut(kCashier, "out-1");
    ASSERT_EQ(statusOf(first), "200") << first.dump();
    advance(60000);
    // Sent again a minute later with the same key, the clock-out returns the identical body, and
    // the recorded time stays 10:00:00 instead of 10:01:00.
    EXPECT_EQ(clockOut(kCashier, "out-1"), first);
    EXPECT_EQ(call("pcQueryLog", kCashier)["phone"][0]["login_out_time"], "10:00:00");
    EXPECT_EQ(statusOf(clockOut(kCashier, "out-2")), "401") << "another clock-out, over the day's limit";
    ASSERT_EQ(statusOf(call("pcGoClick", kBoss)), "200");
    // The same key used by another account is answered with 409 rather than replayed.
    EXPECT_EQ(statusOf(clockOut(kBoss, "out-1")), "409") << "the key is another account's";
}

TEST_F(ShopServerTest, ALargerClockOutLimitKeepsTheLastTime)
{
    // With two clock-outs allowed per day, the second one overwrites the time: 10:01:00 after
    // advancing 60000 ms, and a third gets 401.
    restart([](ShopOptions& o) { o.clockOutsPerDay = 2; });
    ASSERT_EQ(statusOf(call("pcGoClick", kCashier)), "200");
    EXPECT_EQ(statusOf(call("pcLoginOut", kCashier)), "200");
    advance(60000);
    EXPECT_EQ(statusOf(call("pcLoginOut", kCashier)), "200");
    EXPECT_EQ(statusOf(call("pcLoginOut", kCashier)), "401");
    EXPECT_EQ(call("pcQueryLog", kCashier)["phone"][0]["login_out_time"], "10:01:00");
}

TEST_F(ShopServerTest, OnlyTheOwnerReadsOthersRecordsAndTheStaffList)
{
    ASSERT_EQ(statusOf(call("pcGoClick", kCashier)), "200");
    // The boss has no records of his own; only with queryphone can he read the cashier's, while
    // the cashier asking for the boss's gets 403.
    EXPECT_EQ(statusOf(call("pcQueryLog", kBoss)), "401"); // no records of his own
    const json others = call("pcQueryLog", kBoss, { { "queryphone", kCashier } });
    ASSERT_EQ(statusOf(others), "200");
    EXPECT_EQ(others["phone"].size(), 1u);
    EXPECT_EQ(statusOf(call("pcQueryLog", kCashier, { { "queryphone", kBoss } })), "403");

    const json staff = call("pcGetSalePhone", kBoss);
    ASSERT_EQ(statusOf(staff), "200");
    // The staff list has three entries with the cashier second, and only the owner may read it.
    ASSERT_EQ(staff["data"].size(), 3u);
    EXPECT_EQ(staff["data"][1]["phone"], kCashier);
    EXPECT_EQ(statusOf(call("pcGetSalePhone", kCashier)), "403");
}
