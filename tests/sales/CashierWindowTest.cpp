/*
 * Drives the cashier window TFormPay through real key and button clicks on a shown window. The
 * test database is seeded with two goods, and in account mode a fake server answers barcode
 * searches. Each check reads back both what the window shows (list rows, total labels, focus) and
 * the cart lines stored in the database, along with the boxes, tips and error dialogs the test
 * support records. Globals such as hotkeyOn, saleClosed and vipPhone link the window to the
 * checkout steps and the timer, so tests set them before a click and read them after. Modal steps
 * are answered by handlers registered before the click that opens them.
 */
#include "FormControls.h"
#include "SalesTestSupport.h"

#include "platform/SpaceHotKey.h"
#include "sales/UnitPay.h"
#include "sales/UnitToPay.h"
#include "sales/UnitToVip.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

class CashierWindow : public TestEnv {
protected:
    void SetUp() override
    {
        TestEnv::SetUp();
        // One good with a member price and one without, seeded again for each test.
        seed()
            .goods(SeedGoods("6901234567892", "可乐", "2.5").memberPrice("2"))
            .goods(SeedGoods("6900000000011", "口香糖", "0.1"));
    }

    // Opens the window the way the workbench does: fresh cart, list refreshed.
    TFormPay* open()
    {
        // Created without a parent; closing deletes it, which the tests holding a QPointer check.
        auto* w = new TFormPay;
        w->resize(900, 600);
        w->show();
        w->activateWindow();
        // Made active so the focus checks below see real focus changes.
        QApplication::setActiveWindow(w);
        // Empties whatever the stored cart holds, then rebuilds the list from it.
        w->delete_all();
        w->Pay_Refresh();
        return w;
    }

    static void scan(TFormPay* w, const QString& code)
    {
        QTest::keyClicks(w->edt_tiaoma, code);
        // Return after the digits submits the code, as a scanner does.
        QTest::keyClick(w->edt_tiaoma, Qt::Key_Return);
    }

    static QStringList row(TFormPay* w, int i)
    {
        QStringList out;
        QTreeWidgetItem* item = w->lv_old_date->topLevelItem(i);
        // Six columns: position, code, name, price, quantity, subtotal.
        for (int c = 0; c < 6; ++c)
            out << item->text(c);
        return out;
    }

    static void select(TFormPay* w, int i)
    {
        w->lv_old_date->setCurrentItem(w->lv_old_date->topLevelItem(i));
        // An ASSERT in this void helper ends only the helper; the test goes on with the failure
        // recorded.
        ASSERT_EQ(w->lv_old_date->selectedItems().size(), 1);
    }
};

TEST_F(CashierWindow, HasItsControlsAndCaptions)
{
    QPointer<TFormPay> w = open();
    const std::pair<const char*, const char*> texts[] = {
        { "dxBarLargeButton1", "我是收银员" },
        { "dxBarLargeButton2", "会员管理注册" },
        { "dxBarLargeButton3", "小票打印设置" },
        { "btn_quanbu", "全部删除" },
        { "btn_delete", "选中删除" },
        { "btn_add", "选中增加" },
        { "btn_flow", "选中减少" },
        { "btn1", "结算" },
        { "lbl_gshl", "总数量:0" },
        { "lbl_zlsh", "总类数:0" },
        { "lbl_zje", "总金额:0" },
        { "lbl10", "快捷键:空格键(在线结算)打印" },
    };
    for (const auto& [name, text] : texts) {
        QWidget* c = w->findChild<QWidget*>(name);
        ASSERT_TRUE(c) << name;
        // Labels and buttons both expose their caption as the text property, so one lookup serves
        // both.
        const QString shown = c->property("text").toString();
        EXPECT_EQ(shown, QString::fromUtf8(text)) << name;
    }
    auto* header = w->lv_old_date->headerItem();
    QStringList columns;
    for (int c = 0; c < header->columnCount(); ++c)
        columns << header->text(c);
    EXPECT_EQ(columns, QStringList({ "序号", "编码", "名称", "售价", "数量", "小计" }));
    EXPECT_EQ(w->findChild<QLabel*>("lbl_tiaoma")->buddy(), w->edt_tiaoma);
    EXPECT_EQ(w->findChild<QLabel*>("lbl_wuma")->buddy(), w->edt_wuma);
    // This label uses the full-width colon, unlike the ASCII colon in the total labels.
    EXPECT_EQ(w->findChild<QLabel*>("lbl_tiaoma")->text(), "条码：");
    EXPECT_EQ(w->tmr1->interval(), 1000);
    EXPECT_TRUE(w->tmr1->isActive());

    // Column widths follow the panel.
    w->resize(1000, 700);
    // Relayout after a resize is posted, so the width is polled. Each of the six columns gets a
    // sixth of the panel width less 60; a 960-wide panel would give 150.
    QTRY_COMPARE(w->lv_old_date->columnWidth(0), (w->pnl1->width() - 60) / 6);
    EXPECT_EQ(w->lv_old_date->columnWidth(5), (w->pnl1->width() - 60) / 6);

    w->close();
    // Closing deletes the window, which clears the QPointer.
    QTRY_VERIFY(!w);
}

