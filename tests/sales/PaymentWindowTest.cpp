/*
 * Drives the payment window through whole sales against a seeded cart, a fake shop server, a
 * pinned clock, and captured tips, boxes and printed files. Each test opens the window as the
 * member step does (the hand-over values set, then prepare, show and activation), types, pastes or
 * clicks, and reads the results back through PayFixture's table helpers, the server's request log
 * and the tip history. Local sessions write chuku rows and member points directly. Account
 * sessions send the sale to the server and keep unsent or unresolved sales in the outbox, whose
 * state, key, payOrder and undo fields several tests check.
 */
#include "HeldPrintThread.h"
#include "PayFixture.h"
#include "SalesTestSupport.h"

#include "core/Clock.h"
#include "core/Outbox.h"
#include "core/ServerConfig.h"
#include "core/Session.h"
#include "core/UDm.h"
#include "gui/platform/PrinterAccess.h"
#include "sales/SaleHandOver.h"
#include "sales/UnitPay.h"
#include "sales/UnitPrintSeting.h"
#include "sales/UnitToPay.h"
#include "sales/UnitToVip.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QSet>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <atomic>

namespace {
// The seeded member, with 100 points; kCashier is the account user. Both are 11 characters long,
// the length the WeChat path checks the account user against.
const QString kMember = QStringLiteral("13912345678");
const QString kCashier = QStringLiteral("13800005678");

// Collects the text of each line of the window's last receipt, in order, so tests can check single
// lines with contains and the opening line with first.
QStringList receiptTexts(const TFormToPay& w)
{
    QStringList out;
    for (const auto& l : w.lastReceipt())
        out << l.text;
    return out;
}
} // namespace

// The payment window as the member step hands it over: amount due, receipt button
// disabled, the sale's member and totals set.
class PaymentWindowTest : public PayFixture {
protected:
    // Seeds the cart and the member, then sets saleClosed to 0 so each test starts with the sale
    // open.
    void SetUp() override
    {
        PayFixture::SetUp();
        // Cart: 1001 x2 at 3.5 (member 3), a no-code line of 19.5: 26.5 / 25.5.
        seed()
            .cartLine("1001", "可乐", "3.5", "3", 2)
            .cartLine("0000000000000", "无码商品", "19.5", "19.5")
            .member(kMember, "100");
        saleClosed = 0;
    }
    void TearDown() override
    {
        PayFixture::TearDown();
        // Clearing vipPhone after the base teardown keeps a member set by one test from reaching
        // the next window.
        vipPhone.clear();
    }

    // Opened as the member step opens it: the hand-over values set, then the window's
    // own preparation. `total`: both totals (else 26.5 at sale and 25.5 at member prices).
    std::unique_ptr<TFormToPay> open(const QString& member, const QString& total = QString())
    {
        // These three values are what prepare reads: with no member the amount due is saleTotal,
        // with one it is vipTotal, so by default 26.5 without a member and 25.5 with one.
        vipPhone = member;
        saleTotal = Amount::parse(total.isEmpty() ? QStringLiteral("26.5") : total);
        vipTotal = Amount::parse(total.isEmpty() ? QStringLiteral("25.5") : total);
        auto w = std::make_unique<TFormToPay>();
        // prepare runs before show, as the member step calls them; activating the window lets
        // focus checks and key clicks land on its fields.
        w->prepare();
        w->show();
        QApplication::setActiveWindow(w.get());
        return w;
    }
    // Focuses the field first so that its own key handling, including the filter on which
    // characters it keeps, sees every key.
    static void type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    // Return is the key that starts the field's action: working out the change in the cash field,
    // or sending a payment code in the WeChat field.
    static void enter(QLineEdit* field) { QTest::keyClick(field, Qt::Key_Return); }
    // Sends a payment code as a scanner would: the digits typed, then Enter.
    void weChatCode(TFormToPay& w, const QString& code)
    {
        type(w.scGPEdit_weixin, code);
        enter(w.scGPEdit_weixin);
    }
};

// The member step's three variants of the window, in both session modes.
TEST_F(PaymentWindowTest, PreparedForTheCheckoutTheMemberStepHandsOver)
{
    struct Case {
        bool account;
        QString member;
        const char* caption;
        const char* due;
    };
    // Each mode is run with and without a member; the member cases expect the member total of 25.5
    // as the amount due, the others the sale total of 26.5.
    const Case cases[] = {
        { false, kMember, "结算付款", "25.5" },
        { false, QString(), "结算收款", "26.5" },
        { true, kMember, "结算付款", "25.5" },
        { true, QString(), "结算收款", "26.5" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.account ? "account " : "local ") + c.caption);
        // Only account sessions enable the WeChat field and put focus on it; local sessions focus
        // the cash field.
        if (c.account)
            accountSession(kCashier);
        else
            localSession();
        vipPhone = c.member;
        saleTotal = Amount::parse(QStringLiteral("26.5"));
        vipTotal = Amount::parse(QStringLiteral("25.5"));
        // A new window per case, so nothing carries over from the previous session mode.
        TFormToPay w;
        // Change text and an enabled receipt button are set before prepare, so the checks below
        // show that prepare clears them.
        w.scGPEdit1->setText(QStringLiteral("1"));
        w.scGPButton_xiaopiao->setEnabled(true);
        w.prepare();
        w.show();
        QApplication::setActiveWindow(&w);
        EXPECT_EQ(w.windowTitle(), QString::fromUtf8(c.caption));
        EXPECT_EQ(w.scGPEdit_sale->text(), QString::fromLatin1(c.due));
        EXPECT_TRUE(w.scGPEdit1->text().isEmpty());
        EXPECT_FALSE(w.scGPButton_xiaopiao->isEnabled());
        EXPECT_EQ(w.scGPEdit_weixin->isEnabled(), c.account);
        EXPECT_EQ(w.focusWidget(), c.account ? w.scGPEdit_weixin : w.scGPEdit_shishou);
    }
}

