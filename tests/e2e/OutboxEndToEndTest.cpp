// Faults between till and server: the real tallyo-server behind a fault-injecting proxy.
// Whatever the network does, a confirmed sale is on the server exactly once, stock and
// points change once, and a customer is charged at most once.
#include "RealShopServer.h"

#include "FaultProxy.h"

#include "core/Clock.h"
#include "core/Outbox.h"
#include "core/OutboxWorker.h"
#include "core/ServerConfig.h"
#include "core/Session.h"
#include "core/UDm.h"
#include "sales/SaleHandOver.h"
#include "sales/UnitToPay.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <signal.h>

namespace {
const char* kCola = "6901234567892";
const char* kMember = "13912345678";
} // namespace

class OutboxEndToEnd : public EndToEnd {
protected:
    void SetUp() override
    {
        EndToEnd::SetUp();
        ASSERT_EQ(statusOf(shop->call("pcAddGoods", kBoss,
                      { { "name", "可乐" }, { "TypeId", "11" }, { "in_price", "1" }, { "price", "2.5" },
                          { "unit", "个" }, { "stock", "100" }, { "bar_code", kCola } })),
            "200");
        ASSERT_EQ(statusOf(shop->call("pcSetAddUser", kBoss, { { "viphone", kMember } })), "200");
        proxy = std::make_unique<FaultProxy>(shop->port());
        proxy->setDelayMs(ServerConfig::totalTimeoutMs() + 1000);
        ServerConfig::setBaseUrl(proxy->baseUrl());
        accountSession(kCashier, "pay");
    }
    void TearDown() override
    {
        proxy.reset();
        EndToEnd::TearDown();
        vipPhone.clear();
    }

    // A cart of two colas, as the cashier window leaves it (5 yuan, 5 points for a member).
    void cartOfTwoColas()
    {
        dm->con_main->exec(QStringLiteral("delete from pay"));
        Query q(dm->con_main.get());
        q.setSql(QStringLiteral("insert into pay (bianma, mingcheng, shoujia, zhekoujia, shuliang, xiaoji, huiyuan, "
                                "vipxiaoji) values (?, '可乐', 25000, 25000, 2, 50000, 'vip', 50000)"));
        q.bind(QString::fromLatin1(kCola));
        q.execute();
    }

    std::unique_ptr<TFormToPay> paymentWindow(const QString& member)
    {
        vipPhone = member;
        saleTotal = vipTotal = Amount::fromInt(5);
        auto w = std::make_unique<TFormToPay>();
        w->scGPEdit_sale->setText(QStringLiteral("5"));
        w->scGPButton_xiaopiao->setEnabled(false);
        w->show();
        QApplication::setActiveWindow(w.get());
        return w;
    }

    long long orders() const { return shop->scalar("select count(*) from orders"); }
    long long stock() const { return shop->scalar("select stock from goods where bar_code = '6901234567892'"); }
    long long points() const { return shop->scalar("select points from members where phone = '13912345678'"); }
    // Payments that took (or may still take) the customer's money.
    long long charges() const
    {
        return shop->scalar("select count(*) from payments where declined = 0 and cancelled = 0");
    }

    bool allDelivered() { return Outbox(*dm->con_main).waitingCount() == 0; }

    std::unique_ptr<FaultProxy> proxy;
};