TEST_F(CashierWindow, HoldsEveryControlOfItsDescriptionByName)
{
    TFormPay w;
    // Each named child must exist with that class.
    expectControls(&w,
        { { &QToolButton::staticMetaObject, "dxBarLargeButton1" },
            { &QToolButton::staticMetaObject, "dxBarLargeButton2" },
            { &QToolButton::staticMetaObject, "dxBarLargeButton3" }, { &QFrame::staticMetaObject, "pnl1" },
            { &QTreeWidget::staticMetaObject, "lv_old_date" }, { &QLabel::staticMetaObject, "lbl_gshl" },
            { &QLabel::staticMetaObject, "lbl_zlsh" }, { &QLabel::staticMetaObject, "lbl_zje" },
            { &QPushButton::staticMetaObject, "btn_quanbu" }, { &QPushButton::staticMetaObject, "btn_delete" },
            { &QPushButton::staticMetaObject, "btn_add" }, { &QPushButton::staticMetaObject, "btn_flow" },
            { &QLabel::staticMetaObject, "lbl_tiaoma" }, { &QLineEdit::staticMetaObject, "edt_tiaoma" },
            { &QLabel::staticMetaObject, "lbl_tiaoma_tip" }, { &QLabel::staticMetaObject, "lbl_wuma" },
            { &QLineEdit::staticMetaObject, "edt_wuma" }, { &QLabel::staticMetaObject, "lbl_wuma_tip" },
            { &QLabel::staticMetaObject, "lbl10" }, { &QPushButton::staticMetaObject, "btn1" },
            { &QTimer::staticMetaObject, "tmr1" } });
}