TEST_F(PaymentWindowTest, CashReceivedGivesTheChange)
{
    // With 88.5 as both totals the amount due is 88.5, so 100 received gives 100 − 88.5 = 11.5
    // change.
    auto w = open(QString(), QStringLiteral("88.5"));
    type(w->scGPEdit_shishou, QStringLiteral("100"));
    enter(w->scGPEdit_shishou);
    EXPECT_EQ(w->scGPEdit1->text(), QStringLiteral("11.5"));

    w->scGPEdit_shishou->clear();
    type(w->scGPEdit_shishou, QStringLiteral("80"));
    enter(w->scGPEdit_shishou);
    // 80 is short of 88.5: a tip is shown and the earlier change is left as it was.
    EXPECT_TRUE(hasTip(QStringLiteral("支付提示"), QStringLiteral("实收金额不足!")));
    EXPECT_EQ(w->scGPEdit1->text(), QStringLiteral("11.5"));

    // Whole yuan only: no decimal point, no blank, no letters.
    w->scGPEdit_shishou->clear();
    // The field drops '.', ' ' and 'a' as they are typed and keeps 9, 5 and 0; Backspace then
    // leaves 95, and 95 − 88.5 = 6.5.
    type(w->scGPEdit_shishou, QStringLiteral("9.5 a0"));
    EXPECT_EQ(w->scGPEdit_shishou->text(), QStringLiteral("950"));
    QTest::keyClick(w->scGPEdit_shishou, Qt::Key_Backspace);
    EXPECT_EQ(w->scGPEdit_shishou->text(), QStringLiteral("95"));
    enter(w->scGPEdit_shishou);
    EXPECT_EQ(w->scGPEdit1->text(), QStringLiteral("6.5"));

    // Working out the change posts nothing.
    EXPECT_FALSE(w->scGPButton_xiaopiao->isEnabled());
    EXPECT_TRUE(chukuRows().empty());
    // No server request either: the fake server's log of targets stays empty.
    EXPECT_TRUE(server->targets().isEmpty());
}

// Cash of exactly the amount due is enough: no change and no shortfall.
TEST_F(PaymentWindowTest, CashEqualToTheAmountDueGivesNoChange)
{
    auto w = open(QString(), QStringLiteral("88"));
    type(w->scGPEdit_shishou, QStringLiteral("88"));
    enter(w->scGPEdit_shishou);
    // Cash equal to the amount due is not a shortfall: 88 − 88 gives change "0" and no tip.
    EXPECT_EQ(w->scGPEdit1->text(), QStringLiteral("0"));
    EXPECT_FALSE(hasTip(QStringLiteral("支付提示"), QStringLiteral("实收金额不足!")));
}

TEST_F(PaymentWindowTest, LocalConfirmPostsRowsAndPointsOnce)
{
    Clock::pin(QDateTime(QDate(2024, 3, 7), QTime(18, 5, 9)));
    auto w = open(kMember);
    EXPECT_FALSE(w->scGPButton_xiaopiao->isEnabled());
    // The receipt button is disabled until the payment is confirmed and enabled as soon as it is.
    QTest::mouseClick(w->scGPButton_fukuan, Qt::LeftButton);
    EXPECT_TRUE(w->scGPButton_xiaopiao->isEnabled());
    const auto rows = chukuRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].huiyuan, kMember);
    // Member prices are posted: the 1001 line at 3 rather than 3.5. The no-code line costs 19.5 at
    // either price.
    EXPECT_EQ(rows[0].shoujia, Amount::fromInt(3));
    EXPECT_EQ(rows[1].shoujia, Amount::parse(QStringLiteral("19.5")));
    // Points grow by the member total: 100 + 25.5 = 125.5.
    EXPECT_EQ(memberPoints(kMember), QStringLiteral("125.5"));
    QList<TipManager::Tip> expected = {
        { QStringLiteral("收款处理中"), QStringLiteral("请稍作等待") },
        { QStringLiteral("会员信息"), kMember + QStringLiteral("积分值:125.5") },
        { QStringLiteral("收款已完成"), QStringLiteral("请打印小票") },
    };
    // The whole list is compared, in order, so an extra, missing or reordered tip fails the test.
    EXPECT_EQ(tips(), expected);

    // A second confirmation posts nothing.
    QTest::mouseClick(w->scGPButton_fukuan, Qt::LeftButton);
    EXPECT_TRUE(hasTip(QStringLiteral("收款已完成"), QStringLiteral("请勿重复操作,请打印小票或关闭窗口")));
    EXPECT_EQ(chukuRows().size(), 2u);
    EXPECT_EQ(memberPoints(kMember), QStringLiteral("125.5"));
    // A local sale never reaches the server, on the first confirmation or the second.
    EXPECT_TRUE(server->targets().isEmpty());
}

TEST_F(PaymentWindowTest, LocalSaleWithoutMemberUsesSalePricesAndNoPoints)
{
    auto w = open(QString());
    QTest::mouseClick(w->scGPButton_fukuan, Qt::LeftButton);
    const auto rows = chukuRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].huiyuan, QString());
    // Without a member the sale price of 3.5 is posted and the member's 100 points stay as they
    // were.
    EXPECT_EQ(rows[0].shoujia, Amount::parse(QStringLiteral("3.5")));
    EXPECT_EQ(memberPoints(kMember), QStringLiteral("100"));
    EXPECT_FALSE(hasTip(QStringLiteral("会员信息"), kMember + QStringLiteral("积分值:100")));
}

TEST_F(PaymentWindowTest, FailureMidPostingLeavesSalesAndMembersUnchanged)
{
    // With jifenzhi damaged the points step fails; the test then expects no chuku row as well, so
    // the rows and the points are written together or not at all.
    damageMemberPoints(kMember);
    auto w = open(kMember);
    QTest::mouseClick(w->scGPButton_fukuan, Qt::LeftButton);
    EXPECT_EQ(errors().size(), 1);
    EXPECT_TRUE(chukuRows().empty());
    EXPECT_EQ(memberPoints(kMember), QStringLiteral("abc"));
    // A failed confirmation leaves printing off and no tip that the payment was taken.
    EXPECT_FALSE(w->scGPButton_xiaopiao->isEnabled());
    EXPECT_FALSE(hasTip(QStringLiteral("收款已完成"), QStringLiteral("请打印小票")));
}

