// The till against the real tallyo-server behind the fault proxy when the server stops
// answering: the goods the till keeps follow the server's changes; scans go on from them
// while the server refuses, hangs or fails; a sale made offline arrives once when the
// server is back, at the prices the till knew.
#include "RealShopServer.h"

#include "FaultProxy.h"

#include "core/Clock.h"
#include "core/GoodsCache.h"
#include "core/GoodsSync.h"
#include "core/Outbox.h"
#include "core/OutboxWorker.h"
#include "core/RequestText.h"
#include "core/ServerConfig.h"
#include "core/ServerLink.h"
#include "core/UDm.h"
#include "sales/Cart.h"
#include "sales/SaleHandOver.h"
#include "sales/UnitPay.h"
#include "sales/UnitToPay.h"
#include "sales/UnitToVip.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {
const char* kCola = "6901234567892";
const char* kGum = "6900000000011";
const char* kMember = "13912345678";
} // namespace

class OfflineEndToEnd : public EndToEnd {
protected:
    void SetUp() override
    {
        EndToEnd::SetUp();
        addGoods(kCola, "可乐", "2.5", "2");
        addGoods(kGum, "口香糖", "0.1", "");
        ASSERT_EQ(statusOf(shop->call("pcSetAddUser", kBoss, { { "viphone", kMember } })), "200");
        proxy = std::make_unique<FaultProxy>(shop->port());
        ServerConfig::setBaseUrl(proxy->baseUrl());
        accountSession(kCashier, "pay");
        dm->startGoodsSync();
        // Polls only when the test says; the probe of an offline till comes round quickly.
        dm->goodsSync->setPeriods(3600000, 100);
        QTRY_VERIFY(tillHas(kGum));
    }
    void TearDown() override
    {
        if (dm)
            dm->goodsSync.reset();
        proxy.reset();
        EndToEnd::TearDown();
    }

    void addGoods(const char* code, const std::string& name, const std::string& price, const std::string& vipPrice)
    {
        std::vector<std::pair<std::string, std::string>> q { { "name", name }, { "TypeId", "11" }, { "in_price", "1" },
            { "price", price }, { "unit", "个" }, { "stock", "100" }, { "bar_code", code } };
        if (!vipPrice.empty()) {
            q.emplace_back("is_vip", "1");
            q.emplace_back("vip_price", vipPrice);
        }
        ASSERT_EQ(statusOf(shop->call("pcAddGoods", kBoss, q)), "200");
    }

    std::optional<GoodsCache::Item> tillHas(const char* code) { return GoodsCache(*dm->con_main).find(code); }
    qint64 tillVersion() { return GoodsCache(*dm->con_main).version(); }

    TFormPay* openCashier()
    {
        auto* w = new TFormPay;
        w->resize(900, 600);
        w->show();
        w->activateWindow();
        QApplication::setActiveWindow(w);
        w->delete_all();
        return w;
    }

    static void scan(TFormPay* w, const QString& code)
    {
        QTest::keyClicks(w->edt_tiaoma, code);
        QTest::keyClick(w->edt_tiaoma, Qt::Key_Return);
    }

    long long orders() const { return shop->scalar("select count(*) from orders"); }
    long long stockOf(const char* code) const
    {
        return shop->scalar("select stock from goods where bar_code = '" + std::string(code) + "'");
    }
    long long points() const { return shop->scalar("select points from members where phone = '13912345678'"); }
    bool allDelivered() { return Outbox(*dm->con_main).waitingCount() == 0; }

    std::unique_ptr<FaultProxy> proxy;
};

TEST_F(OfflineEndToEnd, TheTillsGoodsFollowTheServersChangesAndRemovals)
{
    ASSERT_TRUE(tillHas(kCola));
    EXPECT_EQ(tillHas(kCola)->name, "可乐");
    EXPECT_EQ(tillHas(kCola)->price.toString(), "2.5");
    EXPECT_EQ(tillHas(kCola)->vipPrice->toString(), "2");
    EXPECT_FALSE(tillHas(kGum)->vipPrice);
    const qint64 copied = tillVersion();
    EXPECT_GT(copied, 0);

    // The owner changes a price: the next poll brings it, in one small reply.
    addGoods(kCola, "可乐", "3", "2.8");
    const int asked = proxy->received("pcGoodsSync");
    dm->goodsSync->nudge();
    QTRY_VERIFY(tillHas(kCola)->price.toString() == "3");
    EXPECT_EQ(tillHas(kCola)->vipPrice->toString(), "2.8");
    EXPECT_EQ(proxy->received("pcGoodsSync"), asked + 1);
    EXPECT_GT(tillVersion(), copied);

    // Goods taken out of the shop go from the till too.
    QString output;
    ASSERT_EQ(shop->command({ "goods", "remove", kGum }, &output), 0) << output.toStdString();
    dm->goodsSync->nudge();
    QTRY_VERIFY(!tillHas(kGum));
    EXPECT_TRUE(tillHas(kCola));
}