TEST_F(CashierWindow, SameCodeTwiceIsOneLineWithBothSubtotalsRaisedExactly)
{
    TFormPay* w = open();
    scan(w, "6901234567892");
    scan(w, "6901234567892");
    scan(w, "6901234567892");
    scan(w, "6900000000011");
    scan(w, "6900000000011");
    scan(w, "6900000000011");
    const auto lines = cartLines(*dm);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].shuliang, 3);
    // 3 x 2.5 = 7.5, 3 x 2 = 6 at the member price and 3 x 0.1 = 0.3. The total 7.8 adds the two
    // subtotals, and the quantity 6 adds both lines.
    EXPECT_EQ(lines[0].xiaoji.toString(), "7.5");
    EXPECT_EQ(lines[0].vipxiaoji.toString(), "6");
    EXPECT_EQ(lines[1].xiaoji.toString(), "0.3");
    EXPECT_EQ(row(w, 0), QStringList({ "1", "6901234567892", "可乐", "2.5", "3", "7.5" }));
    EXPECT_EQ(row(w, 1), QStringList({ "2", "6900000000011", "口香糖", "0.1", "3", "0.3" }));
    EXPECT_EQ(w->lbl_zlsh->text(), "总类数:2");
    EXPECT_EQ(w->lbl_gshl->text(), "总数量:6");
    EXPECT_EQ(w->lbl_zje->text(), "总金额:7.8");
    EXPECT_TRUE(w->edt_tiaoma->text().isEmpty());
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_F(CashierWindow, AccountScanAsksTheServerEveryTimeAndKeepsNamesIntact)
{
    accountSession("13800000000");
    // Answers by code. The first reply gives the status as a number and a member price that is no
    // number; the second gives the price as a number; any other code is not found.
    server->setHandler("pcBarSearch", [](const std::map<std::string, std::string>& p) -> std::string {
        if (p.at("bar_code") == "111")
            return R"({"status":200,"data":{"name":"O'Brien & Sons","price":"3.5","vip_price":"no"}})";
        if (p.at("bar_code") == "222")
            return R"({"status":"200","data":{"name":"茶","price":4,"vip_price":"3.2"}})";
        return R"({"status":"401","data":{}})";
    });
    TFormPay* w = open();
    scan(w, "111");
    scan(w, "111");
    scan(w, "222");
    // Scanning the same code twice still asks twice: in account mode, a line already in the cart
    // does not spare the request.
    EXPECT_EQ(server->count("pcBarSearch"), 3);
    EXPECT_EQ(server->lastParams("pcBarSearch"),
        (std::map<std::string, std::string> { { "phone", "13800000000" }, { "shop_id", "1" }, { "bar_code", "222" } }));
    // The query string keeps this parameter order, with the code last.
    EXPECT_TRUE(server->targetsFor("pcBarSearch")[0].startsWith("/pcBarSearch?phone=13800000000&shop_id=1&bar_code="));
    const auto lines = cartLines(*dm);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].mingcheng, "O'Brien & Sons");
    EXPECT_EQ(lines[0].zhekoujia.toString(), "3.5"); // "no": the member price is the price
    // 2 x 3.5 at the member price, which fell back to the price.
    EXPECT_EQ(lines[0].vipxiaoji.toString(), "7");
    EXPECT_EQ(lines[1].zhekoujia.toString(), "3.2");
    EXPECT_EQ(row(w, 0)[2], "O'Brien & Sons");
    // A name wider than its column is shown whole as the cell's tool tip.
    EXPECT_EQ(w->lv_old_date->topLevelItem(0)->toolTip(2), "O'Brien & Sons");
}

TEST_F(CashierWindow, UnknownCodes)
{
    // Account mode: the code stays, the list is not refreshed, the focus goes to the
    // no-code field.
    accountSession("13800000000");
    server->setReply("pcBarSearch", R"({"status":"401","data":{}})");
    TFormPay* w = open();
    scan(w, "999");
    EXPECT_TRUE(hasBox("商品不存在!"));
    EXPECT_EQ(w->edt_tiaoma->text(), "999");
    QTRY_VERIFY(w->edt_wuma->hasFocus());
    EXPECT_TRUE(cartLines(*dm).empty());
    // The next goods scanned into the no-code field are refused (below); scanned again,
    // they take the unknown code's place.
    QTest::keyClicks(w->edt_wuma, "6900000000011");
    QTest::keyClick(w->edt_wuma, Qt::Key_Return);
    QTRY_VERIFY(w->edt_tiaoma->hasFocus());
    QTest::keyClicks(w->edt_tiaoma, "6900000000011");
    // The field shows only the new code: the unknown 999 is gone by the time it is typed.
    EXPECT_EQ(w->edt_tiaoma->text(), "6900000000011");
    w->edt_tiaoma->clear();

    // Local mode: the field is emptied.
    localSession();
    // Boxes from the account part would otherwise satisfy the checks below.
    MessageBox::clearShown();
    w->edt_tiaoma->clear();
    scan(w, "999");
    EXPECT_TRUE(hasBox("商品不存在,请选择无码编辑框 直接输入价格 回车即可"));
    EXPECT_TRUE(w->edt_tiaoma->text().isEmpty());
    QTRY_VERIFY(w->edt_wuma->hasFocus());
    EXPECT_TRUE(cartLines(*dm).empty());

    // The cashier scans the next goods instead of typing a price: a code in the no-code
    // field is no price of billions. Scanned again, it lands in the barcode field.
    MessageBox::clearShown();
    QTest::keyClicks(w->edt_wuma, "6900000000011");
    QTest::keyClick(w->edt_wuma, Qt::Key_Return);
    EXPECT_TRUE(hasBox("\"6900000000011\"是商品条码,不是价格,没有加入购物车。请在条码框重新扫码,或在无码框输入价格"));
    EXPECT_TRUE(cartLines(*dm).empty());
    EXPECT_TRUE(w->edt_wuma->text().isEmpty());
    QTRY_VERIFY(w->edt_tiaoma->hasFocus());
    QTest::keyClicks(w->edt_tiaoma, "6900000000011");
    QTest::keyClick(w->edt_tiaoma, Qt::Key_Return);
    ASSERT_EQ(cartLines(*dm).size(), 1u);
    EXPECT_EQ(cartLines(*dm)[0].mingcheng, "口香糖");
    // Seven digits, or a point, are a price.
    for (const char* price : { "1234567", "12345678.5" }) {
        QTest::keyClicks(w->edt_wuma, price);
        QTest::keyClick(w->edt_wuma, Qt::Key_Return);
    }
    ASSERT_EQ(cartLines(*dm).size(), 3u);
    // The third line is the second price; the first is the scanned goods.
    EXPECT_EQ(cartLines(*dm)[2].shoujia.toString(), "12345678.5");
}