TEST_F(PaymentWindowTest, AccountConfirmSendsTheSaleToTheServer)
{
    accountSession(kCashier);
    // The status here is the number 200; other tests send the string "200", and both count as
    // accepted.
    server->setReply("pcPayOutStock", R"({"status":200})");
    struct Case {
        QString member, allprice;
    };
    for (const Case& c : { Case { kMember, QStringLiteral("25.5") }, Case { QString(), QStringLiteral("26.5") } }) {
        SCOPED_TRACE(c.member.toStdString());
        TipManager::instance()->clearHistory();
        auto w = open(c.member);
        QTest::mouseClick(w->scGPButton_fukuan, Qt::LeftButton);
        EXPECT_TRUE(w->scGPButton_xiaopiao->isEnabled());
        auto p = server->lastParams("pcPayOutStock");
        EXPECT_EQ(p["phone"], kCashier.toStdString());
        // One code x quantity entry for each cart line, joined by '*', in cart order; the no-code
        // line's quantity of 1 is written as well.
        EXPECT_EQ(p["orderdesc"], "1001x2*0000000000000x1");
        // The member total of 25.5 with a member, the sale total of 26.5 without.
        EXPECT_EQ(p["allprice"], c.allprice.toStdString());
        // viphone is sent only for a member sale; count checks that the key is absent otherwise.
        EXPECT_EQ(p.count("viphone"), c.member.isEmpty() ? 0u : 1u);
        if (!c.member.isEmpty()) {
            EXPECT_EQ(p["viphone"], kMember.toStdString());
        }
        // An account confirmation gives both tips, which the local path does not: the server's
        // acceptance and the completed payment.
        EXPECT_TRUE(hasTip(QStringLiteral("收款完成"), QStringLiteral("请打印小票")));
        EXPECT_TRUE(hasTip(QStringLiteral("收款已完成"), QStringLiteral("请打印小票")));
    }
    EXPECT_EQ(server->count("pcPayOutStock"), 2);
    // The sale lives on the server: no chuku rows are written and the member's points are not
    // touched.
    EXPECT_TRUE(chukuRows().empty());
    EXPECT_EQ(memberPoints(kMember), QStringLiteral("100"));
}

TEST_F(PaymentWindowTest, SaleTheServerDidNotTakeIsKeptAndSentWithTheSameKey)
{
    accountSession(kCashier);
    // Every request to the fake server now gets an HTTP 500 answer.
    server->setMode(FakeShopServer::Mode::Http500);
    auto w = open(QString());
    QTest::mouseClick(w->scGPButton_fukuan, Qt::LeftButton);
    // The sale counts as taken: the receipt can be printed at once.
    EXPECT_TRUE(w->scGPButton_xiaopiao->isEnabled());
    EXPECT_TRUE(hasTip(
        QStringLiteral("收款已保存"), QStringLiteral("服务器未能记录这笔销售(HTTP 500),销售已保存在本机,将自动上传")));
    EXPECT_TRUE(hasTip(QStringLiteral("收款已完成"), QStringLiteral("请打印小票")));
    // The server's acceptance tip is absent, while the completed-payment tip is shown.
    EXPECT_FALSE(hasTip(QStringLiteral("收款完成"), QStringLiteral("请打印小票")));
    QTest::mouseClick(w->scGPButton_fukuan, Qt::LeftButton);
    EXPECT_TRUE(hasTip(QStringLiteral("收款已完成"), QStringLiteral("请勿重复操作,请打印小票或关闭窗口")));
    // The refused sale is in the outbox, waiting, with the sale total of 26.5 since no member was
    // given.
    Outbox box(*dm->con_main);
    ASSERT_EQ(box.all().size(), 1u);
    const Outbox::Entry kept = box.all().front();
    EXPECT_EQ(kept.state, QStringLiteral("pending"));
    EXPECT_EQ(kept.total, Amount::parse(QStringLiteral("26.5")));

    // The window closes; the server comes back: the outbox sends it, under its own key.
    w->close();
    server->setMode(FakeShopServer::Mode::Normal);
    server->setReply("pcPayOutStock", R"({"status":"200"})");
    // QTRY_VERIFY keeps the event loop running until the outbox's background send is accepted.
    QTRY_VERIFY(box.find(kept.saleId)->state == u"delivered");
    const auto keys = server->idempotencyKeys("pcPayOutStock");
    // At least the refused try and the later send; each of them carried the sale id as its key, so
    // the server can tell a repeat from a new sale.
    ASSERT_GE(keys.size(), 2u);
    for (const std::string& key : keys)
        EXPECT_EQ(key, kept.saleId.toStdString());
}

