/*
 * Checks the member step (TFormToVip) that the cashier window opens at checkout, before the
 * payment window (TFormToPay). The fixture fills the cart, then shows and refreshes TFormPay.
 * checkout() sets up two nested modal handlers: the outer one acts on the member step, and the
 * inner one, registered only once the step has opened, records the payment window and closes it.
 * Clicking btn1 starts all of this and returns after both dialogs have closed. Cases cover account
 * mode, where the fake server answers pcIntegralQuery, and local mode with a seeded member. They
 * check the amount due, which payment field has focus, tips, vipPhone, the two totals, hotkeyOn
 * and whether closing the payment window emptied the cart.
 */
#include "FormControls.h"
#include "SalesTestSupport.h"

#include "core/ServerConfig.h"
#include "core/ServerLink.h"
#include "sales/UnitPay.h"
#include "sales/UnitToPay.h"
#include "sales/UnitToVip.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

// Checkout from a cart of 3 x 2.5 (member 2) and 1 x 4 (member 3.5):
// sale total 11.5, member total 9.5.
class MemberStep : public TestEnv {
protected:
    void SetUp() override
    {
        TestEnv::SetUp();
        fillCart();
        cashier = new TFormPay;
        cashier->show();
        // Shown before the refresh, so the window reads the cart filled just above.
        cashier->Pay_Refresh();
    }

    void fillCart()
    {
        Cart cart(*dm->qry_pay);
        // The arguments are code, name, price and member price; the two raises below bring this
        // line to 3.
        cart.addLine("111", "可乐", Amount::parse("2.5"), Amount::parse("2"));
        cart.raiseQuantity("111");
        cart.raiseQuantity("111");
        cart.addLine("222", "茶", Amount::parse("4"), Amount::parse("3.5"));
    }

    // Each default differs from what a payment window that opened would give, so every check shows
    // whether the window was actually read.
    struct PaymentSeen {
        bool shown = false;
        QString caption;
        QString due;
        // Non-empty on purpose: the later check that the change field is empty only passes if the
        // field was read.
        QString change = "not empty";
        bool weixinEnabled = false;
        QWidget* focus = nullptr;
        QWidget* weixin = nullptr;
        QWidget* shishou = nullptr;
        // Starts true, so the check that the receipt button is disabled only passes if it was
        // read.
        bool receiptEnabled = true;
        // -1 is never a value of hotkeyOn, so the check proves the flag was sampled while the
        // payment window was open.
        int hotkey = -1;
    };

    // Runs checkout; `inStep` acts on the member step; the payment window, when it
    // opens, is recorded and closed by its close box.
    PaymentSeen checkout(std::function<void(TFormToVip*)> inStep)
    {
        PaymentSeen seen;
        // inStep is copied into the handler; seen is taken by reference, which is safe because the
        // dialogs are modal and close before checkout returns.
        whenModalOf("TFormToVip", [&, inStep](QWidget* m) {
            auto* step = static_cast<TFormToVip*>(m);
            // Registered only once the step is open, so it catches the payment window this step
            // opens.
            whenModalOf("TFormToPay", [&](QWidget* p) {
                auto* pay = static_cast<TFormToPay*>(p);
                seen.shown = true;
                seen.caption = pay->windowTitle();
                seen.due = pay->scGPEdit_sale->text();
                seen.change = pay->scGPEdit1->text();
                seen.weixinEnabled = pay->scGPEdit_weixin->isEnabled();
                seen.focus = pay->focusWidget();
                seen.weixin = pay->scGPEdit_weixin;
                seen.shishou = pay->scGPEdit_shishou;
                seen.receiptEnabled = pay->scGPButton_xiaopiao->isEnabled();
                // Sampled while the payment window is open; the tests expect 0 here and 1 again
                // afterwards.
                seen.hotkey = hotkeyOn;
                pay->close();
            });
            inStep(step);
        });
        // Blocks through both modal dialogs; seen is complete when the click returns.
        cashier->btn1->click();
        return seen;
    }

    static void enter(TFormToVip* step, const QString& phone)
    {
        QTest::keyClicks(step->edt_vip, phone);
        QTest::keyClick(step->edt_vip, Qt::Key_Return);
    }

    // A QPointer becomes null if the window is deleted, rather than being left dangling.
    QPointer<TFormPay> cashier;
};

TEST_F(MemberStep, HasItsControls)
{
    TFormToVip step;
    EXPECT_EQ(step.findChild<QLabel*>("lbl1")->text(), "会员账号:");
    EXPECT_EQ(step.findChild<QLabel*>("lbl2")->text(), "(输入会员卡号后回车,无会员直接点击跳转或者直接回车即可)");
    EXPECT_EQ(step.findChild<QPushButton*>("scGPButton1")->text(), "跳转结算收款");
    EXPECT_EQ(step.lbl1->buddy(), step.findChild<QLineEdit*>("edt_vip"));
}