TEST_F(OutboxEndToEnd, EveryFaultLeavesTheCashSaleOnTheServerExactlyOnce)
{
    struct Case {
        const char* name;
        std::deque<FaultProxy::Fault> faults;
        bool refuseConnections;
        int minForwarded; // how often the sale reached the server
    };
    const Case cases[] = {
        { "reply lost after the server acted", { FaultProxy::Fault::DropReply }, false, 2 },
        { "reply later than the time-out", { FaultProxy::Fault::DelayReply }, false, 2 },
        { "HTTP 500 twice", { FaultProxy::Fault::Http500, FaultProxy::Fault::Http500 }, false, 1 },
        { "connections refused", {}, true, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cartOfTwoColas();
        const long long orders0 = orders(), stock0 = stock(), points0 = points();
        const int forwarded0 = proxy->forwarded("pcPayOutStock");
        proxy->script("pcPayOutStock", c.faults);
        proxy->setRefusing(c.refuseConnections);
        {
            auto w = paymentWindow(QString::fromLatin1(kMember));
            QTest::mouseClick(w->scGPButton_fukuan, Qt::LeftButton);
            // The sale counts as taken whatever the network did.
            EXPECT_TRUE(w->scGPButton_xiaopiao->isEnabled());
            w->close();
        }
        proxy->setRefusing(false);
        QTRY_VERIFY(allDelivered());
        EXPECT_EQ(orders(), orders0 + 1);
        EXPECT_EQ(stock(), stock0 - 2);
        EXPECT_EQ(points(), points0 + 5);
        EXPECT_GE(proxy->forwarded("pcPayOutStock") - forwarded0, c.minForwarded);
    }
    // Every sale is on record under the cashier who made it.
    EXPECT_EQ(shop->scalar("select count(*) from orders where account = '13800000002'"), 4);
}

TEST_F(OutboxEndToEnd, WeChatCustomerIsChargedOnceWhateverIsLost)
{
    struct Case {
        const char* name;
        std::deque<FaultProxy::Fault> goPay;
        std::deque<FaultProxy::Fault> payOut;
        int codesEntered; // the cashier enters the code again after a connection tip
    };
    const Case cases[] = {
        { "charge answer lost, code entered again", { FaultProxy::Fault::DropReply }, {}, 2 },
        { "posting answer lost after the charge", {}, { FaultProxy::Fault::DropReply }, 1 },
        { "posting refused by HTTP 500 after the charge", {}, { FaultProxy::Fault::Http500 }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cartOfTwoColas();
        const long long orders0 = orders(), stock0 = stock(), charges0 = charges();
        proxy->script("pcGoPay", c.goPay);
        proxy->script("pcPayOutStock", c.payOut);
        {
            auto w = paymentWindow(QString());
            w->scGPEdit_weixin->setFocus();
            QTest::keyClicks(w->scGPEdit_weixin, QStringLiteral("134567890123456789"));
            // After a connection tip the code stays in the field: Enter sends it again.
            for (int i = 0; i < c.codesEntered && w->isVisible(); ++i)
                QTest::keyClick(w->scGPEdit_weixin, Qt::Key_Return);
            // Paid: the receipt is printed and the window closes.
            QTRY_VERIFY(!w->isVisible());
        }
        QTRY_VERIFY(allDelivered());
        EXPECT_EQ(orders(), orders0 + 1);
        EXPECT_EQ(stock(), stock0 - 2);
        EXPECT_EQ(charges(), charges0 + 1);
    }
}

TEST_F(OutboxEndToEnd, WeChatChargeFinishedAfterTheWindowGaveUpIsPostedOnce)
{
    cartOfTwoColas();
    // The window's 36 waits move the pinned clock; the server charges on its own time.
    Clock::pin(QDateTime::currentDateTime());
    // Queries time out while the window asks: it gives up, the charge goes through.
    proxy->script("pcQueryOrder", std::deque<FaultProxy::Fault>(36, FaultProxy::Fault::Http500));
    {
        auto w = paymentWindow(QString());
        w->scGPEdit_weixin->setFocus();
        QTest::keyClicks(w->scGPEdit_weixin, QStringLiteral("134567890123456789"));
        QTest::keyClick(w->scGPEdit_weixin, Qt::Key_Return);
        EXPECT_TRUE(hasTip(QStringLiteral("付款失败"), QStringLiteral("请重新进行微信支付,谢谢")));
        EXPECT_EQ(orders(), 0);
        w->close();
    }
    QTRY_VERIFY(allDelivered());
    EXPECT_EQ(orders(), 1);
    EXPECT_EQ(charges(), 1);
    QTRY_VERIFY(hasTip(QStringLiteral("微信付款已到账"), QStringLiteral("收款5元,销售记录将上传到服务器")));
}

// Cash taken after a WeChat charge the window never saw paid: the real server cancels the
// pending charge at "确认收款", or, when no answer came then and the charge went through
// meanwhile, the outbox refunds it. The customer pays once, and the sale is recorded once.
TEST_F(OutboxEndToEnd, CashAfterAnUnseenWeChatChargeNeverLeavesTheCustomerChargedToo)
{
    struct Case {
        const char* name;
        bool answerAtConfirm;
        const char* undo;
        long long refunds;
    };
    const Case cases[] = {
        { "pending charge cancelled at the confirmation", true, "", 0 },
        { "no answer then, completed charge refunded by the outbox", false, "refunded", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cartOfTwoColas();
        const long long orders0 = orders(), stock0 = stock(), charges0 = charges();
        const long long refunds0 = shop->scalar("select count(*) from payments where refunded = 1");
        // The window's 36 waits move the pinned clock; the sandbox charges 3 s after the code.
        Clock::pin(QDateTime::currentDateTime());
        proxy->script("pcQueryOrder", std::deque<FaultProxy::Fault>(36, FaultProxy::Fault::Http500));
        QString saleId;
        {
            auto w = paymentWindow(QString());
            w->scGPEdit_weixin->setFocus();
            QTest::keyClicks(w->scGPEdit_weixin, QStringLiteral("134567890123456789"));
            QTest::keyClick(w->scGPEdit_weixin, Qt::Key_Return);
            ASSERT_TRUE(hasTip(QStringLiteral("付款失败"), QStringLiteral("请重新进行微信支付,谢谢")));
            saleId = Outbox(*dm->con_main).all().back().saleId;
            proxy->setRefusing(!c.answerAtConfirm);
            QTest::mouseClick(w->scGPButton_fukuan, Qt::LeftButton);
            EXPECT_TRUE(w->scGPButton_xiaopiao->isEnabled());
            EXPECT_EQ(hasBox(QStringLiteral("微信付款结果未知,确认已收取现金吗?")), !c.answerAtConfirm);
            w->close();
        }
        Clock::unpin();
        if (!c.answerAtConfirm) {
            // The charge goes through while the server cannot be reached.
            QTRY_VERIFY(
                statusOf(shop->call("pcQueryOrder", kCashier, { { "out_trade_no", saleId.toStdString() } })) == "200");
            proxy->setRefusing(false);
        }
        QTRY_VERIFY(allDelivered() && Outbox(*dm->con_main).undoCount() == 0);
        EXPECT_EQ(Outbox(*dm->con_main).find(saleId)->undo, QString::fromLatin1(c.undo));
        EXPECT_EQ(orders(), orders0 + 1);
        EXPECT_EQ(stock(), stock0 - 2);
        EXPECT_EQ(shop->scalar("select count(*) from payments where refunded = 1"), refunds0 + c.refunds);
        // Nothing charged stays with the customer: cancelled, or refunded.
        EXPECT_EQ(charges() - (shop->scalar("select count(*) from payments where refunded = 1") - refunds0), charges0);
        // The sale's payment now reads as cancelled or refunded.
        EXPECT_EQ(statusOf(shop->call("pcQueryOrder", kCashier, { { "out_trade_no", saleId.toStdString() } })), "402");
    }
}

// The till killed (SIGKILL) with its sale written but not delivered, and with its sale
// delivered but not marked: after a restart the sale is on the server exactly once.
TEST_F(OutboxEndToEnd, TillKilledAroundDeliveryRecordsTheSaleOnceAfterRestart)
{
    struct Case {
        const char* name;
        FaultProxy::Fault fault;
        int forwardedBeforeKill;
    };
    const Case cases[] = {
        { "killed between writing the outbox and delivery", FaultProxy::Fault::HoldRequest, 0 },
        { "killed between delivery and marking it delivered", FaultProxy::Fault::HoldReply, 1 },
    };
    const QString file = appDir() + QStringLiteral("/till.db");
    const QString till = QCoreApplication::applicationDirPath() + QStringLiteral("/tallyo_outbox_till");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            Database db(file);
            db.exec(QStringLiteral("delete from pay"));
            db.exec(QStringLiteral("insert into pay values ('6901234567892', '可乐', 25000, 25000, 2, 50000, "
                                   "'vip', 50000)"));
        }
        const long long orders0 = orders(), stock0 = stock();
        const int forwarded0 = proxy->forwarded("pcPayOutStock");
        const int received0 = proxy->received("pcPayOutStock");
        proxy->script("pcPayOutStock", { c.fault });
        QProcess first;
        first.start(till,
            { file, proxy->baseUrl(), QString::fromLatin1(kCashier), QStringLiteral("post"),
                QString::fromStdString(shop->sessionOf(kCashier)) });
        ASSERT_TRUE(first.waitForStarted());
        QTRY_VERIFY(proxy->received("pcPayOutStock") == received0 + 1
            && proxy->forwarded("pcPayOutStock") == forwarded0 + c.forwardedBeforeKill);
        ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
        ASSERT_TRUE(first.waitForFinished(5000));
        EXPECT_EQ(first.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(orders(), orders0 + c.forwardedBeforeKill);
        {
            Database db(file);
            EXPECT_EQ(Outbox(db).waitingCount(), 1);
        }

        QProcess restarted;
        restarted.start(till,
            { file, proxy->baseUrl(), QString::fromLatin1(kCashier), QStringLiteral("deliver"),
                QString::fromStdString(shop->sessionOf(kCashier)) });
        ASSERT_TRUE(restarted.waitForFinished(30000));
        EXPECT_EQ(restarted.exitCode(), 0) << restarted.readAll().toStdString();
        EXPECT_EQ(orders(), orders0 + 1);
        EXPECT_EQ(stock(), stock0 - 2);
        Database db(file);
        for (const auto& e : Outbox(db).all())
            EXPECT_EQ(e.state, QStringLiteral("delivered"));
    }
}