TEST_F(CashierWindow, AccountFailuresAddNothing)
{
    TFormPay* w = open();
    struct Case {
        const char* user;
        const char* reply; // nullptr: the server is not asked
        const char* box; // expected box, or nullptr
        bool error; // the application-wide error dialog
        const char* fieldAfter; // the barcode field after the scan
    };
    const Case cases[] = {
        { "1380000000", nullptr, "用户不正确!", false, "" }, { "13800000000", "", nullptr, false, "" }, // empty reply
        { "13800000000", R"({"status":"401","data":{}})", "商品不存在!", false, "123" }, // the code stays
        { "13800000000", "<html>502</html>", nullptr, true, "123" }, // not JSON: the handler ends
        { "13800000000", R"({"status":"200","data":{"name":"x"}})", nullptr, true, "123" }, // no prices
    };
    for (const Case& c : cases) {
        // The trace names the user and the reply, with - where the server is not asked.
        SCOPED_TRACE(c.user + std::string(" ") + (c.reply ? c.reply : "-"));
        // The first case's user is refused before any request, so that case leaves pcBarSearch
        // unasked.
        accountSession(c.user);
        server->clearLog();
        if (c.reply)
            server->setReply("pcBarSearch", c.reply);
        MessageBox::clearShown();
        ASSERT_TRUE(w->edt_tiaoma->text().isEmpty());
        scan(w, "123");
        EXPECT_EQ(server->count("pcBarSearch"), c.reply ? 1 : 0);
        // Both sides are true only when the expected box was shown, and both are false when none
        // was expected.
        EXPECT_EQ(c.box != nullptr, c.box && hasBox(c.box));
        EXPECT_EQ(errors().size(), c.error ? 1 : 0);
        EXPECT_TRUE(cartLines(*dm).empty());
        EXPECT_EQ(w->edt_tiaoma->text(), QString::fromUtf8(c.fieldAfter));
        // Only a code the handler left behind is taken away for the next case.
        if (!w->edt_tiaoma->text().isEmpty())
            w->edt_tiaoma->clear();
    }
}

