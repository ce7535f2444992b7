/*
 * Tests the local and remote member stores, using the database and shop server stub that TestEnv
 * provides. The local tests check two things: a phone full of quotes is stored and matched as
 * plain text, and setPoints refuses a value that does not convert before it writes anything. The
 * remote tests script each endpoint with a fixed reply or a handler, then check the outcome, the
 * balance text and what the store sent: request targets and If-Match headers. Handlers and the
 * test body guard their shared balances with one mutex.
 */
#include "TestEnv.h"

#include "core/Errors.h"
#include "members/LocalMemberStore.h"
#include "members/RemoteMemberStore.h"

#include <nlohmann/json.hpp>

#include <mutex>

// Adds nothing to TestEnv; it only groups these tests under one fixture name.
class MemberStores : public TestEnv { };

TEST_F(MemberStores, LocalPhoneIsAValueNotSqlText)
{
    LocalMemberStore store(dm->qry_huiyuan.get());
    // Spliced into SQL, this text would match every row. Here it must find nothing while only the
    // number exists, and then behave as an ordinary phone once added.
    const QString odd = "1' or '1'='1";
    EXPECT_EQ(store.add("13900000001").outcome, MemberOutcome::Done);
    EXPECT_EQ(store.search(odd).outcome, MemberOutcome::NotFound);
    EXPECT_EQ(store.remove(odd).outcome, MemberOutcome::NotFound);
    EXPECT_EQ(store.add(odd).outcome, MemberOutcome::Done);
    // A newly added member starts at "0", so the quoted phone got a row of its own.
    EXPECT_EQ(store.search(odd).balance, "0");
    EXPECT_EQ(store.search("13900000001").outcome, MemberOutcome::Done);
}

TEST_F(MemberStores, LocalSetPointsRefusesANonNumberBeforeWriting)
{
    LocalMemberStore store(dm->qry_huiyuan.get());
    store.add("13900000001");
    // The value is past 2147483647, so conversion throws before any write and the stored balance
    // stays "0".
    EXPECT_THROW(store.setPoints("13900000001", "99999999999999999999"), ConversionError);
    EXPECT_EQ(store.search("13900000001").balance, "0");
}

TEST_F(MemberStores, RemoteExchangeSendsTheNewTotalNeverADifference)
{
    RemoteMemberStore store("13800000000");
    // The query reply gives the largest 32-bit value as a JSON number; redeeming all of it must
    // leave 0.
    server->setReply("pcIntegralQuery", R"({"status":"200","msg":{"inttegral":2147483647}})");
    server->setReply("pcSetIntegral", R"({"status":200})");
    const MemberResult r = store.exchange("13900000001", 2147483647);
    EXPECT_EQ(r.outcome, MemberOutcome::Done);
    EXPECT_EQ(r.balance, "0");
    // The request carries integral=0, the new total, and not the 2147483647 redeemed.
    EXPECT_EQ(server->targetsFor("pcSetIntegral"),
        QStringList { "/pcSetIntegral?phone=13800000000&shop_id=1&viphone=13900000001&integral=0" });

    // The balance in a reply beyond 32 bits is a conversion error, nothing is sent.
    server->clearLog();
    // 2147483648 is one past the 32-bit maximum and is given as a string; converting it throws
    // before pcSetIntegral is called.
    server->setReply("pcIntegralQuery", R"({"status":"200","msg":{"inttegral":"2147483648"}})");
    EXPECT_THROW(store.exchange("13900000001", 1), ConversionError);
    EXPECT_EQ(server->count("pcSetIntegral"), 0);
}

