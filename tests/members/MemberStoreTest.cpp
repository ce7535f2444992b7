#include "TestEnv.h"

#include "core/Convert.h"
#include "members/LocalMemberStore.h"
#include "members/RemoteMemberStore.h"

#include <nlohmann/json.hpp>

#include <mutex>

class MemberStores : public TestEnv { };

TEST_F(MemberStores, LocalPhoneIsAValueNotSqlText)
{
    LocalMemberStore store(dm->qry_huiyuan.get());
    const QString odd = "1' or '1'='1";
    EXPECT_EQ(store.add("13900000001").outcome, MemberOutcome::Done);
    EXPECT_EQ(store.search(odd).outcome, MemberOutcome::NotFound);
    EXPECT_EQ(store.remove(odd).outcome, MemberOutcome::NotFound);
    EXPECT_EQ(store.add(odd).outcome, MemberOutcome::Done);
    EXPECT_EQ(store.search(odd).balance, "0");
    EXPECT_EQ(store.search("13900000001").outcome, MemberOutcome::Done);
}

TEST_F(MemberStores, LocalSetPointsRefusesANonNumberBeforeWriting)
{
    LocalMemberStore store(dm->qry_huiyuan.get());
    store.add("13900000001");
    EXPECT_THROW(store.setPoints("13900000001", "99999999999999999999"), ConversionError);
    EXPECT_EQ(store.search("13900000001").balance, "0");
}

TEST_F(MemberStores, RemoteExchangeSendsTheNewTotalNeverADifference)
{
    RemoteMemberStore store("13800000000");
    server->setReply("pcIntegralQuery", R"({"status":"200","msg":{"inttegral":2147483647}})");
    server->setReply("pcSetIntegral", R"({"status":200})");
    const MemberResult r = store.exchange("13900000001", 2147483647);
    EXPECT_EQ(r.outcome, MemberOutcome::Done);
    EXPECT_EQ(r.balance, "0");
    EXPECT_EQ(server->targetsFor("pcSetIntegral"),
        QStringList { "/pcSetIntegral?phone=13800000000&shop_id=1&viphone=13900000001&integral=0" });

    // The balance in a reply beyond 32 bits is a conversion error, nothing is sent.
    server->clearLog();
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
        ifMatch.push_back(server->lastHeader("pcSetIntegral", "If-Match"));
        if (ifMatch.back() != std::to_string(balance))
            return std::string(R"({"status":"412","msg":"积分已变化,请重新查询"})");
        balance = std::stoi(p.at("integral"));
        return std::string(R"({"status":"200"})");
    });
    RemoteMemberStore store("13800000000");
    const MemberResult r = store.exchange("13900000001", 30);
    EXPECT_EQ(r.outcome, MemberOutcome::Done);
    EXPECT_EQ(r.balance, "120");
    EXPECT_EQ(balance, 120);
    EXPECT_EQ(ifMatch, (std::vector<std::string> { "100", "150" }));

    // A balance that keeps changing: the exchange gives up after a few reads.
    server->setReply("pcIntegralQuery", R"({"status":"200","msg":{"inttegral":"100"}})");
    server->setReply("pcSetIntegral", R"({"status":"412"})");
    server->clearLog();
    EXPECT_EQ(store.exchange("13900000001", 30).outcome, MemberOutcome::ChangeFailed);
    EXPECT_EQ(server->count("pcSetIntegral"), 3);
}
