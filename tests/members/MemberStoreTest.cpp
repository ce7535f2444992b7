#include "TestEnv.h"

#include "core/Convert.h"
#include "members/LocalMemberStore.h"
#include "members/RemoteMemberStore.h"

#include <nlohmann/json.hpp>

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