TEST_F(MemberStep, HoldsEveryControlOfItsDescriptionByName)
{
    TFormToVip step;
    expectControls(&step,
        { { &QLabel::staticMetaObject, "lbl1" }, { &QLineEdit::staticMetaObject, "edt_vip" },
            { &QLabel::staticMetaObject, "lbl2" }, { &QPushButton::staticMetaObject, "scGPButton1" } });
}

TEST_F(MemberStep, KnownMemberInAccountModePaysMemberPrices)
{
    accountSession("13800000000");
    // The reply carries 88.5, which has to appear in the member tip below.
    server->setReply("pcIntegralQuery", R"({"status":200,"msg":{"inttegral":"88.5"}})");
    bool stepClosed = false;
    const PaymentSeen seen = checkout([&](TFormToVip* step) {
        enter(step, "13912345678");
        stepClosed = !step->isVisible();
    });
    // The query carries the session phone, the shop and the member's phone.
    EXPECT_EQ(server->lastParams("pcIntegralQuery"),
        (std::map<std::string, std::string> {
            { "phone", "13800000000" }, { "shop_id", "1" }, { "viphone", "13912345678" } }));
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.caption, "结算付款");
    // A known member pays the member total, 9.5, not 11.5.
    EXPECT_EQ(seen.due, "9.5");
    EXPECT_EQ(seen.change, "");
    EXPECT_TRUE(seen.weixinEnabled);
    // In account mode focus starts on the WeChat amount; in local mode it starts on the cash
    // field.
    EXPECT_EQ(seen.focus, seen.weixin);
    EXPECT_FALSE(seen.receiptEnabled);
    EXPECT_EQ(seen.hotkey, 0);
    EXPECT_TRUE(hasTip("会员存在", "当前会员的积分值:88.5"));
    EXPECT_TRUE(hasTip("提示", "开始结算"));
    EXPECT_TRUE(stepClosed);
    EXPECT_EQ(vipPhone, "13912345678");
    // Both totals are kept whether or not there is a member.
    EXPECT_EQ(saleTotal.toString(), "11.5");
    EXPECT_EQ(vipTotal.toString(), "9.5");
    EXPECT_EQ(hotkeyOn, 1);
    // The closed payment window ends the sale: the cart is empty as soon as the step
    // has returned, not a timer tick later.
    EXPECT_EQ(saleClosed, 0);
    // The cart is read right after the step returns, with no wait in between.
    EXPECT_TRUE(cartLines(*dm).empty());
}

TEST_F(MemberStep, KnownMemberInLocalModePaysByCashOnly)
{
    // A local member with 12.5 points, which the member tip must show.
    seed().member("13912345678", "12.5");
    const PaymentSeen seen = checkout([](TFormToVip* step) { enter(step, "13912345678"); });
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.caption, "结算付款");
    EXPECT_EQ(seen.due, "9.5");
    EXPECT_FALSE(seen.weixinEnabled);
    EXPECT_EQ(seen.focus, seen.shishou);
    EXPECT_FALSE(seen.receiptEnabled);
    EXPECT_TRUE(hasTip("会员存在", "当前会员的积分值:12.5"));
    EXPECT_TRUE(hasTip("提示", "开始结算"));
    EXPECT_EQ(vipPhone, "13912345678");
}

TEST_F(MemberStep, WithoutAMemberPaysSalePrices)
{
    struct Case {
        bool account;
        bool button;
    };
    // Every pairing of mode (account or local) with skipping by button or by a bare Enter.
    for (const Case c : { Case { false, false }, Case { false, true }, Case { true, false }, Case { true, true } }) {
        SCOPED_TRACE(std::string(c.account ? "account" : "local") + (c.button ? " button" : " enter"));
        if (c.account)
            accountSession("13800000000");
        else
            localSession();
        // Cleared so hasTip only sees this case's tips.
        TipManager::instance()->clearHistory();
        const PaymentSeen seen = checkout([&](TFormToVip* step) {
            if (c.button)
                step->scGPButton1->click();
            else
                QTest::keyClick(step->edt_vip, Qt::Key_Return);
        });
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.caption, "结算收款");
        EXPECT_EQ(seen.due, "11.5");
        EXPECT_EQ(seen.weixinEnabled, c.account);
        EXPECT_EQ(seen.focus, c.account ? seen.weixin : seen.shishou);
        EXPECT_TRUE(hasTip("提示", "开始结算收款"));
        EXPECT_TRUE(vipPhone.isEmpty());
        EXPECT_EQ(saleTotal.toString(), "11.5");
        EXPECT_EQ(vipTotal.toString(), "9.5");
        // Without a phone the server is never asked.
        EXPECT_EQ(server->count("pcIntegralQuery"), 0);
        // The closed payment window emptied the cart: the next case checks out a new one.
        EXPECT_TRUE(cartLines(*dm).empty());
        // Refills the cart for the next case, because the closed payment window emptied it.
        fillCart();
    }
}