// "服务器暂时没有回应" only when nothing came back; an answer is told as it was.
TEST_F(PaymentWindowTest, KeptSaleTipTellsWhatTheServerAnswered)
{
    accountSession(kCashier);
    struct Case {
        const char* name;
        // nullptr cases aim the client at an address where nothing listens, so no answer comes
        // back at all.
        const char* body; // nullptr: nothing listens at the server's address
        int http;
        QString text;
    };
    const Case cases[] = {
        { "no answer", nullptr, 200, QStringLiteral("服务器暂时没有回应,销售已保存在本机,将自动上传") },
        { "HTTP 503", R"({"status":"503"})", 503,
            QStringLiteral("服务器未能记录这笔销售(HTTP 503),销售已保存在本机,将自动上传") },
        { "error envelope", R"({"status":"500","msg":"服务器内部错误"})", 200,
            QStringLiteral("服务器未能记录这笔销售(服务器内部错误),销售已保存在本机,将自动上传") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TipManager::instance()->clearHistory();
        // The base URL is switched for each case and set back after the loop, since the server
        // settings are shared with later tests.
        ServerConfig::setBaseUrl(c.body ? server->baseUrl() : QStringLiteral("http://127.0.0.1:1/"));
        if (c.body)
            server->setReply("pcPayOutStock", c.body);
        // The HTTP status is set apart from the body: the error-envelope case comes back as 200,
        // and its tip quotes the msg field instead of a status.
        server->setHttpStatus(c.http);
        auto w = open(QString());
        QTest::mouseClick(w->scGPButton_fukuan, Qt::LeftButton);
        EXPECT_TRUE(w->scGPButton_xiaopiao->isEnabled());
        QStringList kept;
        for (const auto& tip : tips())
            if (tip.caption == u"收款已保存")
                kept << tip.text;
        // Exactly one tip of this caption per case, carrying that case's text.
        EXPECT_EQ(kept, QStringList { c.text });
        w->close();
    }
    // Restores the server address and status for the tests that follow.
    ServerConfig::setBaseUrl(server->baseUrl());
    server->setHttpStatus(200);
}

TEST_F(PaymentWindowTest, EscapeLeavesThePaymentWindowOpen)
{
    accountSession(kCashier);
    auto w = open(QString());
    for (QWidget* focus : { static_cast<QWidget*>(w->scGPEdit_shishou), static_cast<QWidget*>(w->scGPEdit_weixin),
             static_cast<QWidget*>(w->scGPButton_fukuan) }) {
        focus->setFocus();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
        QApplication::sendEvent(focus, &press);
        // Lets queued events run, so a close the key had set off would have taken effect before
        // the check.
        processEvents();
        EXPECT_TRUE(w->isVisible()) << focus->objectName().toStdString();
    }
    // Escape never marked the sale closed, while the close box below does.
    EXPECT_EQ(saleClosed, 0);
    // The close box still ends the sale.
    w->close();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(saleClosed, 1);
}

TEST_F(PaymentWindowTest, PaymentCodeAfterConfirmingChargesNothing)
{
    accountSession(kCashier);
    server->setReply("pcPayOutStock", R"({"status":"200"})");
    server->setReply("pcGoPay", R"({"msg":"WX1"})");
    server->setReply("pcQueryOrder", R"({"status":"200"})");
    auto w = open(QString());
    QTest::mouseClick(w->scGPButton_fukuan, Qt::LeftButton);
    // A code sent after the payment is confirmed gets the repeat-operation tip and no charge; the
    // sale was sent only once.
    weChatCode(*w, QStringLiteral("134567890123456789"));
    EXPECT_TRUE(hasTip(QStringLiteral("收款已完成"), QStringLiteral("请勿重复操作,请打印小票或关闭窗口")));
    EXPECT_EQ(server->count("pcGoPay"), 0);
    EXPECT_EQ(server->count("pcPayOutStock"), 1);
    EXPECT_TRUE(w->isVisible());
}

TEST_F(PaymentWindowTest, WeChatPaidAtTheThirdQueryPostsPrintsAndCloses)
{
    accountSession(kCashier);
    Clock::pin(QDateTime(QDate(2024, 3, 7), QTime(18, 0, 0)));
    server->setReply("pcGoPay", R"({"status":"200","msg":"WX20240307"})");
    server->setReplies("pcQueryOrder", { R"({"status":"201"})", R"({"status":"201"})", R"({"status":"200"})" });
    server->setReply("pcPayOutStock", R"({"status":"200"})");
    auto w = open(kMember);
    whenModalShown([this](QWidget* modal) {
        auto* pay = qobject_cast<TFormToPay*>(modal);
        ASSERT_NE(pay, nullptr);
        // Typed with a blank and a letter; the field keeps only the digits, so the server receives
        // 134567890123456789 (see auth_code).
        weChatCode(*pay, QStringLiteral("13456 7890a123456789"));
    });
    const qint64 start = Clock::tickMs();
    w->hide(); // shown again, modally, as the member step shows it
    w->exec();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(saleClosed, 1);
    auto go = server->lastParams("pcGoPay");
    // The charge is the member total of 25.5, since the sale has a member.
    EXPECT_EQ(go["total_feel"], "25.5");
    EXPECT_EQ(go["auth_code"], "134567890123456789");
    // The order number polled is the msg that pcGoPay returned.
    EXPECT_EQ(server->lastParams("pcQueryOrder")["out_trade_no"], "WX20240307");
    EXPECT_EQ(server->count("pcQueryOrder"), 3);
    // Three queries with 1000 ms between them make two waits, 2000 ms on the pinned clock.
    EXPECT_EQ(Clock::tickMs() - start, 2000);
    EXPECT_EQ(server->count("pcPayOutStock"), 1);
    EXPECT_EQ(server->lastParams("pcPayOutStock")["viphone"], kMember.toStdString());
    // The paid sale is sent once and one receipt is printed, and the window closes with no click.
    EXPECT_EQ(PrinterAccess::printedFiles().size(), 1);
    EXPECT_TRUE(hasTip(QStringLiteral("支付提示"), QStringLiteral("微信码已经提交")));
    EXPECT_TRUE(hasTip(QStringLiteral("支付成功"), QStringLiteral("恭喜支付成功!收款25.5元")));
    EXPECT_TRUE(hasTip(QStringLiteral("打印完成"), QStringLiteral("小票打印完成,谢谢您的操作")));
    EXPECT_TRUE(w->scGPEdit_weixin->text().isEmpty());
}

TEST_F(PaymentWindowTest, WeChatNeverPaidGivesUpAfterThirtySixQueries)
{
    accountSession(kCashier);
    Clock::pin(QDateTime(QDate(2024, 3, 7), QTime(18, 0, 0)));
    server->setReply("pcGoPay", R"({"msg":"WX1"})");
    server->setReply("pcQueryOrder", R"({"status":"401"})");
    auto w = open(QString());
    const qint64 start = Clock::tickMs();
    weChatCode(*w, QStringLiteral("134567890123456789"));
    // No query answers 200, so polling stops at its limit of 36 queries, 36 × 1000 ms on the
    // pinned clock.
    EXPECT_EQ(server->count("pcQueryOrder"), 36);
    EXPECT_EQ(Clock::tickMs() - start, 36 * 1000);
    EXPECT_TRUE(hasTip(QStringLiteral("付款失败"), QStringLiteral("请重新进行微信支付,谢谢")));
    // After giving up, the field is emptied and focused for a new code, and the receipt stays
    // disabled since nothing was paid or sent.
    EXPECT_TRUE(w->scGPEdit_weixin->text().isEmpty());
    EXPECT_EQ(w->focusWidget(), w->scGPEdit_weixin);
    EXPECT_FALSE(w->scGPButton_xiaopiao->isEnabled());
    EXPECT_EQ(server->count("pcPayOutStock"), 0);
    EXPECT_TRUE(w->isVisible());
}

TEST_F(PaymentWindowTest, WeChatRefusalsAndEmptyReplies)
{
    accountSession(kCashier);
    auto w = open(QString());
    // Enter on an empty field only gives a tip.
    enter(w->scGPEdit_weixin);
    EXPECT_TRUE(hasTip(QStringLiteral("支付提示"), QStringLiteral("您的微信支付码为空!")));

    // No connection to the server.
    server->setMode(FakeShopServer::Mode::Http500);
    weChatCode(*w, QStringLiteral("1345"));
    EXPECT_TRUE(hasTip(QStringLiteral("支付提示"), QStringLiteral("微信码已经提交")));
    EXPECT_TRUE(hasTip(QStringLiteral("连接异常"), QStringLiteral("服务器连接失败,谢谢")));
    EXPECT_EQ(server->count("pcQueryOrder"), 0);
    server->setMode(FakeShopServer::Mode::Normal);

    // An account user that is not 11 characters long: Enter does nothing.
    session().user = QStringLiteral("1380000567");
    w->scGPEdit_weixin->clear();
    // The request log and tip history are cleared, so only what the next code does is counted.
    server->clearLog();
    TipManager::instance()->clearHistory();
    weChatCode(*w, QStringLiteral("1345"));
    EXPECT_TRUE(server->targets().isEmpty());
    EXPECT_TRUE(tips().isEmpty());
}

TEST_F(PaymentWindowTest, WeChatInLocalModeIsRefused)
{
    auto w = open(QString());
    // The field is disabled in local mode; enabling it here lets Enter reach the refusal.
    w->scGPEdit_weixin->setEnabled(true);
    type(w->scGPEdit_weixin, QStringLiteral("1"));
    enter(w->scGPEdit_weixin);
    // Two message boxes are shown; only the first one's text is checked.
    ASSERT_EQ(boxes().size(), 2);
    EXPECT_EQ(boxes()[0].text, QStringLiteral("单机用户不支持此功能!"));
    EXPECT_TRUE(w->scGPEdit_weixin->text().isEmpty());
    EXPECT_TRUE(server->targets().isEmpty());
    EXPECT_TRUE(chukuRows().empty());
}

TEST_F(PaymentWindowTest, WeChatSaleIsOnRecordBeforeTheChargeAndKeptWhenPostingFails)
{
    accountSession(kCashier);
    Clock::pin(QDateTime(QDate(2024, 3, 7), QTime(18, 0, 0)));
    // The database file path lets the handler below open a connection of its own.
    const QString file = dm->con_main->file();
    QString stateAtCharge;
    // Runs while the charge request is being served and reads the outbox through a separate
    // Database, so it sees the outbox row that exists before pcGoPay is answered.
    server->setHandler("pcGoPay", [&](const std::map<std::string, std::string>&) {
        Database db(file);
        const auto rows = Outbox(db).all();
        stateAtCharge = rows.size() == 1 ? rows[0].state : QStringLiteral("rows: %1").arg(rows.size());
        return std::string(R"({"msg":"WX1"})");
    });
    server->setReply("pcQueryOrder", R"({"status":"200"})");
    // The sale is refused in the reply body with status 500, so the kept-sale tip says "状态 500",
    // while an HTTP error says "HTTP 500".
    server->setReply("pcPayOutStock", R"({"status":"500"})");
    auto w = open(QString());
    weChatCode(*w, QStringLiteral("134567890123456789"));
    EXPECT_EQ(stateAtCharge, QStringLiteral("charging"));
    EXPECT_TRUE(hasTip(QStringLiteral("支付成功"), QStringLiteral("恭喜支付成功!收款26.5元")));
    EXPECT_TRUE(hasTip(
        QStringLiteral("收款已保存"), QStringLiteral("服务器未能记录这笔销售(状态 500),销售已保存在本机,将自动上传")));
    // The customer has paid: the receipt is printed and the window closes as for any
    // paid sale; the outbox holds the sale with its payment's order number.
    QTRY_VERIFY(!w->isVisible());
    EXPECT_EQ(PrinterAccess::printedFiles().size(), 1);
    const auto rows = Outbox(*dm->con_main).all();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, QStringLiteral("pending"));
    // The kept sale records the payment's order number, WX1, taken from the pcGoPay reply.
    EXPECT_EQ(rows[0].payOrder, QStringLiteral("WX1"));
    // The charge went out once, keyed by the same sale id the outbox keeps.
    EXPECT_EQ(server->idempotencyKeys("pcGoPay"), std::vector<std::string> { rows[0].saleId.toStdString() });
    EXPECT_EQ(server->count("pcGoPay"), 1);
}