TEST_F(CashierWindow, KeyFiltersLetOnlyDigitsAndOnePointThrough)
{
    TFormPay* w = open();
    // Letters, the minus sign and x are dropped as typed, leaving 69012.
    QTest::keyClicks(w->edt_tiaoma, "69ab01-2x");
    EXPECT_EQ(w->edt_tiaoma->text(), "69012");
    QTest::keyClick(w->edt_tiaoma, Qt::Key_Backspace);
    EXPECT_EQ(w->edt_tiaoma->text(), "6901");
    // Paste cannot bring anything else in either.
    QGuiApplication::clipboard()->setText("12 ab");
    // A paste holding anything but digits is refused whole, not filtered down to 12.
    w->edt_tiaoma->paste();
    EXPECT_EQ(w->edt_tiaoma->text(), "6901");

    QTest::keyClicks(w->edt_wuma, "12.5.0a");
    // Only the first point is kept and letters are dropped: 12.5.0a becomes 12.50.
    EXPECT_EQ(w->edt_wuma->text(), "12.50");
    QGuiApplication::clipboard()->setText(".5");
    w->edt_wuma->paste();
    // Pasting .5 would bring a second point, so the paste is refused.
    EXPECT_EQ(w->edt_wuma->text(), "12.50");
    QTest::keyClick(w->edt_wuma, Qt::Key_Return);
    const auto lines = cartLines(*dm);
    ASSERT_EQ(lines.size(), 1u);
    // A no-code line gets thirteen zeros as its code, the no-code name, quantity 1, and its price
    // as the discount price too; 12.50 is stored as 12.5.
    EXPECT_EQ(lines[0].bianma, "0000000000000");
    EXPECT_EQ(lines[0].mingcheng, "无码商品");
    EXPECT_EQ(lines[0].shoujia.toString(), "12.5");
    EXPECT_EQ(lines[0].zhekoujia.toString(), "12.5");
    EXPECT_EQ(lines[0].shuliang, 1);
    EXPECT_TRUE(w->edt_wuma->text().isEmpty());
    QTRY_VERIFY(w->edt_tiaoma->hasFocus());
}

TEST_F(CashierWindow, EveryTypedKeyRereadsTheCart)
{
    TFormPay* w = open();
    // A line written behind the window's back shows up at the next key, even a
    // rejected one.
    Cart(*dm->qry_pay).addLine("42", "外来", Amount::parse("1"), Amount::parse("1"));
    // A letter is rejected by the filter, yet the list is still reread.
    QTest::keyClick(w->edt_tiaoma, Qt::Key_A);
    EXPECT_EQ(w->lv_old_date->topLevelItemCount(), 1);
    Cart(*dm->qry_pay).addLine("43", "外来2", Amount::parse("1"), Amount::parse("1"));
    QTest::keyClick(w->edt_wuma, Qt::Key_5);
    EXPECT_EQ(w->lv_old_date->topLevelItemCount(), 2);
    EXPECT_EQ(w->lbl_zlsh->text(), "总类数:2");
    // A list cleared from outside (as the workbench does) is rebuilt.
    w->lv_old_date->clear();
    w->Pay_Refresh();
    ASSERT_EQ(w->lv_old_date->topLevelItemCount(), 2);
    // The rebuilt list numbers positions afresh from 1.
    EXPECT_EQ(row(w, 1), QStringList({ "2", "43", "外来2", "1", "1", "1" }));
}

TEST_F(CashierWindow, ScannerWithTrailingSpaceAndLetters)
{
    TFormPay* w = open();
    // The space and x are filtered out, so the keypad Enter submits the bare code.
    QTest::keyClicks(w->edt_tiaoma, "6901234567892 x");
    EXPECT_EQ(w->edt_tiaoma->text(), "6901234567892");
    QTest::keyClick(w->edt_tiaoma, Qt::Key_Enter);
    ASSERT_EQ(cartLines(*dm).size(), 1u);
    EXPECT_EQ(cartLines(*dm)[0].bianma, "6901234567892");
}