TEST_F(MemberStores, RemoteExchangeIsRefusedWhenTheBalanceChangedAndReadAgain)
{
    accountSession("13800000000");
    // Another till credits 50 between the first read and the change: the server holds
    // 150 and refuses the change made from 100.
    std::mutex m;
    // The handler replies with the balance it read, then adds 50 on its first call only. So the
    // first read says 100 while the server already holds 150.
    int balance = 100;
    bool creditedBetween = false;
    std::vector<std::string> ifMatch;
    server->setHandler("pcIntegralQuery", [&](const std::map<std::string, std::string>&) {
        std::lock_guard lock(m);
        const std::string points = std::to_string(balance);
        if (!creditedBetween) {
            creditedBetween = true;
            balance += 50;
        }
        return R"({"status":"200","msg":{"inttegral":")" + points + R"("}})";
    });
    server->setHandler("pcSetIntegral", [&](const std::map<std::string, std::string>& p) {
        std::lock_guard lock(m);
        // Records the If-Match sent with each change; a change is accepted only when it equals the
        // balance the server holds.
        ifMatch.push_back(server->lastHeader("pcSetIntegral", "If-Match"));
        if (ifMatch.back() != std::to_string(balance))
            return std::string(R"({"status":"412","msg":"积分已变化,请重新查询"})");
        // On acceptance, the integral parameter, a new total, replaces the balance.
        balance = std::stoi(p.at("integral"));
        return std::string(R"({"status":"200"})");
    });
    RemoteMemberStore store("13800000000");
    const MemberResult r = store.exchange("13900000001", 30);
    EXPECT_EQ(r.outcome, MemberOutcome::Done);
    EXPECT_EQ(r.balance, "120");
    EXPECT_EQ(balance, 120);
    // Trace: the store reads 100 and sends 70 with If-Match 100, which is refused because the
    // server holds 150. It reads 150 and sends 120 with If-Match 150, which is accepted (150 - 30
    // = 120).
    EXPECT_EQ(ifMatch, (std::vector<std::string> { "100", "150" }));

    // A balance that keeps changing: the exchange gives up after a few reads.
    server->setReply("pcIntegralQuery", R"({"status":"200","msg":{"inttegral":"100"}})");
    // Every change is refused, so each attempt reads 100 again and fails again.
    server->setReply("pcSetIntegral", R"({"status":"412"})");
    server->clearLog();
    EXPECT_EQ(store.exchange("13900000001", 30).outcome, MemberOutcome::ChangeFailed);
    // Three sends, then the store gives up with ChangeFailed.
    EXPECT_EQ(server->count("pcSetIntegral"), 3);
}

TEST_F(MemberStores, RemoteSetPointsIsDecidedOnTheBalanceShown)
{
    accountSession("13800000000");
    // A server that keeps balances and refuses a change whose If-Match is not the balance.
    std::mutex m;
    // Two members, so that searching the second can be shown not to disturb the first's shown
    // balance.
    std::map<std::string, int> balances { { "13900000001", 40 }, { "13900000002", 9 } };
    std::vector<std::string> ifMatch;
    server->setHandler("pcIntegralQuery", [&](const std::map<std::string, std::string>& p) {
        std::lock_guard lock(m);
        return R"({"status":"200","msg":{"inttegral":")" + std::to_string(balances.at(p.at("viphone"))) + R"("}})";
    });
    server->setHandler("pcSetIntegral", [&](const std::map<std::string, std::string>& p) {
        std::lock_guard lock(m);
        ifMatch.push_back(server->lastHeader("pcSetIntegral", "If-Match"));
        int& balance = balances.at(p.at("viphone"));
        if (ifMatch.back() != std::to_string(balance))
            return std::string(R"({"status":"412","msg":"积分已变化,请重新查询"})");
        balance = std::stoi(p.at("integral"));
        return std::string(R"({"status":"200"})");
    });
    // Changes a balance on the server without going through the store, as a sale on another till
    // would.
    const auto changeBehind = [&](const char* phone, int balance) {
        std::lock_guard lock(m);
        balances.at(phone) = balance;
    };
    RemoteMemberStore store("13800000000");

    // Nothing shown yet: the change is decided on the balance read.
    EXPECT_EQ(store.setPoints("13900000001", "45").outcome, MemberOutcome::Done);
    // Shown 45; a sale credits 10 before the owner sets 50.
    changeBehind("13900000001", 55);
    // The store last showed 45 and sends If-Match 45, but the server holds 55. The change is
    // refused and not retried, and the result carries 55.
    MemberResult r = store.setPoints("13900000001", "50");
    EXPECT_EQ(r.outcome, MemberOutcome::PointsChanged);
    EXPECT_EQ(r.balance, "55");
    // The balance now shown is the one the next change is decided on.
    r = store.setPoints("13900000001", "60");
    EXPECT_EQ(r.outcome, MemberOutcome::Done);
    EXPECT_EQ(r.balance, "60");
    // A search shows another member: this one's balance is read again.
    EXPECT_EQ(store.search("13900000002").balance, "9");
    changeBehind("13900000001", 61);
    EXPECT_EQ(store.setPoints("13900000001", "70").outcome, MemberOutcome::Done);
    // One If-Match per setPoints call: 40 from the first read, 45 and 55 as shown after the
    // previous calls, and 61 read afresh after the search showed the other member.
    EXPECT_EQ(ifMatch, (std::vector<std::string> { "40", "45", "55", "61" }));
    // The final balance is read under the same mutex the handlers take.
    std::lock_guard lock(m);
    EXPECT_EQ(balances.at("13900000001"), 70);
}
