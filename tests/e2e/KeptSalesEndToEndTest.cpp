// The sales a till keeps after the server refused them, as the owner handles them
// against the real tallyo-server behind a fault proxy: sent again once the cause is fixed
// (recorded once, with its own sale id), or marked handled with a note in the window
// "待上传销售"; both reach the server's audit, never from another account, and nothing
// leaves the outbox.
#include "RealShopServer.h"

#include "FaultProxy.h"

#include "core/Outbox.h"
#include "core/OutboxWorker.h"
#include "core/ServerConfig.h"
#include "core/Session.h"
#include "core/UDm.h"
#include "sales/KeptSales.h"
#include "sales/RemoteSalePosting.h"
#include "sales/UnitOutbox.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {
const char* kCola = "6901234567892";
} // namespace

class KeptSalesEndToEnd : public EndToEnd {
protected:
    void SetUp() override
    {
        EndToEnd::SetUp();
        stockIn("2.5");
        proxy = std::make_unique<FaultProxy>(shop->port());
        ServerConfig::setBaseUrl(proxy->baseUrl());
        accountSession(kBoss, "boss");
    }
    void TearDown() override
    {
        proxy.reset();
        EndToEnd::TearDown();
    }

    // One cola into stock at this price (the price the shop sells it at from then on).
    void stockIn(const char* price)
    {
        ASSERT_EQ(statusOf(shop->call("pcAddGoods", kBoss,
                      { { "name", "可乐" }, { "TypeId", "11" }, { "in_price", "1" }, { "price", price },
                          { "unit", "个" }, { "stock", "100" }, { "bar_code", kCola } })),
            "200");
    }

    // Two colas sold for `total` through the outbox, as the payment window posts them.
    PostingResult sellTwoColas(const char* total)
    {
        dm->con_main->exec(QStringLiteral("delete from pay"));
        Query q(dm->con_main.get());
        q.setSql(QStringLiteral("insert into pay (bianma, mingcheng, shoujia, zhekoujia, shuliang, xiaoji, huiyuan, "
                                "vipxiaoji) values (?, '可乐', 25000, 25000, 2, 50000, 'vip', 50000)"));
        q.bind(QString::fromLatin1(kCola));
        q.execute();
        const Amount amount = Amount::parse(QString::fromLatin1(total));
        return RemoteSalePosting(session().user, *dm->qry_pay, *dm->con_main, dm->outbox.get())
            .post({ QString(), amount, amount });
    }
    // A sale at a price the shop never had: the server refuses it for good.
    QString refusedSale()
    {
        const PostingResult r = sellTwoColas("4");
        EXPECT_TRUE(r.refused);
        EXPECT_EQ(r.why, QStringLiteral("订单金额与商品价格不符"));
        const auto rows = Outbox(*dm->con_main).all();
        return rows.empty() ? QString() : rows.back().saleId;
    }

    Outbox::Entry row(const QString& saleId) { return Outbox(*dm->con_main).find(saleId).value_or(Outbox::Entry {}); }
    long long orders() const { return shop->scalar("select count(*) from orders"); }
    long long audited(const std::string& action, const QString& saleId, const std::string& details = {}) const
    {
        return shop->scalar("select count(*) from audit where action = '" + action + "' and subject = '"
            + saleId.toStdString() + "'" + (details.empty() ? std::string() : " and details = '" + details + "'"));
    }
    long long keptSaleEntries() const
    {
        return shop->scalar("select count(*) from audit where action like 'kept sale %'");
    }

    std::unique_ptr<FaultProxy> proxy;
};

TEST_F(KeptSalesEndToEnd, ARefusedSaleSentAgainAfterItsCauseWasFixedIsRecordedOnce)
{
    const QString saleId = refusedSale();
    ASSERT_FALSE(saleId.isEmpty());
    EXPECT_EQ(row(saleId).state, QStringLiteral("refused"));
    const long long orders0 = orders();

    // The owner finds the till's price right and the server's wrong, and puts it right.
    stockIn("2");
    KeptSales sales(*dm->con_main, session().user, dm->outbox.get());
    // The server records the word but its answer is lost: on the till nothing is done yet.
    proxy->script("pcOutboxAudit", { FaultProxy::Fault::DropReply });
    EXPECT_EQ(sales.resend(saleId).outcome, OutboxOutcome::NoAnswer);
    EXPECT_EQ(row(saleId).state, QStringLiteral("refused"));
    EXPECT_EQ(keptSaleEntries(), 1);

    // Asked again, the same word is not recorded twice. The sale goes out with its own
    // id; the first answer to it is lost after the server acted.
    proxy->script("pcPayOutStock", { FaultProxy::Fault::DropReply });
    const int forwarded0 = proxy->forwarded("pcPayOutStock");
    EXPECT_EQ(sales.resend(saleId).outcome, OutboxOutcome::Done);
    EXPECT_EQ(audited("kept sale sent again", saleId), 1);
    EXPECT_EQ(keptSaleEntries(), 1);
    QTRY_COMPARE(row(saleId).state, QStringLiteral("delivered"));
    EXPECT_GE(proxy->forwarded("pcPayOutStock"), forwarded0 + 2);
    EXPECT_EQ(orders(), orders0 + 1);
    EXPECT_EQ(shop->scalar("select count(*) from idempotency_keys where endpoint = 'pcPayOutStock' and key = '"
                  + saleId.toStdString() + "'"),
        1);
    // A delivered sale is no longer refused: sent again it is not.
    EXPECT_EQ(sales.resend(saleId).outcome, OutboxOutcome::NotRefused);
    EXPECT_EQ(Outbox(*dm->con_main).all().size(), 1u);
}

