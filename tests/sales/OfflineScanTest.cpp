// Account mode when the shop server does not answer a scan: the goods come from the
// till's own copy at once, the till goes offline and later scans do not wait for the
// server; goods the copy lacks are told, never dropped in silence.
#include "SalesTestSupport.h"

#include "core/GoodsCache.h"
#include "core/ServerConfig.h"
#include "core/ServerLink.h"
#include "sales/UnitPay.h"

#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

namespace {
const char* kCola = "6901234567892";
const char* kGum = "6900000000011";
const char* kElsewhere = "6999999999999"; // on the server only
const QString kNotOnTill = QStringLiteral("服务器无法连接,本机的商品资料中没有这个商品,请在无码框输入价格");
} // namespace

class OfflineScan : public TestEnv {
protected:
    void SetUp() override
    {
        TestEnv::SetUp();
        accountSession(QStringLiteral("13800000000"), QStringLiteral("pay"));
        seed().tillGoods(kGum, "口香糖", "0.1", 5).tillGoods(kCola, "可乐", "2.5", 7, SeedMoney("2"));
        server->setHandler("pcBarSearch", [](const std::map<std::string, std::string>& p) -> std::string {
            if (p.at("bar_code") == kElsewhere)
                return R"({"status":"200","data":{"name":"面包","price":"6","vip_price":"no"}})";
            return R"({"status":"401","data":{}})";
        });
    }

    TFormPay* open()
    {
        auto* w = new TFormPay;
        w->resize(900, 600);
        w->show();
        w->delete_all();
        return w;
    }

    static void scan(TFormPay* w, const QString& code)
    {
        QTest::keyClicks(w->edt_tiaoma, code);
        QTest::keyClick(w->edt_tiaoma, Qt::Key_Return);
    }
};

TEST_F(OfflineScan, ScansTakeTheTillsGoodsWhenTheServerGivesNoAnswer)
{
    // A server that is gone: its port refuses connections.
    QString goneUrl;
    {
        FakeShopServer gone;
        goneUrl = gone.baseUrl();
    }
    struct Case {
        const char* name;
        FakeShopServer::Mode mode;
        bool refused;
    };
    const Case cases[] = {
        { "connection refused", FakeShopServer::Mode::Normal, true },
        { "server hangs", FakeShopServer::Mode::NeverAnswer, false },
        { "HTTP 500", FakeShopServer::Mode::Http500, false },
    };
    TFormPay* w = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerLink::instance()->answered();
        w->delete_all();
        server->clearLog();
        TipManager::instance()->clearHistory();
        server->setMode(c.mode);
        ServerConfig::setBaseUrl(c.refused ? goneUrl : server->baseUrl());
        // The one short wait a hanging server costs.
        ServerConfig::setQuickTimeoutMs(300);

        scan(w, kCola);
        EXPECT_EQ(server->count("pcBarSearch"), c.refused ? 0 : 1);
        EXPECT_FALSE(ServerLink::instance()->online());
        // Offline: no wait for the server, a code in the cart counted up, the next one
        // from the till's copy.
        scan(w, kCola);
        scan(w, kGum);
        EXPECT_EQ(server->count("pcBarSearch"), c.refused ? 0 : 1);
        const auto lines = cartLines(*dm);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].mingcheng, "可乐");
        EXPECT_EQ(lines[0].shuliang, 2);
        EXPECT_EQ(lines[0].xiaoji.toString(), "5");
        EXPECT_EQ(lines[0].vipxiaoji.toString(), "4");
        EXPECT_EQ(lines[1].zhekoujia.toString(), "0.1"); // no member price: the price
        // Priced from the copy at version 7 (the oldest any line was priced at).
        EXPECT_EQ(Cart::pricedFrom(), 7);
        EXPECT_EQ(w->lv_old_date->topLevelItemCount(), 2);

        // Goods the copy lacks: told, the field emptied, the price can go in as no-code goods.
        scan(w, kElsewhere);
        EXPECT_TRUE(hasTip(QStringLiteral("离线收银"), kNotOnTill));
        EXPECT_TRUE(w->edt_tiaoma->text().isEmpty());
        QTRY_VERIFY(w->edt_wuma->hasFocus());
        EXPECT_EQ(cartLines(*dm).size(), 2u);
        EXPECT_TRUE(boxes().isEmpty());
    }
    w->close();
}

TEST_F(OfflineScan, GoodsInTheCartAreCountedUpWhenTheServerFailsAndTheTillLacksThem)
{
    TFormPay* w = open();
    scan(w, kElsewhere); // the server knows it, the till's copy does not yet
    ASSERT_EQ(cartLines(*dm).size(), 1u);
    // Priced by the server's answer, known to be from version 7 or later.
    EXPECT_EQ(Cart::pricedFrom(), 7);
    server->setMode(FakeShopServer::Mode::Http500);
    scan(w, kElsewhere);
    EXPECT_FALSE(ServerLink::instance()->online());
    scan(w, kElsewhere);
    const auto lines = cartLines(*dm);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].shuliang, 3);
    EXPECT_EQ(lines[0].xiaoji.toString(), "18");
    EXPECT_FALSE(hasTip(QStringLiteral("离线收银"), kNotOnTill));

    // Back online, the server is asked first again; an unknown code is its answer.
    server->setMode(FakeShopServer::Mode::Normal);
    ServerLink::instance()->answered();
    server->clearLog();
    scan(w, "6900000000999");
    EXPECT_EQ(server->count("pcBarSearch"), 1);
    EXPECT_TRUE(hasBox("商品不存在!"));
    w->close();
}