TEST_F(CashierWindow, EnterOnEmptyFieldsMovesTheFocus)
{
    TFormPay* w = open();
    w->edt_tiaoma->setFocus();
    QTRY_VERIFY(w->edt_tiaoma->hasFocus());
    // Return in an empty field adds nothing and moves the focus to the other field; neither move
    // shows a box.
    QTest::keyClick(w->edt_tiaoma, Qt::Key_Return);
    QTRY_VERIFY(w->edt_wuma->hasFocus());
    QTest::keyClick(w->edt_wuma, Qt::Key_Return);
    QTRY_VERIFY(w->edt_tiaoma->hasFocus());
    EXPECT_TRUE(cartLines(*dm).empty());
    EXPECT_TRUE(boxes().isEmpty());

    // Tab is no typed key: the key filters leave it to move the focus.
    QTest::keyClick(w->edt_tiaoma, Qt::Key_Tab);
    QTRY_VERIFY(w->edt_wuma->hasFocus());
    // Shift+Tab goes back.
    QTest::keyClick(w->edt_wuma, Qt::Key_Tab, Qt::ShiftModifier);
    QTRY_VERIFY(w->edt_tiaoma->hasFocus());
}

TEST_F(CashierWindow, NoCodePriceThatIsNotANumberIsRefusedAndKept)
{
    TFormPay* w = open();
    QTest::keyClicks(w->edt_wuma, ".");
    // A lone point passes the key filter but is no number: the error dialog names the no-code
    // price, and the text stays for correcting.
    QTest::keyClick(w->edt_wuma, Qt::Key_Return);
    ASSERT_EQ(errors().size(), 1);
    EXPECT_TRUE(errors()[0].contains("无码商品价格")) << errors()[0].toStdString();
    EXPECT_TRUE(cartLines(*dm).empty());
    EXPECT_EQ(w->edt_wuma->text(), ".");
}

TEST_F(CashierWindow, EqualNoCodeLinesAreDeletedTogether)
{
    TFormPay* w = open();
    for (const char* price : { "3.5", "3.5", "4" }) {
        QTest::keyClicks(w->edt_wuma, price);
        QTest::keyClick(w->edt_wuma, Qt::Key_Return);
    }
    ASSERT_EQ(w->lv_old_date->topLevelItemCount(), 3);
    select(w, 1);
    // Deleting either of the two equal 3.5 lines removes both; only the 4 line remains.
    w->btn_delete->click();
    const auto lines = cartLines(*dm);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].shoujia.toString(), "4");
    EXPECT_EQ(w->lv_old_date->topLevelItemCount(), 1);

    // No-code lines cannot be raised or lowered.
    select(w, 0);
    w->btn_add->click();
    w->btn_flow->click();
    // Each button shows its own box, and the quantity stays 1.
    EXPECT_EQ(boxes().size(), 2);
    EXPECT_TRUE(hasBox("无码商品不支持添加减少只能删除操作"));
    EXPECT_EQ(cartLines(*dm)[0].shuliang, 1);
}

TEST_F(CashierWindow, LineButtons)
{
    TFormPay* w = open();
    scan(w, "6901234567892");
    scan(w, "6900000000011");
    for (int i = 0; i < 2; ++i) {
        // Two raises on the second line take it from 1 to 3, so 3 x 0.1 = 0.3.
        select(w, 1);
        w->btn_add->click();
    }
    EXPECT_EQ(row(w, 1), QStringList({ "2", "6900000000011", "口香糖", "0.1", "3", "0.3" }));

    select(w, 1);
    w->btn_flow->click(); // 3 -> 2
    auto lines = cartLines(*dm);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].shuliang, 2);
    // Both subtotals follow: 2 x 0.1 = 0.2, and the member subtotal is also 0.2 since no member
    // price was seeded for this good.
    EXPECT_EQ(lines[1].xiaoji.toString(), "0.2");
    EXPECT_EQ(lines[1].vipxiaoji.toString(), "0.2");
    QTRY_VERIFY(w->edt_tiaoma->hasFocus());

    select(w, 0);
    // Lowering a line of quantity 1 removes it rather than leaving 0.
    w->btn_flow->click(); // 1 -> removed
    lines = cartLines(*dm);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].bianma, "6900000000011");

    select(w, 0);
    w->btn_delete->click();
    EXPECT_TRUE(cartLines(*dm).empty());
    EXPECT_EQ(w->lbl_zje->text(), "总金额:0");
}

