// The till's copy of the shop's goods: copied page by page from a scripted shop server,
// kept current with changes and removals, sent again whole when the server has gone back
// behind the till; an account that may not sell is refused quietly; offline, the sync is
// the probe that brings the till back online.
#include "TestEnv.h"

#include "core/GoodsCache.h"
#include "core/GoodsSync.h"
#include "core/ServerConfig.h"
#include "core/ServerLink.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>

namespace {
const QString kCashier = QStringLiteral("13800000002");

// The goods a scripted server keeps: every change takes the next version.
struct ShopGoods {
    struct Row {
        std::string code, name, price, vip;
        long long version;
        bool deleted;
    };
    std::mutex mutex;
    std::vector<Row> rows;
    long long version = 0;
    int pageSize = 2;

    void put(const std::string& code, const std::string& name, const std::string& price, const std::string& vip = "no",
        bool deleted = false)
    {
        std::lock_guard lock(mutex);
        rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const Row& r) { return r.code == code; }), rows.end());
        rows.push_back({ code, name, price, vip, ++version, deleted });
    }

    // pcGoodsSync as the shop server answers it.
    std::string answer(const std::map<std::string, std::string>& p)
    {
        std::lock_guard lock(mutex);
        const long long since = std::stoll(p.at("since"));
        const bool reset = since > version;
        std::vector<Row> changed;
        for (const Row& r : rows)
            if (r.version > (reset ? 0 : since))
                changed.push_back(r);
        std::sort(changed.begin(), changed.end(), [](const Row& a, const Row& b) { return a.version < b.version; });
        const bool more = static_cast<int>(changed.size()) > pageSize;
        if (more)
            changed.resize(pageSize);
        nlohmann::json data = nlohmann::json::array();
        for (const Row& r : changed)
            data.push_back({ { "bar_code", r.code }, { "name", r.name }, { "price", r.price }, { "vip_price", r.vip },
                { "unit", "个" }, { "version", r.version }, { "deleted", r.deleted } });
        nlohmann::json reply = { { "status", "200" }, { "data", data }, { "version", version },
            { "next", more ? changed.back().version : version }, { "more", more } };
        if (reset)
            reply["reset"] = true;
        return reply.dump();
    }
};
} // namespace

class GoodsCopy : public TestEnv {
protected:
    void SetUp() override
    {
        TestEnv::SetUp();
        accountSession(kCashier, QStringLiteral("pay"));
        server->setHandler("pcGoodsSync", [this](const auto& p) { return shop.answer(p); });
    }
    void TearDown() override
    {
        sync.reset();
        TestEnv::TearDown();
    }

    // Starts the sync (or asks again) and waits for the pass to end.
    void syncNow()
    {
        if (!sync) {
            sync = std::make_unique<GoodsSync>(dm->con_main->file(), kCashier);
            sync->setPeriods(3600000, 3600000); // only when told: the test decides
            sync->start();
        } else {
            sync->nudge();
        }
        const quint64 before = passesSeen;
        QTRY_VERIFY(sync->passes() > before);
        passesSeen = sync->passes();
    }

    std::optional<GoodsCache::Item> tillHas(const char* code) { return GoodsCache(*dm->con_main).find(code); }
    std::vector<std::string> sinceAsked()
    {
        std::vector<std::string> out;
        for (const QString& t : server->targetsFor("pcGoodsSync"))
            out.push_back(t.mid(t.indexOf("since=") + 6).section('&', 0, 0).toStdString());
        return out;
    }

    ShopGoods shop;
    std::unique_ptr<GoodsSync> sync;
    quint64 passesSeen = 0;
};