TEST_F(PaymentWindowTest, WeChatChargeSlowerThanTheQueriesIsPostedWhenItCompletes)
{
    accountSession(kCashier);
    Clock::pin(QDateTime(QDate(2024, 3, 7), QTime(18, 0, 0)));
    // Atomic because both the server's handler and the test read and change the count.
    std::atomic<int> queries { 0 };
    server->setReply("pcGoPay", R"({"msg":"WX1"})");
    server->setHandler("pcQueryOrder", [&](const std::map<std::string, std::string>& p) {
        // Paid only after the window has given up; the second code is for the same sale.
        return ++queries > 72 && p.at("out_trade_no") == "WX1" ? std::string(R"({"status":"200"})")
                                                               : std::string(R"({"status":"202"})");
    });
    server->setReply("pcPayOutStock", R"({"status":"200"})");
    auto w = open(QString());
    weChatCode(*w, QStringLiteral("134567890123456789"));
    EXPECT_TRUE(hasTip(QStringLiteral("付款失败"), QStringLiteral("请重新进行微信支付,谢谢")));
    // A second code goes out under the same sale id: the shop server charges at most one.
    weChatCode(*w, QStringLiteral("134567890123450000"));
    const auto keys = server->idempotencyKeys("pcGoPay");
    ASSERT_EQ(keys.size(), 2u);
    // Both codes carry the same key, the sale id.
    EXPECT_EQ(keys[0], keys[1]);
    EXPECT_EQ(server->count("pcPayOutStock"), 0);
    // While the window is open the outbox leaves the charge to it.
    processEvents(300);
    EXPECT_EQ(queries.load(), 72);

    // Once the window closes, the outbox queries again, finds the charge paid and sends the sale
    // under the key the charges used.
    w->close();
    Outbox box(*dm->con_main);
    QTRY_VERIFY(box.all().front().state == u"delivered");
    EXPECT_EQ(server->idempotencyKeys("pcPayOutStock"), std::vector<std::string> { keys[0] });
    QTRY_VERIFY(hasTip(QStringLiteral("微信付款已到账"), QStringLiteral("收款26.5元,销售记录将上传到服务器")));
}

TEST_F(PaymentWindowTest, ClosingWithoutConfirmingPostsNothingAndTheCartIsEmptied)
{
    // A QPointer so that the deletes at the end of the tests act on a window that still exists.
    QPointer<TFormPay> cashier = new TFormPay;
    cashier->show();
    ASSERT_EQ(cartCount(), 2);
    {
        auto w = open(QString());
        w->close();
    }
    // Closing sets saleClosed; the cashier window then empties the cart and sets the flag back to
    // 0, which is why both are waited for.
    EXPECT_EQ(saleClosed, 1);
    QTRY_COMPARE(cartCount(), 0);
    EXPECT_EQ(saleClosed, 0);
    EXPECT_TRUE(chukuRows().empty());
    EXPECT_TRUE(PrinterAccess::printedFiles().isEmpty());
    delete cashier.data();
}