TEST_F(CashierWindow, LineButtonsWithoutASelectionDoNothing)
{
    TFormPay* w = open();
    scan(w, "6901234567892");
    // Not even a refresh: a line written behind the window's back stays unseen.
    Cart(*dm->qry_pay).addLine("42", "外来", Amount::parse("1"), Amount::parse("1"));
    // Without a selection, each button returns before touching the cart or the list.
    for (QPushButton* b : { w->btn_add, w->btn_flow, w->btn_delete })
        b->click();
    EXPECT_EQ(w->lv_old_date->topLevelItemCount(), 1);
    const auto lines = cartLines(*dm);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].shuliang, 1);

    // Delete-all needs no selection and also removes the line written from outside.
    w->btn_quanbu->click();
    EXPECT_TRUE(cartLines(*dm).empty());
    EXPECT_EQ(w->lv_old_date->topLevelItemCount(), 0);
    EXPECT_EQ(w->lbl_zlsh->text(), "总类数:0");
}

TEST_F(CashierWindow, SelectedLineIsPaintedHighlighted)
{
    TFormPay* w = open();
    scan(w, "6901234567892");
    scan(w, "6900000000011");
    select(w, 0);
    processEvents(50);
    const QImage shot = w->lv_old_date->viewport()->grab().toImage();
    // A blank spot of the first column, right of the position number.
    const int x = w->lv_old_date->columnWidth(0) - 10;
    const int selectedY = w->lv_old_date->visualItemRect(w->lv_old_date->topLevelItem(0)).center().y();
    const int otherY = w->lv_old_date->visualItemRect(w->lv_old_date->topLevelItem(1)).center().y();
    EXPECT_NE(shot.pixelColor(x, selectedY).name(), shot.pixelColor(x, otherY).name());
}

TEST_F(CashierWindow, CheckoutOfAnEmptyCartIsRefused)
{
    TFormPay* w = open();
    bool opened = false;
    // Any modal window within 300 ms would count as an opened checkout.
    whenModalShown(
        [&](QWidget* m) {
            opened = true;
            m->close();
        },
        300);
    // Cleared first, so the refusal can be seen setting it back to 1.
    hotkeyOn = 0;
    w->btn1->click();
    EXPECT_TRUE(hasTip("收银提示", "您的收银台账号为0,不能进行结算"));
    EXPECT_EQ(hotkeyOn, 1);
    // Longer than the watcher's 300 ms, so a late modal would have been caught.
    processEvents(350);
    EXPECT_FALSE(opened);
}

TEST_F(CashierWindow, TimerEmptiesTheCartAfterTheSaleClosed)
{
    TFormPay* w = open();
    scan(w, "6901234567892");
    // With saleClosed 0, the timer tick leaves the cart alone.
    w->tmr1Timer();
    EXPECT_EQ(cartLines(*dm).size(), 1u);
    saleClosed = 1;
    // The running one-second timer sees the flag, empties the cart and clears the flag.
    QTRY_VERIFY(cartLines(*dm).empty());
    EXPECT_EQ(saleClosed, 0);
    EXPECT_EQ(w->lv_old_date->topLevelItemCount(), 0);
}

// The next customer's first scan may come right after the payment window closes:
// the closed sale's cart is gone by the time the cashier window has the keyboard
// again, without waiting for the timer.
TEST_F(CashierWindow, ClosedSaleIsEmptiedBeforeTheNextScan)
{
    TFormPay* w = open();
    w->tmr1->stop(); // only the checkout itself may empty the cart here
    scan(w, "6901234567892");
    bool paymentShown = false;
    // The member step is answered by going on to payment; the payment handler is registered inside
    // it, so it waits for the second modal.
    whenModalOf("TFormToVip", [&](QWidget* step) {
        whenModalOf("TFormToPay", [&](QWidget* pay) {
            paymentShown = true;
            pay->close(); // closed without paying: the sale is over all the same
        });
        static_cast<TFormToVip*>(step)->scGPButton1->click();
    });
    w->btn1->click();
    EXPECT_TRUE(paymentShown);
    EXPECT_TRUE(cartLines(*dm).empty());
    EXPECT_EQ(saleClosed, 0);
    EXPECT_EQ(w->lv_old_date->topLevelItemCount(), 0);
    EXPECT_EQ(w->lbl_zje->text(), "总金额:0");
    // The focus is back in the barcode field as soon as the checkout click returns.
    EXPECT_EQ(w->focusWidget(), w->edt_tiaoma);

    scan(w, "6900000000011");
    // A tick after the new scan must not empty the cart, since the checkout already cleared the
    // flag.
    w->tmr1Timer();
    const auto lines = cartLines(*dm);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].bianma, "6900000000011");
    EXPECT_EQ(w->lv_old_date->topLevelItemCount(), 1);
}

