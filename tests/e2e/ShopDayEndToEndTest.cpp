// A shop's day through the desktop against the real server: the cashier logs in with
// phone and PIN, scans goods, takes a member's WeChat payment code (sandbox
// provider), the sale is posted, the server's stock and points change, and the
// owner's statistics show it.
#include "RealShopServer.h"

#include "core/Session.h"
#include "login/QrCodeView.h"
#include "login/UnitLogin.h"
#include "mainwin/UnitMain.h"
#include "sales/SaleHandOver.h"
#include "sales/UnitPay.h"
#include "sales/UnitToPay.h"
#include "sales/UnitToVip.h"
#include "gui/ReportList.h"
#include "stats/UnitData.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

TEST_F(EndToEnd, ACashiersSaleByWeChatCodeReachesStockPointsAndStatistics)
{
    for (const auto& [code, name, price, vip] :
        { std::tuple { "6901234567892", "可乐", "2.5", "2" }, std::tuple { "6900000000011", "口香糖", "0.1", "" } }) {
        std::vector<std::pair<std::string, std::string>> q { { "name", name }, { "TypeId", "11" }, { "in_price", "1" },
            { "price", price }, { "unit", "个" }, { "stock", "50" }, { "bar_code", code } };
        if (*vip) {
            q.emplace_back("is_vip", "1");
            q.emplace_back("vip_price", vip);
        }
        ASSERT_EQ(statusOf(shop->call("pcAddGoods", kBoss, q)), "200");
    }
    ASSERT_EQ(statusOf(shop->call("pcSetAddUser", kBoss, { { "viphone", "13912345678" } })), "200");
    ASSERT_EQ(
        statusOf(shop->call("pcSetIntegral", kBoss, { { "viphone", "13912345678" }, { "integral", "10" } })), "200");

    // Login with phone and PIN, as the cashier.
    session() = Session {};
    TFormMain main;
    std::string page;
    whenModalShown([this, &page](QWidget* w) {
        auto* login = qobject_cast<TFormLogin*>(w);
        ASSERT_TRUE(login);
        login->Timer_denglu->setInterval(10);
        pairOnceTheTillPolls(login, *shop, login->dxBarCode->text(), kCashier, "5678", &page);
    });
    ASSERT_TRUE(main.FormCreate());
    ASSERT_EQ(session().role, "pay");
    main.Button1Click();
    QPointer<TFormPay> till = qobject_cast<TFormPay*>(main.findChildWindow("收银台"));
    ASSERT_TRUE(till);

    // 3 x cola (member 2) + 2 x chewing gum (no member price): member pays 6.2.
    for (const char* code : { "6901234567892", "6901234567892", "6900000000011", "6901234567892", "6900000000011" }) {
        QTest::keyClicks(till->edt_tiaoma, code);
        QTest::keyClick(till->edt_tiaoma, Qt::Key_Return);
    }
    QString due;
    bool closedByPayment = false;
    QElapsedTimer paying;
    whenModalOf("TFormToVip", [&](QWidget* m) {
        auto* step = static_cast<TFormToVip*>(m);
        whenModalOf("TFormToPay", [&](QWidget* p) {
            auto* pay = static_cast<TFormToPay*>(p);
            due = pay->scGPEdit_sale->text();
            QPointer<QWidget> guard(pay);
            paying.start();
            QTest::keyClicks(pay->scGPEdit_weixin, "134567890123456789");
            QTest::keyClick(pay->scGPEdit_weixin, Qt::Key_Return);
            // Paid: the window closes once its receipt is printed.
            closedByPayment = QTest::qWaitFor([&] { return !guard || !guard->isVisible(); }, kWaitMs);
            if (guard && guard->isVisible())
                guard->close();
        });
        QTest::keyClicks(step->edt_vip, "13912345678");
        QTest::keyClick(step->edt_vip, Qt::Key_Return);
    });
    till->btn1->click();
    EXPECT_EQ(due, "6.2");
    EXPECT_TRUE(closedByPayment);
    EXPECT_TRUE(hasTip("支付成功", "恭喜支付成功!收款6.2元"));
    // The sandbox charges after 1.5 s: the second or third query reports it.
    EXPECT_LT(paying.elapsed(), 10000);

    // The server has the sale: stock, points (one per whole yuan), totals, ranking.
    EXPECT_EQ(shop->call("pcBarSearch", kBoss, { { "bar_code", "6901234567892" } })["data"]["stock"], 47);
    EXPECT_EQ(shop->call("pcBarSearch", kBoss, { { "bar_code", "6900000000011" } })["data"]["stock"], 48);
    EXPECT_EQ(shop->call("pcIntegralQuery", kBoss, { { "viphone", "13912345678" } })["msg"]["inttegral"], "16");

    // Next customer pays cash, no member: the sale is posted by "确认收款".
    QTRY_COMPARE(till->lv_old_date->topLevelItemCount(), 0);
    QTest::keyClicks(till->edt_tiaoma, "6900000000011");
    QTest::keyClick(till->edt_tiaoma, Qt::Key_Return);
    QString change;
    bool receiptEnabled = false;
    whenModalOf("TFormToVip", [&](QWidget* m) {
        auto* step = static_cast<TFormToVip*>(m);
        whenModalOf("TFormToPay", [&](QWidget* p) {
            auto* pay = static_cast<TFormToPay*>(p);
            QTest::keyClicks(pay->scGPEdit_shishou, "1");
            QTest::keyClick(pay->scGPEdit_shishou, Qt::Key_Return);
            change = pay->scGPEdit1->text();
            pay->scGPButton_fukuan->click();
            receiptEnabled = pay->scGPButton_xiaopiao->isEnabled();
            pay->scGPButton_xiaopiao->click();
        });
        QTest::keyClick(step->edt_vip, Qt::Key_Return);
    });
    till->btn1->click();
    EXPECT_EQ(change, "0.9");
    EXPECT_TRUE(receiptEnabled);
    EXPECT_EQ(shop->call("pcBarSearch", kBoss, { { "bar_code", "6900000000011" } })["data"]["stock"], 47);
    EXPECT_EQ(shop->call("pcIntegralQuery", kBoss, { { "viphone", "13912345678" } })["msg"]["inttegral"], "16");

    accountSession(kBoss, "boss");
    QPointer<TFormData> stats = new TFormData;
    stats->show();
    stats->scGPButton_huoqu->click();
    EXPECT_EQ(stats->scGPEdit_day_out->text(), "6.3");
    // Three of each were sold: equal counts list by code.
    ASSERT_EQ(stats->lv_top_date->rowCount(), 2);
    EXPECT_EQ(stats->lv_top_date->cell(0, 1), "6900000000011");
    EXPECT_EQ(stats->lv_top_date->cell(0, 3), "3");
    EXPECT_EQ(stats->lv_top_date->cell(1, 1), "6901234567892");
    EXPECT_EQ(stats->lv_top_date->cell(1, 3), "3");
    stats->close();
}