TEST_F(PaymentWindowTest, ReceiptButtonPrintsAndCloses)
{
    const QString pic = workDir() + QStringLiteral("/qr.png");
    // A 50 × 50 black picture on disk for the cases that print one.
    QImage image(50, 50, QImage::Format_RGB32);
    image.fill(Qt::black);
    image.save(pic);
    struct Case {
        const char* name;
        QString imgcheck, imgpath;
        bool picture;
        QString tipText; // "二维码打印失败" tip, empty for none
        bool box;
    };
    const Case cases[] = {
        { "picture", QStringLiteral("1"), pic, true, QString(), false },
        { "picture missing", QStringLiteral("1"), workDir() + QStringLiteral("/gone.png"), false,
            QStringLiteral("二维码图片不存在,请设置正确的路径!"), true },
        { "no path", QStringLiteral("1"), QString(), false, QStringLiteral("二维码图片路径为空!"), false },
        { "switched off", QStringLiteral("0"), pic, false, QString(), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes its own picture settings and an empty title before opening, since the
        // receipt reads them from the config file.
        WriteIniString(configPath(), QStringLiteral("Receipt"), QStringLiteral("imgcheck"), c.imgcheck);
        WriteIniString(configPath(), QStringLiteral("Receipt"), QStringLiteral("imgpath"), c.imgpath);
        WriteIniString(configPath(), QStringLiteral("Receipt"), QStringLiteral("title"), QString());
        TipManager::instance()->clearHistory();
        MessageBox::clearShown();
        PrinterAccess::clearPrintedFiles();
        saleClosed = 0;
        auto w = open(kMember);
        QTest::mouseClick(w->scGPButton_fukuan, Qt::LeftButton);
        QTest::mouseClick(w->scGPButton_xiaopiao, Qt::LeftButton);
        QTRY_VERIFY(!w->isVisible()); // once the printing system has the receipt
        EXPECT_EQ(saleClosed, 1);
        EXPECT_EQ(PrinterAccess::printedFiles().size(), 1);
        const QStringList t = receiptTexts(*w);
        // The caption line printed with the picture appears only when the picture was printed, and
        // the first line changes with it.
        EXPECT_EQ(t.contains(QStringLiteral("               扫我关注不迷路   ")), c.picture);
        EXPECT_EQ(t.first(), c.picture ? QString(15, ' ') : QStringLiteral("          欢迎     光临"));
        EXPECT_TRUE(t.contains(QStringLiteral("      超市购物小票")));
        // The operator is printed masked.
        EXPECT_TRUE(t.contains(QStringLiteral("操作员:****")));
        EXPECT_TRUE(t.contains(QStringLiteral("会员:(是)")));
        // 2 of code 1001 and 1 no-code line make 3 items.
        EXPECT_TRUE(t.contains(QStringLiteral("总数量:3件")));
        // With no cash typed, the amount received equals the amount due, the member total of 25.5.
        EXPECT_TRUE(t.contains(QStringLiteral("应付款:25.5元")) && t.contains(QStringLiteral("实收款:25.5元")));
        EXPECT_EQ(hasTip(QStringLiteral("二维码打印失败"), c.tipText), !c.tipText.isEmpty());
        EXPECT_EQ(hasBox(QStringLiteral("二维码图片不存在,请设置正确的路径!")), c.box);
        // When the picture cannot be printed, imgcheck is written back as "0"; the "switched off"
        // case keeps its "0".
        EXPECT_EQ(ReadIniString(configPath(), QStringLiteral("Receipt"), QStringLiteral("imgcheck")),
            c.picture ? QStringLiteral("1") : QStringLiteral("0"));
        EXPECT_TRUE(hasTip(QStringLiteral("开始打印"), QStringLiteral("开始小票打印!")));
        EXPECT_TRUE(hasTip(QStringLiteral("打印完成"), QStringLiteral("小票打印完成,谢谢您的操作")));
        // Clears the posted rows so each case starts from the same empty table.
        dm->con_main->exec(QStringLiteral("delete from chuku"));
    }
}

TEST_F(PaymentWindowTest, NoPrinterIsAClearErrorAndTheSaleStaysPosted)
{
    // Only meaningful where no default printer is set; elsewhere the test is skipped.
    if (!QPrinterInfo::defaultPrinterName().isEmpty())
        GTEST_SKIP() << "this machine has a default printer";
    PrinterAccess::setPdfOutputDir(QString());
    auto w = open(QString());
    QTest::mouseClick(w->scGPButton_fukuan, Qt::LeftButton);
    QTest::mouseClick(w->scGPButton_xiaopiao, Qt::LeftButton);
    ASSERT_EQ(errors().size(), 1);
    EXPECT_TRUE(errors()[0].contains(QStringLiteral("没有设置默认打印机"))) << errors()[0].toStdString();
    EXPECT_FALSE(hasTip(QStringLiteral("打印完成"), QStringLiteral("小票打印完成,谢谢您的操作")));
    // The sale stays posted; the window stays open with the receipt button enabled for another
    // try, and the sale is not marked closed.
    EXPECT_EQ(chukuRows().size(), 2u);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->scGPButton_xiaopiao->isEnabled());
    EXPECT_EQ(saleClosed, 0);
}

TEST_F(PaymentWindowTest, CashierBarOpensTheReceiptSettingsForTheBossOnly)
{
    QPointer<TFormPay> cashier = new TFormPay;
    cashier->show();
    // Found by object name, as the bar creates it.
    auto* button = cashier->findChild<QToolButton*>(QStringLiteral("dxBarLargeButton3"));
    ASSERT_NE(button, nullptr);
    bool opened = false;
    int hotkeyWhileOpen = -1;
    whenModalShown([&](QWidget* modal) {
        opened = qobject_cast<TFormPrintSetting*>(modal) != nullptr;
        // Records hotkeyOn while the settings window is open; it is 0 there and back at 1 once it
        // closes.
        hotkeyWhileOpen = hotkeyOn;
        modal->close();
    });
    button->click();
    EXPECT_TRUE(opened);
    EXPECT_EQ(hotkeyWhileOpen, 0);
    EXPECT_EQ(hotkeyOn, 1);

    // As user "pay" in a local session the same button only gives the permission tip.
    localSession(QStringLiteral("pay"));
    button->click();
    EXPECT_TRUE(hasTip(QStringLiteral("权限不足"), QStringLiteral("您的权限无法进行此操作")));
    delete cashier.data();
}

