// The stock-in window against the real server: categories, a generated barcode, the
// submission and the lookup of the goods just entered.
#include "FaultProxy.h"
#include "RealShopServer.h"

#include "core/ServerConfig.h"

#include "core/Session.h"
#include "stock/CurrentCategory.h"
#include "stock/UnitEnter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {
bool validEan13(const QString& code)
{
    if (code.size() != 13)
        return false;
    int sum = 0;
    for (int i = 0; i < 12; ++i) {
        if (!code[i].isDigit())
            return false;
        sum += code[i].digitValue() * (i % 2 ? 3 : 1);
    }
    return code[12].digitValue() == (10 - sum % 10) % 10;
}
}

class StockEndToEnd : public EndToEnd {
protected:
    TFormEnter* open()
    {
        CurrentCategory::firstLevelId().clear();
        CurrentCategory::typeId().clear();
        auto* w = new TFormEnter;
        w->show();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        w->OpenByWorkbench();
        return w;
    }
};

TEST_F(StockEndToEnd, GoodsEnteredWithAGeneratedCodeReachTheServersStock)
{
    accountSession(kClerk, "enter");
    TFormEnter* w = open();
    ASSERT_GT(w->cbb_yijifenlei->count(), 0);
    EXPECT_EQ(w->cbb_yijifenlei->currentText(), "食品");
    EXPECT_EQ(w->cbb_fenlei->currentText(), "饮料");
    EXPECT_EQ(CurrentCategory::typeId(), "11");

    QTest::mouseClick(w->btn_tiaoma, Qt::LeftButton);
    const QString code = w->edt_tiaoma->text();
    EXPECT_TRUE(validEan13(code)) << code.toStdString();
    EXPECT_TRUE(tips().isEmpty());

    // Second-level "零食" picked by the user.
    w->cbb_fenlei->setFocus();
    QTest::keyClick(w->cbb_fenlei, Qt::Key_Down);
    EXPECT_EQ(CurrentCategory::typeId(), "12");
    w->edt_mingcheng->setText("苏打饼干&芝士");
    w->edt_xinzeng->setText("24");
    w->edt_jinjia->setText("3.05");
    w->edt_shoujia->setText("5.5");
    w->chk_zhekou->setChecked(true);
    w->edt_zhekou->setText("4.95");
    w->cbb_danwei->setCurrentText("包");
    QTest::mouseClick(w->btn_tijiao, Qt::LeftButton);
    EXPECT_EQ(w->lbl_tijiao->text(), "(提交成功)");
    EXPECT_TRUE(boxes().isEmpty());

    nlohmann::json goods = shop->call("pcBarSearch", kBoss, { { "bar_code", code.toStdString() } });
    ASSERT_EQ(statusOf(goods), "200") << goods.dump();
    EXPECT_EQ(goods["data"]["name"], "苏打饼干&芝士");
    EXPECT_EQ(goods["data"]["stock"], 24);
    EXPECT_EQ(goods["data"]["price"], "5.5");
    EXPECT_EQ(goods["data"]["vip_price"], "4.95");
    EXPECT_EQ(goods["data"]["in_price"], "3.05");

    // The same code again: the window shows what the server keeps; a second stock-in adds.
    QTest::keyClicks(w->edt_tiaoma, code);
    QTest::keyClick(w->edt_tiaoma, Qt::Key_Return);
    EXPECT_EQ(w->edt_mingcheng->text(), "苏打饼干&芝士");
    EXPECT_EQ(w->edt_kucun->text(), "24");
    EXPECT_EQ(w->edt_zhekou->text(), "4.95");
    EXPECT_EQ(w->cbb_fenlei->currentText(), "零食");
    EXPECT_EQ(CurrentCategory::typeId(), "12");
    w->edt_xinzeng->setText("6");
    QTest::mouseClick(w->btn_tijiao, Qt::LeftButton);
    EXPECT_EQ(w->lbl_tijiao->text(), "(提交成功)");
    goods = shop->call("pcBarSearch", kBoss, { { "bar_code", code.toStdString() } });
    EXPECT_EQ(goods["data"]["stock"], 30);
    // Purchases of today: 30 pieces at 3.05.
    EXPECT_EQ(shop->call("pcDsale", kBoss)["inprice"], "91.5");
}

TEST_F(StockEndToEnd, ARefusedSubmissionShowsTheServersReasonAndStoresNothing)
{
    accountSession(kClerk, "enter");
    TFormEnter* w = open();
    w->edt_tiaoma->setText("6901234567892");
    w->edt_mingcheng->setText(""); // a new product without a name
    w->edt_xinzeng->setText("5");
    w->edt_jinjia->setText("1");
    w->edt_shoujia->setText("2");
    QTest::mouseClick(w->btn_tijiao, Qt::LeftButton);
    EXPECT_EQ(w->lbl_tijiao->text(), "(提交失败)");
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].text, "新商品需要填写名称");
    EXPECT_EQ(statusOf(shop->call("pcBarSearch", kBoss, { { "bar_code", "6901234567892" } })), "401");

    w->close();

    // A cashier's account may not enter stock at all.
    accountSession(kCashier, "boss");
    MessageBox::clearShown();
    w = open();
    w->edt_tiaoma->setText("6901234567892");
    w->edt_mingcheng->setText("矿泉水");
    w->edt_xinzeng->setText("5");
    w->edt_jinjia->setText("1");
    w->edt_shoujia->setText("2");
    QTest::mouseClick(w->btn_tijiao, Qt::LeftButton);
    EXPECT_EQ(w->lbl_tijiao->text(), "(提交失败)");
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].text, "权限不足");
    EXPECT_EQ(statusOf(shop->call("pcBarSearch", kBoss, { { "bar_code", "6901234567892" } })), "401");
}

// The server counts a stock-in and its reply is lost: the clerk sees it fail and submits
// the same entry again, which the server knows by its key and counts once.
TEST_F(StockEndToEnd, AStockInWhoseReplyWasLostIsCountedOnceWhenSubmittedAgain)
{
    accountSession(kClerk, "enter");
    FaultProxy proxy(shop->port());
    ServerConfig::setBaseUrl(proxy.baseUrl());
    TFormEnter* w = open();
    const auto enter = [&](const char* incoming) {
        w->edt_tiaoma->setText("6901234567892");
        w->edt_mingcheng->setText("矿泉水");
        w->edt_xinzeng->setText(QString::fromLatin1(incoming));
        w->edt_jinjia->setText("1");
        w->edt_shoujia->setText("2");
        QTest::mouseClick(w->btn_tijiao, Qt::LeftButton);
    };
    const auto stock = [&] {
        return shop->call("pcBarSearch", kBoss, { { "bar_code", "6901234567892" } })["data"]["stock"];
    };
    proxy.script("pcAddGoods", { FaultProxy::Fault::DropReply });
    enter("24");
    EXPECT_NE(w->lbl_tijiao->text(), "(提交成功)");
    EXPECT_EQ(stock(), 24) << "the server counted it";
    enter("24");
    EXPECT_EQ(w->lbl_tijiao->text(), "(提交成功)");
    EXPECT_EQ(proxy.forwarded("pcAddGoods"), 2);
    EXPECT_EQ(stock(), 24) << "and counts it once";

    // Once the server has taken it, the same entry again is a delivery of its own.
    enter("24");
    EXPECT_EQ(w->lbl_tijiao->text(), "(提交成功)");
    EXPECT_EQ(stock(), 48);
}