TEST_F(KeptSalesEndToEnd, TheOwnerMarksARefusedSaleHandledInTheWindowAndItStaysThere)
{
    const QString saleId = refusedSale();
    int refusedCount = -1; // as the status bar shows it
    QObject counting; // ends the connection with the test
    QObject::connect(dm->outbox.get(), &OutboxWorker::countsChanged, &counting,
        [&](int, int refused, int) { refusedCount = refused; });
    TFormOutbox w(*dm->con_main, dm->outbox.get());
    w.show();
    ASSERT_EQ(w.lv_xiaoshou->topLevelItemCount(), 1);
    const QTreeWidgetItem* item = w.lv_xiaoshou->topLevelItem(0);
    EXPECT_EQ(item->text(TFormOutbox::ColAmount), QStringLiteral("4"));
    EXPECT_EQ(item->text(TFormOutbox::ColState), QStringLiteral("被服务器拒绝"));
    EXPECT_EQ(item->text(TFormOutbox::ColAttempts), QStringLiteral("1"));
    EXPECT_EQ(item->text(TFormOutbox::ColAnswer), QStringLiteral("订单金额与商品价格不符"));
    EXPECT_EQ(w.selectedSaleId(), saleId);
    EXPECT_TRUE(w.btn_chongchuan->isEnabled());
    EXPECT_TRUE(w.btn_chuli->isEnabled());

    struct Case {
        const char* what;
        const char* note;
        bool refusing; // the server cannot be reached
        const char* box; // the warning shown; nullptr: the tip that it is done
    };
    const Case cases[] = {
        { "no note", "  ", false, "请填写处理说明" },
        { "no server", "顾客已按原价付款", true, "无法连接服务器,操作未完成,请稍后再试" },
        { "done", "顾客已按原价付款", false, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageBox::clearShown();
        proxy->setRefusing(c.refusing);
        w.edt_beizhu->setFocus();
        w.edt_beizhu->setText(QString::fromUtf8(c.note));
        QTest::mouseClick(w.btn_chuli, Qt::LeftButton);
        proxy->setRefusing(false);
        if (c.box) {
            ASSERT_EQ(boxes().size(), 1);
            EXPECT_EQ(boxes().first().text, QString::fromUtf8(c.box));
            EXPECT_EQ(row(saleId).state, QStringLiteral("refused"));
            EXPECT_EQ(keptSaleEntries(), 0);
        } else {
            EXPECT_TRUE(hasTip(QStringLiteral("待上传销售"), QStringLiteral("这笔销售已标记为已处理")));
        }
    }
    EXPECT_EQ(audited("kept sale marked handled", saleId, "顾客已按原价付款"), 1);
    const Outbox::Entry handled = row(saleId);
    EXPECT_EQ(handled.state, QStringLiteral("handled"));
    EXPECT_EQ(handled.note, QStringLiteral("顾客已按原价付款"));
    EXPECT_EQ(handled.handledBy, QString::fromLatin1(kBoss));
    ASSERT_EQ(w.lv_xiaoshou->topLevelItemCount(), 1);
    EXPECT_EQ(w.lv_xiaoshou->topLevelItem(0)->text(TFormOutbox::ColState), QStringLiteral("已处理"));
    EXPECT_EQ(w.lv_xiaoshou->topLevelItem(0)->text(TFormOutbox::ColNote), QStringLiteral("顾客已按原价付款"));
    EXPECT_FALSE(w.btn_chuli->isEnabled());
    QTRY_COMPARE(refusedCount, 0);

    // While the window is open, a sale kept without a server shows up and leaves the
    // list once the worker has delivered it; the handled one stays.
    proxy->setRefusing(true);
    EXPECT_TRUE(sellTwoColas("5").kept);
    QTRY_VERIFY(w.lv_xiaoshou->topLevelItemCount() == 2
        && w.lv_xiaoshou->topLevelItem(0)->text(TFormOutbox::ColState) == QStringLiteral("待上传"));
    proxy->setRefusing(false);
    QTRY_COMPARE(w.lv_xiaoshou->topLevelItemCount(), 1);
    EXPECT_EQ(Outbox(*dm->con_main).all().size(), 2u);
    EXPECT_EQ(row(saleId).state, QStringLiteral("handled"));
}

TEST_F(KeptSalesEndToEnd, ASellAccountSeesTheListButTheServerTakesNoWordFromIt)
{
    accountSession(kCashier, "pay");
    const QString saleId = refusedSale();
    TFormOutbox w(*dm->con_main, dm->outbox.get());
    w.show();
    ASSERT_EQ(w.lv_xiaoshou->topLevelItemCount(), 1);
    EXPECT_EQ(w.selectedSaleId(), saleId);
    EXPECT_FALSE(w.btn_chongchuan->isEnabled());
    EXPECT_FALSE(w.btn_chuli->isEnabled());

    // Nor does the server take it from a till that asks anyway.
    KeptSales sales(*dm->con_main, session().user, dm->outbox.get());
    const KeptSales::ActionResult resent = sales.resend(saleId);
    EXPECT_EQ(resent.outcome, OutboxOutcome::ServerRefused);
    EXPECT_EQ(resent.why, QStringLiteral("权限不足"));
    const KeptSales::ActionResult handled = sales.markHandled(saleId, QStringLiteral("收银员自己处理"));
    EXPECT_EQ(handled.outcome, OutboxOutcome::ServerRefused);
    EXPECT_EQ(handled.why, QStringLiteral("权限不足"));
    EXPECT_EQ(row(saleId).state, QStringLiteral("refused"));
    EXPECT_EQ(keptSaleEntries(), 0);
}