// A whole sale through the real windows: cashier, member step, payment, receipt.
TEST_F(PaymentWindowTest, LocalMemberSaleFromCheckoutToEmptyCart)
{
    QPointer<TFormPay> cashier = new TFormPay;
    cashier->show();
    cashier->Pay_Refresh();
    bool paymentShown = false;
    // The payment handler is registered inside the member step's handler, so it applies to the
    // payment window that step opens after Enter.
    whenModalOf("TFormToVip", [&](QWidget* m) {
        auto* step = static_cast<TFormToVip*>(m);
        whenModalOf("TFormToPay", [&](QWidget* p) {
            auto* pay = static_cast<TFormToPay*>(p);
            paymentShown = true;
            EXPECT_EQ(pay->scGPEdit_sale->text(), QStringLiteral("25.5"));
            EXPECT_FALSE(pay->scGPButton_xiaopiao->isEnabled());
            QTest::keyClicks(pay->scGPEdit_shishou, QStringLiteral("30"));
            QTest::keyClick(pay->scGPEdit_shishou, Qt::Key_Return);
            // 30 − 25.5 = 4.5, since the member total is the amount due.
            EXPECT_EQ(pay->scGPEdit1->text(), QStringLiteral("4.5"));
            QTest::mouseClick(pay->scGPButton_fukuan, Qt::LeftButton);
            QTest::mouseClick(pay->scGPButton_xiaopiao, Qt::LeftButton);
        });
        QTest::keyClicks(step->edt_vip, kMember);
        QTest::keyClick(step->edt_vip, Qt::Key_Return);
    });
    // Starts the checkout; every window in the chain is modal, so click returns only after the
    // whole sale.
    cashier->btn1->click();
    EXPECT_TRUE(paymentShown);
    EXPECT_EQ(chukuRows().size(), 2u);
    EXPECT_EQ(memberPoints(kMember), QStringLiteral("125.5"));
    EXPECT_EQ(PrinterAccess::printedFiles().size(), 1);
    EXPECT_TRUE(hasTip(QStringLiteral("提示"), QStringLiteral("开始结算")));
    // The cart is emptied after the windows close, so the check waits for it.
    QTRY_COMPARE(cartCount(), 0);
    EXPECT_EQ(hotkeyOn, 1);
    delete cashier.data();
}

TEST_F(PaymentWindowTest, APrintingSystemThatDoesNotAnswerDoesNotHoldTheWindow)
{
    // Holds every print job until release is called, so the job's completion can be seen to come
    // after the click returns.
    HeldPrintThread printingSystem;
    auto w = open(QString());
    QTest::mouseClick(w->scGPButton_fukuan, Qt::LeftButton);
    QTest::mouseClick(w->scGPButton_xiaopiao, Qt::LeftButton);
    // The click has come back: the window waits for the receipt and the sale stays posted.
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(saleClosed, 0);
    EXPECT_EQ(chukuRows().size(), 2u);
    EXPECT_FALSE(hasTip(QStringLiteral("打印完成"), QStringLiteral("小票打印完成,谢谢您的操作")));
    printingSystem.release();
    QTRY_VERIFY(!w->isVisible());
    EXPECT_EQ(saleClosed, 1);
    EXPECT_TRUE(hasTip(QStringLiteral("打印完成"), QStringLiteral("小票打印完成,谢谢您的操作")));

    // A job the printing system cannot take: a tip, not an error box, and the window stays
    // for another try.
    PrinterAccess::setPdfOutputDir(workDir() + QStringLiteral("/no/such/folder"));
    // Clears the first sale's rows before the second sale posts its own.
    dm->con_main->exec(QStringLiteral("delete from chuku"));
    auto again = open(QString());
    QTest::mouseClick(again->scGPButton_fukuan, Qt::LeftButton);
    QTest::mouseClick(again->scGPButton_xiaopiao, Qt::LeftButton);
    // A lambda so that QTRY_VERIFY reads the tip history again on each try.
    const auto notPrinted = [] {
        const auto shown = tips();
        return std::any_of(shown.begin(), shown.end(),
            [](const TipManager::Tip& t) { return t.caption == QStringLiteral("小票未打印"); });
    };
    QTRY_VERIFY(notPrinted());
    EXPECT_TRUE(errors().isEmpty());
    EXPECT_TRUE(again->isVisible());
    EXPECT_TRUE(again->scGPButton_xiaopiao->isEnabled());
    // saleClosed is still 1 from the first window; the refused job does not close the second.
    EXPECT_EQ(saleClosed, 1);
}