TEST_F(GoodsCopy, FirstCopyThenOnlyChangesWithRemovalsAndAResetCopiesAgain)
{
    shop.put("6901", "可乐", "2.5", "2");
    shop.put("6902", "茶", "4");
    shop.put("6903", "口香糖", "0.1");
    syncNow();
    // Three goods in pages of two: since 0, then since the last version of the first page.
    EXPECT_EQ(sinceAsked(), (std::vector<std::string> { "0", "2" }));
    EXPECT_TRUE(server->targetsFor("pcGoodsSync")[0].startsWith("/pcGoodsSync?phone=13800000002&shop_id=1&since="));
    GoodsCache cache(*dm->con_main);
    EXPECT_EQ(cache.version(), 3);
    EXPECT_EQ(cache.count(), 3);
    ASSERT_TRUE(tillHas("6901"));
    EXPECT_EQ(tillHas("6901")->name, "可乐");
    EXPECT_EQ(tillHas("6901")->price.toString(), "2.5");
    EXPECT_EQ(tillHas("6901")->vipPrice->toString(), "2");
    EXPECT_FALSE(tillHas("6902")->vipPrice); // "no": no member price

    // Nothing changed: one request, nothing written.
    server->clearLog();
    syncNow();
    EXPECT_EQ(sinceAsked(), (std::vector<std::string> { "3" }));
    EXPECT_EQ(cache.version(), 3);

    // A new price and a removal.
    shop.put("6901", "可乐", "3", "2.8");
    shop.put("6903", "口香糖", "0.1", "no", true);
    server->clearLog();
    syncNow();
    EXPECT_EQ(sinceAsked(), (std::vector<std::string> { "3" }));
    EXPECT_EQ(tillHas("6901")->price.toString(), "3");
    EXPECT_FALSE(tillHas("6903"));
    EXPECT_EQ(cache.version(), 5);

    // The shop's database put back from a backup: behind the till, which copies anew.
    {
        std::lock_guard lock(shop.mutex);
        shop.rows = { { "6909", "面包", "6", "no", 1, false } };
        shop.version = 1;
    }
    syncNow();
    EXPECT_EQ(cache.count(), 1);
    EXPECT_TRUE(tillHas("6909"));
    EXPECT_FALSE(tillHas("6901"));
    EXPECT_EQ(cache.version(), 1);
    EXPECT_TRUE(ServerLink::instance()->online());
    EXPECT_TRUE(tips().isEmpty());
}

TEST_F(GoodsCopy, AnAccountThatMayNotSellIsRefusedQuietly)
{
    server->setReply("pcGoodsSync", R"({"status":"403","msg":"权限不足"})");
    syncNow();
    EXPECT_TRUE(sync->refused());
    EXPECT_EQ(GoodsCache(*dm->con_main).count(), 0);
    EXPECT_TRUE(ServerLink::instance()->online());
    EXPECT_TRUE(tips().isEmpty());
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_TRUE(errors().isEmpty());
    // A new login (rights may have changed) asks again.
    server->setReply("pcGoodsSync", R"({"status":"200","data":[],"version":0,"next":0,"more":false})");
    syncNow();
    EXPECT_EQ(server->count("pcGoodsSync"), 2);
    EXPECT_FALSE(sync->refused());
}

TEST_F(GoodsCopy, OfflineTheSyncIsTheProbeThatBringsTheTillBack)
{
    shop.put("6901", "可乐", "2.5");
    for (FakeShopServer::Mode mode : { FakeShopServer::Mode::Http500, FakeShopServer::Mode::NeverAnswer }) {
        SCOPED_TRACE(static_cast<int>(mode));
        server->setMode(mode);
        ServerConfig::setQuickTimeoutMs(200);
        ServerLink::instance()->lost();
        syncNow();
        EXPECT_FALSE(ServerLink::instance()->online());
        server->setMode(FakeShopServer::Mode::Normal);
        // The probe goes on by itself while offline, and finds the server back.
        sync->setPeriods(3600000, 20);
        QTRY_VERIFY(ServerLink::instance()->online());
        QTRY_VERIFY(tillHas("6901").has_value());
        sync->setPeriods(3600000, 3600000);
        passesSeen = sync->passes();
    }
}