// Two no-code lines of 900000000000000 would sum beyond what an amount holds: the
// second is refused with a message, and the total stays right.
TEST_F(CashierWindow, TotalBeyondTheAmountRangeIsRefusedWithAMessage)
{
    TFormPay* w = open();
    for (int i = 0; i < 2; ++i) {
        // With a point: without one, so many digits are taken for a scanned code.
        QTest::keyClicks(w->edt_wuma, "900000000000000.0");
        QTest::keyClick(w->edt_wuma, Qt::Key_Return);
    }
    // Only one error dialog, for the second line; the first line was added.
    EXPECT_EQ(errors(), QStringList { "金额超出范围" });
    EXPECT_EQ(cartLines(*dm).size(), 1u);
    EXPECT_EQ(w->lv_old_date->topLevelItemCount(), 1);
    EXPECT_EQ(w->lbl_zje->text(), "总金额:900000000000000");
}

TEST_F(CashierWindow, ReceiptSettingsNeedTheBossRole)
{
    // Logged in with only the pay role.
    localSession("pay");
    TFormPay* w = open();
    w->dxBarLargeButton3->click();
    EXPECT_TRUE(hasTip("权限不足", "您的权限无法进行此操作"));
}

TEST_F(CashierWindow, SpaceHotKeyStartsCheckoutAndIsDroppedWhileTheMemberStepIsOpen)
{
    QPointer<TFormPay> w = open();
    // Opening the window registers the space bar and shows a tip saying so.
    EXPECT_TRUE(hasTip("收银提示", "收银台空格键快捷方式已经启动,若影响其他界面操作请关闭收银台!"));
    EXPECT_TRUE(w->hotKey()->isRegistered());
    EXPECT_EQ(hotkeyOn, 1);
    EXPECT_EQ(saleClosed, 0);
    scan(w, "6901234567892");

    int steps = 0;
    bool droppedInside = false;
    whenModalOf("TFormToVip", [&](QWidget* m) {
        ++steps;
        auto* step = static_cast<TFormToVip*>(m);
        EXPECT_EQ(step->windowTitle(), "会员输入");
        // The hot key is off while the member step is open.
        EXPECT_EQ(hotkeyOn, 0);
        // Space in the member step: neither typed nor a second checkout.
        QTest::keyClicks(step->edt_vip, "13 8a");
        EXPECT_EQ(step->edt_vip->text(), "138");
        droppedInside = QApplication::activeModalWidget() == step;
        step->close();
    });
    QTest::keyClick(w->edt_tiaoma, Qt::Key_Space);
    EXPECT_EQ(steps, 1);
    EXPECT_TRUE(droppedInside);
    // Back to 1 once the step is closed.
    EXPECT_EQ(hotkeyOn, 1);
    // The close box keeps the cart.
    EXPECT_EQ(cartLines(*dm).size(), 1u);
    // Closing the step sets no member phone.
    EXPECT_TRUE(vipPhone.isEmpty());

    // hotkeyOn 0: the key is lost.
    hotkeyOn = 0;
    QTest::keyClick(w->edt_tiaoma, Qt::Key_Space);
    processEvents(50);
    EXPECT_EQ(steps, 1);

    // Closing the cashier releases the space bar.
    w->close();
    QTRY_VERIFY(!w);
    QLineEdit other;
    // Once the window is gone, another widget gets the space as ordinary text.
    QTest::keyClicks(&other, "a b");
    EXPECT_EQ(other.text(), "a b");
}