TEST_F(PaymentWindowTest, PastingFollowsTheTypingRules)
{
    accountSession(kCashier);
    auto w = open(QString());
    struct Case {
        QLineEdit* field;
        QString pasted;
        QString kept;
    };
    // A paste that holds any character the field would not take is dropped as a whole, unlike
    // typing, which drops only those characters.
    const Case cases[] = {
        { w->scGPEdit_shishou, QStringLiteral("abc"), QString() },
        { w->scGPEdit_shishou, QStringLiteral("1.5"), QString() },
        { w->scGPEdit_shishou, QStringLiteral(" 20"), QString() },
        { w->scGPEdit_shishou, QStringLiteral("100"), QStringLiteral("100") },
        { w->scGPEdit_weixin, QStringLiteral("13456789012345678a"), QString() },
        { w->scGPEdit_weixin, QStringLiteral("134567890123456789"), QStringLiteral("134567890123456789") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pasted.toStdString());
        c.field->clear();
        c.field->setFocus();
        QGuiApplication::clipboard()->setText(c.pasted);
        QTest::keyClick(c.field, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(c.field->text(), c.kept);
    }
    // A pasted amount works like a typed one; nothing pasted raises an error.
    w->scGPEdit_shishou->setFocus();
    enter(w->scGPEdit_shishou);
    // The pasted 100 stays in the field: 100 − 26.5 = 73.5, with no member.
    EXPECT_EQ(w->scGPEdit1->text(), QStringLiteral("73.5"));
    EXPECT_TRUE(errors().isEmpty());
}

TEST_F(PaymentWindowTest, EnterOnAFocusedButtonPressesIt)
{
    accountSession(kCashier);
    server->setReply("pcPayOutStock", R"({"status":"200"})");
    auto w = open(QString());
    w->scGPButton_xiaopiao->setFocus();
    // The receipt button is still disabled, so Return on it prints nothing.
    QTest::keyClick(w->scGPButton_xiaopiao, Qt::Key_Return);
    // Disabled until the payment is confirmed: nothing printed.
    EXPECT_TRUE(PrinterAccess::printedFiles().isEmpty());
    EXPECT_TRUE(w->isVisible());

    w->scGPButton_fukuan->setFocus();
    QTest::keyClick(w->scGPButton_fukuan, Qt::Key_Return);
    EXPECT_TRUE(w->scGPButton_xiaopiao->isEnabled());
    EXPECT_TRUE(hasTip(QStringLiteral("收款完成"), QStringLiteral("请打印小票")));

    w->scGPButton_xiaopiao->setFocus();
    // Keypad Enter presses the focused button just as Return does.
    QTest::keyClick(w->scGPButton_xiaopiao, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(PrinterAccess::printedFiles().size(), 1);
    QTRY_VERIFY(!w->isVisible());
}

TEST_F(PaymentWindowTest, TitleBandShowsThePicture)
{
    auto w = open(QString());
    processEvents();
    const QImage band = w->scGPPanel2->grab().toImage();
    ASSERT_FALSE(band.isNull());
    // The band spans the window's width, allowing 2 pixels for the frame.
    EXPECT_GE(band.width(), w->width() - 2);
    QSet<QRgb> colours;
    // Samples every third pixel in both directions, which is enough to count distinct colours.
    for (int x = 0; x < band.width(); x += 3)
        for (int y = 0; y < band.height(); y += 3)
            colours.insert(band.pixel(x, y));
    // A drawn picture, not a plain band: many colours, the receipt's white among them.
    EXPECT_GT(colours.size(), 20);
    EXPECT_TRUE(colours.contains(qRgb(255, 255, 255)));
}

// "确认收款" after a WeChat code of the sale was charged and not seen paid or declined:
// the charge is cancelled first, so that the customer never pays twice.
TEST_F(PaymentWindowTest, CashAfterAnUnresolvedWeChatChargeCancelsTheChargeFirst)
{
    accountSession(kCashier);
    Clock::pin(QDateTime(QDate(2024, 3, 7), QTime(18, 0, 0)));
    server->setReply("pcGoPay", R"({"msg":"WX1"})");
    server->setReply("pcPayOutStock", R"({"status":"200"})");
    enum class Then { Cash, WeChatSale, Nothing };
    struct Case {
        const char* name;
        const char* cancel; // the answer to "pcCancelPay"; nullptr: nothing listens
        bool cashierSaysYes;
        Then then;
        bool asked; // the cashier was asked whether the cash is in hand
        const char* undo; // what the outbox has left to do with the charge
    };
    // Each case is one answer to the cancel request and one answer from the cashier, with what the
    // window and outbox must show afterwards.
    const Case cases[] = {
        { "cancelled", R"({"status":"200","data":{"state":"cancelled"}})", true, Then::Cash, false, "" },
        { "paid after all", R"({"status":"200","data":{"state":"paid","out_trade_no":"WX1","total_fee":"26.5"}})", true,
            Then::WeChatSale, false, "" },
        { "no answer, cash in hand", nullptr, true, Then::Cash, true, "cancel" },
        { "no answer, no cash", nullptr, false, Then::Nothing, true, "" },
        { "refused", R"({"status":"409","msg":"请求冲突"})", true, Then::Cash, true, "cancel" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the outbox so that front() below is this case's sale.
        dm->con_main->exec(QStringLiteral("delete from outbox"));
        TipManager::instance()->clearHistory();
        MessageBox::clearShown();
        PrinterAccess::clearPrintedFiles();
        // Status 202 is never paid, so the code gives up and leaves the charge unresolved.
        server->setReply("pcQueryOrder", R"({"status":"202"})");
        server->clearLog();
        auto w = open(QString());
        weChatCode(*w, QStringLiteral("134567890123456789"));
        ASSERT_TRUE(hasTip(QStringLiteral("付款失败"), QStringLiteral("请重新进行微信支付,谢谢")));
        const QString saleId = Outbox(*dm->con_main).all().front().saleId;
        // Without an answer here, the outbox's own tries later fail as well.
        server->setReply("pcCancelPay", c.cancel ? c.cancel : R"({"status":"500"})");
        if (!c.cancel)
            ServerConfig::setBaseUrl(QStringLiteral("http://127.0.0.1:1/"));
        if (!c.cashierSaysYes)
            MessageBox::setNextAnswer(QMessageBox::No);
        QTest::mouseClick(w->scGPButton_fukuan, Qt::LeftButton);
        // The address is restored right after the click, so the checks and the next case reach the
        // server again.
        ServerConfig::setBaseUrl(server->baseUrl());

        if (c.cancel) {
            auto p = server->lastParams("pcCancelPay");
            EXPECT_EQ(p["phone"], kCashier.toStdString());
            EXPECT_EQ(p["out_trade_no"], saleId.toStdString());
            // The cancel names the sale id as out_trade_no, uses it as its key, and sends no
            // refund parameter.
            EXPECT_EQ(p.count("refund"), 0u);
            EXPECT_EQ(server->idempotencyKeys("pcCancelPay").front(), saleId.toStdString());
        }
        // The cashier is asked only when the charge was neither confirmed cancelled nor paid.
        EXPECT_EQ(hasBox(QStringLiteral("微信付款结果未知,确认已收取现金吗?")), c.asked);
        const auto row = Outbox(*dm->con_main).find(saleId);
        ASSERT_TRUE(row);
        switch (c.then) {
        case Then::Cash:
            EXPECT_TRUE(w->isVisible());
            EXPECT_TRUE(w->scGPButton_xiaopiao->isEnabled());
            // Whichever way the cash sale goes ahead, the outbox row has left the charging state.
            EXPECT_NE(row->state, QStringLiteral("charging"));
            EXPECT_EQ(hasTip(QStringLiteral("微信付款已撤销"), QStringLiteral("这笔销售的微信付款已撤销,顾客未被扣款")),
                !c.asked);
            EXPECT_EQ(hasTip(QStringLiteral("微信付款待撤销"),
                          QStringLiteral("这笔销售的微信付款将自动撤销,若已扣款将退回顾客")),
                c.asked);
            break;
        case Then::WeChatSale:
            QTRY_VERIFY(!w->isVisible());
            EXPECT_EQ(saleClosed, 1);
            // A charge that was paid after all ends as a WeChat sale: a box tells the cashier not
            // to take cash, and the receipt is printed.
            EXPECT_TRUE(hasBox(QStringLiteral("这笔销售已用微信付款26.5元,请勿再收取现金")));
            EXPECT_EQ(PrinterAccess::printedFiles().size(), 1);
            EXPECT_EQ(row->payOrder, QStringLiteral("WX1"));
            EXPECT_EQ(server->count("pcPayOutStock"), 1);
            break;
        case Then::Nothing:
            EXPECT_TRUE(w->isVisible());
            EXPECT_FALSE(w->scGPButton_xiaopiao->isEnabled());
            // With no cash in hand the sale stays open and the charge stays unresolved.
            EXPECT_EQ(row->state, QStringLiteral("charging"));
            EXPECT_EQ(server->count("pcPayOutStock"), 0);
            break;
        }
        // "cancel" is left to the outbox only when cash was taken without the charge being
        // confirmed cancelled.
        EXPECT_EQ(row->undo, QString::fromLatin1(c.undo));
        w->close();
        saleClosed = 0;
    }
}
