// The till against the real server: goods scanned from the server's stock, the member
// step asking the server for the member.
#include "RealShopServer.h"

#include "core/Session.h"
#include "sales/Cart.h"
#include "sales/SaleHandOver.h"
#include "sales/UnitPay.h"
#include "sales/UnitToPay.h"
#include "sales/UnitToVip.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

// Tests the cashier window against the real server. Setup has the boss create the goods and a
// member on the server, then logs the till in as the cashier.
class SalesEndToEnd : public EndToEnd {
protected:
    void SetUp() override
    {
        EndToEnd::SetUp();
        // Cola has a member price of 2; the gum gets an empty member price, so addGoods sends no
        // is_vip for it.
        addGoods("6901234567892", "可乐", "2.5", "2", 10);
        addGoods("6900000000011", "口香糖", "0.1", "", 100);
        // Registers member 13912345678, who is found in the first test.
        ASSERT_EQ(statusOf(shop->call("pcSetAddUser", kBoss, { { "viphone", "13912345678" } })), "200");
        accountSession(kCashier, "pay");
    }

    void addGoods(const std::string& code, const std::string& name, const std::string& price,
        const std::string& vipPrice, int stock)
    {
        std::vector<std::pair<std::string, std::string>> q { { "name", name }, { "TypeId", "11" }, { "in_price", "1" },
            { "price", price }, { "unit", "个" }, { "stock", std::to_string(stock) }, { "bar_code", code } };
        if (!vipPrice.empty()) {
            q.emplace_back("is_vip", "1");
            q.emplace_back("vip_price", vipPrice);
        }
        ASSERT_EQ(statusOf(shop->call("pcAddGoods", kBoss, q)), "200");
    }

    TFormPay* openCashier()
    {
        auto* w = new TFormPay;
        w->resize(900, 600);
        w->show();
        w->activateWindow();
        QApplication::setActiveWindow(w);
        // Empties the cart and refreshes, so each test starts from an empty cart.
        w->delete_all();
        w->Pay_Refresh();
        return w;
    }

    static void scan(TFormPay* w, const QString& code)
    {
        // Types the code and presses Return, as a scanner does.
        QTest::keyClicks(w->edt_tiaoma, code);
        QTest::keyClick(w->edt_tiaoma, Qt::Key_Return);
    }
};

TEST_F(SalesEndToEnd, ScannedGoodsComeFromTheServerAndAMemberPaysMemberPrices)
{
    QPointer<TFormPay> w = openCashier();
    scan(w, "6901234567892");
    scan(w, "6901234567892");
    scan(w, "6900000000011");
    scan(w, "6999999999999"); // not on the server
    // The two cola scans merge into one line of quantity 2, and the unknown code adds none, which
    // leaves 2 lines.
    ASSERT_EQ(w->lv_old_date->topLevelItemCount(), 2);
    const std::vector<CartLine> lines = Cart(*dm->qry_pay).lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].mingcheng, "可乐");
    EXPECT_EQ(lines[0].shuliang, 2);
    // Subtotal 2 × 2.5 = 5; member subtotal 2 × 2 = 4.
    EXPECT_EQ(lines[0].xiaoji.toString(), "5");
    EXPECT_EQ(lines[0].vipxiaoji.toString(), "4");
    // "no" member price: the member pays the sale price.
    EXPECT_EQ(lines[1].zhekoujia.toString(), "0.1");

    QString due, caption;
    bool weixin = false;
    // Handlers are registered before btn1 is clicked because each dialog runs modally. The member
    // step registers the payment dialog's handler before pressing Return, since that Return opens
    // it.
    whenModalOf("TFormToVip", [&](QWidget* m) {
        auto* step = static_cast<TFormToVip*>(m);
        whenModalOf("TFormToPay", [&](QWidget* p) {
            auto* pay = static_cast<TFormToPay*>(p);
            due = pay->scGPEdit_sale->text();
            caption = pay->windowTitle();
            weixin = pay->scGPEdit_weixin->isEnabled();
            pay->close();
        });
        QTest::keyClicks(step->edt_vip, "13912345678");
        QTest::keyClick(step->edt_vip, Qt::Key_Return);
    });
    w->btn1->click();
    EXPECT_TRUE(hasTip("会员存在", "当前会员的积分值:0"));
    EXPECT_EQ(caption, "结算付款");
    // Due 4 for the cola at member price plus 0.1 for the gum makes 4.1. The sale total is 5 + 0.1
    // = 5.1.
    EXPECT_EQ(due, "4.1");
    EXPECT_TRUE(weixin);
    EXPECT_EQ(vipPhone, "13912345678");
    EXPECT_EQ(saleTotal.toString(), "5.1");
    EXPECT_EQ(vipTotal.toString(), "4.1");
    // QPointer, so close() is skipped if the window is already gone.
    if (w)
        w->close();
}

TEST_F(SalesEndToEnd, AnUnknownMemberKeepsTheStepOpen)
{
    QPointer<TFormPay> w = openCashier();
    scan(w, "6901234567892");
    bool stillOpen = false;
    bool paymentShown = false;
    whenModalOf("TFormToVip", [&](QWidget* m) {
        auto* step = static_cast<TFormToVip*>(m);
        // The payment dialog must not appear here; paymentShown records it if it does.
        whenModalOf(
            "TFormToPay",
            [&](QWidget* p) {
                paymentShown = true;
                p->close();
            },
            300);
        QTest::keyClicks(step->edt_vip, "13900000000");
        QTest::keyClick(step->edt_vip, Qt::Key_Return);
        // Checked right after Return: a phone not on the server leaves the member step showing.
        stillOpen = step->isVisible();
        step->close();
    });
    w->btn1->click();
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(paymentShown);
    EXPECT_TRUE(hasTip("会员信息错误", "会员不存在!"));
    EXPECT_TRUE(vipPhone.isEmpty());
    if (w)
        w->close();
}