TEST_F(MemberStep, UnknownMemberOrServerFailureKeepsTheStepOpen)
{
    struct Case {
        bool account;
        std::deque<std::string> replies;
        const char* caption;
        const char* text;
    };
    // The status arrives as a string. A 401 means no such member; a 500 or an empty reply means a
    // server error; in local mode the phone is simply not seeded.
    const Case cases[] = {
        { true, { R"({"status":"401"})" }, "会员信息错误", "会员不存在!" },
        { true, { R"({"status":"500"})" }, "异常提示", "服务器异常!" },
        { true, { "" }, "异常提示", "服务器异常!" },
        { false, {}, "会员信息错误", "当前会员不存在" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.account)
            accountSession("13800000000");
        else
            localSession();
        server->clearLog();
        server->setReplies("pcIntegralQuery", c.replies);
        TipManager::instance()->clearHistory();
        bool stillOpen = false;
        QString kept;
        const PaymentSeen seen = checkout([&](TFormToVip* step) {
            enter(step, "13900000000");
            // The second Enter repeats the lookup, which is why account mode counts two queries.
            QTest::keyClick(step->edt_vip, Qt::Key_Return); // a second Enter asks again
            stillOpen = step->isVisible();
            kept = step->edt_vip->text();
            // Closed by hand, so checkout returns without a payment window ever opening.
            step->close();
        });
        EXPECT_FALSE(seen.shown);
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(kept, "13900000000");
        EXPECT_TRUE(hasTip(c.caption, c.text));
        EXPECT_EQ(server->count("pcIntegralQuery"), c.account ? 2 : 0);
        EXPECT_TRUE(vipPhone.isEmpty());
        EXPECT_EQ(hotkeyOn, 1);
        // Nothing was sold, so both cart lines remain.
        EXPECT_EQ(cartLines(*dm).size(), 2u);
    }
}

TEST_F(MemberStep, AMemberTheServerCannotBeAskedForKeepsThePhoneAndMemberPrices)
{
    accountSession("13800000000");
    struct Case {
        const char* name;
        FakeShopServer::Mode mode;
        bool offlineAlready; // the till is offline before the step: the server is not asked
    };
    const Case cases[] = {
        { "HTTP 500", FakeShopServer::Mode::Http500, false },
        { "server hangs", FakeShopServer::Mode::NeverAnswer, false },
        { "offline already", FakeShopServer::Mode::Normal, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts online; the third case then marks the link lost before the step runs.
        ServerLink::instance()->answered();
        if (c.offlineAlready)
            ServerLink::instance()->lost();
        server->setMode(c.mode);
        server->clearLog();
        // Keeps the hanging-server case down to one short wait.
        ServerConfig::setQuickTimeoutMs(300);
        TipManager::instance()->clearHistory();
        const PaymentSeen seen = checkout([](TFormToVip* step) {
            enter(step, "13912345678");
            // Left open (a refused member): closed, so that the test goes on to fail.
            if (step->isVisible())
                step->close();
        });
        // Already offline, the step does not ask the server at all.
        EXPECT_EQ(server->count("pcIntegralQuery"), c.offlineAlready ? 0 : 1);
        EXPECT_FALSE(ServerLink::instance()->online());
        EXPECT_TRUE(
            hasTip("会员无法查询", "服务器无法连接,无法查询会员积分;销售带上会员手机号,上传后由服务器记入积分"));
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.caption, "结算付款");
        EXPECT_EQ(seen.due, "9.5");
        // The sale carries the phone: the server credits the points when it arrives.
        EXPECT_EQ(vipPhone, "13912345678");
        EXPECT_TRUE(hasTip("提示", "开始结算"));
        // Refills the cart, which the closed payment window emptied.
        fillCart();
    }
}

TEST_F(MemberStep, MemberFieldTakesDigitsOnly)
{
    TFormToVip step;
    // Letters, spaces and the dash are dropped as they are typed, leaving only the digits.
    QTest::keyClicks(step.edt_vip, "139a 12-3");
    EXPECT_EQ(step.edt_vip->text(), "139123");
    // The step turns the hotkey off as soon as it exists, before it is ever shown.
    EXPECT_EQ(hotkeyOn, 0);

    // Tab is no typed key: it moves the focus to the button.
    step.show();
    // Focus only moves in an active window, so the test activates it and then retries until focus
    // lands.
    QApplication::setActiveWindow(&step);
    step.edt_vip->setFocus();
    QTRY_VERIFY(step.edt_vip->hasFocus());
    QTest::keyClick(step.edt_vip, Qt::Key_Tab);
    QTRY_VERIFY(step.scGPButton1->hasFocus());
    EXPECT_EQ(step.edt_vip->text(), "139123");
}