TEST_F(OfflineEndToEnd, ScansGoOnWhileTheServerRefusesHangsOrFails)
{
    struct Case {
        const char* name;
        FaultProxy::Fault fault; // for every request; Pass with `refusing`
        bool refusing;
    };
    const Case cases[] = {
        { "connections refused", FaultProxy::Fault::Pass, true },
        { "server hangs", FaultProxy::Fault::HoldRequest, false },
        { "HTTP 500", FaultProxy::Fault::Http500, false },
    };
    // A hanging server costs one short wait, for the first scan only.
    ServerConfig::setQuickTimeoutMs(1500);
    TFormPay* w = openCashier();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ServerLink::instance()->online());
        // The pass that coming back online started would, answered after the fault is set,
        // bring the link back online in the middle of the scans below.
        QTRY_VERIFY(dm->goodsSync->idle());
        w->delete_all();
        const int asked = proxy->received("pcBarSearch");
        proxy->setRefusing(c.refusing);
        proxy->setEveryRequest(c.fault);

        scan(w, kCola);
        EXPECT_FALSE(ServerLink::instance()->online());
        for (int i = 0; i < 5; ++i)
            scan(w, kCola);
        scan(w, kGum);
        // Only the first scan went to the server.
        EXPECT_EQ(proxy->received("pcBarSearch"), asked + (c.refusing ? 0 : 1));
        const auto lines = Cart(*dm->qry_pay).lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].shuliang, 6);
        EXPECT_EQ(lines[0].xiaoji.toString(), "15");
        EXPECT_EQ(lines[1].mingcheng, "口香糖");

        // The server comes back: the probe finds it, and scans ask it first again.
        proxy->setRefusing(false);
        proxy->setEveryRequest(FaultProxy::Fault::Pass);
        QTRY_VERIFY(ServerLink::instance()->online());
        scan(w, kGum);
        EXPECT_EQ(proxy->received("pcBarSearch"), asked + (c.refusing ? 1 : 2));
        EXPECT_EQ(Cart(*dm->qry_pay).quantityOf(kGum), 2);
    }
    w->close();
}

TEST_F(OfflineEndToEnd, ASaleMadeOfflineArrivesOnceAtThePricesTheTillKnew)
{
    const qint64 known = tillVersion();
    const long long orders0 = orders(), stock0 = stockOf(kCola), points0 = points();
    proxy->setRefusing(true);
    // During the outage the owner raises the price on the server itself.
    addGoods(kCola, "可乐", "3", "2.8");
    const long long stockRaised = stockOf(kCola);

    TFormPay* w = openCashier();
    scan(w, kCola);
    scan(w, kCola);
    ASSERT_FALSE(ServerLink::instance()->online());
    bool saleKept = false;
    whenModalOf("TFormToVip", [&](QWidget* m) {
        auto* step = static_cast<TFormToVip*>(m);
        whenModalOf("TFormToPay", [&](QWidget* p) {
            auto* pay = static_cast<TFormToPay*>(p);
            EXPECT_EQ(pay->scGPEdit_sale->text(), "4"); // 2 x the member price the till knew
            QTest::mouseClick(pay->scGPButton_fukuan, Qt::LeftButton);
            saleKept = pay->scGPButton_xiaopiao->isEnabled();
            pay->close();
        });
        QTest::keyClicks(step->edt_vip, kMember);
        QTest::keyClick(step->edt_vip, Qt::Key_Return);
    });
    w->btn1->click();
    EXPECT_TRUE(saleKept);
    EXPECT_TRUE(hasTip("会员无法查询", "服务器无法连接,无法查询会员积分;销售带上会员手机号,上传后由服务器记入积分"));
    EXPECT_TRUE(hasTip("收款已保存", "销售已保存在本机,将自动上传"));
    const std::vector<Outbox::Entry> kept = Outbox(*dm->con_main).open();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].goodsVersion, known);
    EXPECT_EQ(orders(), orders0);

    // The server is back two hours later: the sale arrives once, at the old price, stock
    // and points right, recorded at the time it was made.
    Clock::pin(QDateTime::currentDateTime().addSecs(2 * 3600));
    proxy->setRefusing(false);
    dm->outbox->nudge();
    QTRY_VERIFY(allDelivered());
    const long long madeMs = QDateTime::currentMSecsSinceEpoch() - 2LL * 3600 * 1000;
    const long long recordedMs = shop->scalar("select at_ms from orders order by id desc limit 1");
    EXPECT_LE(recordedMs, madeMs + 1000);
    EXPECT_GE(recordedMs, madeMs - 60 * 1000);
    Clock::unpin();
    EXPECT_EQ(Outbox(*dm->con_main).find(kept[0].saleId)->state, "delivered");
    EXPECT_EQ(orders(), orders0 + 1);
    EXPECT_EQ(shop->scalar("select total from orders order by id desc limit 1"), 40000);
    EXPECT_EQ(stockOf(kCola), stockRaised - 2);
    EXPECT_GT(stockRaised, stock0);
    EXPECT_EQ(points(), points0 + 4);
    QTRY_VERIFY(ServerLink::instance()->online());
    w->close();

    // A made-up price is refused all the same, at the same goods version.
    const QString madeUp = Outbox::newSaleId();
    Outbox(*dm->con_main)
        .put(madeUp, kCashier,
            requestText(QStringLiteral("pcPayOutStock"), kCashier,
                { { "orderdesc", QStringLiteral("%1x1").arg(kCola) }, { "allprice", "1.23" } }),
            Amount::parse("1.23"), QStringLiteral("pending"), known);
    dm->outbox->nudge();
    QTRY_VERIFY(Outbox(*dm->con_main).find(madeUp)->state == "refused");
    EXPECT_TRUE(Outbox(*dm->con_main).find(madeUp)->lastError.contains("订单金额与商品价格不符"));
    EXPECT_EQ(orders(), orders0 + 1);
}
