/*
 * Checks the sales journal window (TFormJournal) and the refund dialog (TFormRefund) against a
 * seeded local database, with receipts sent to a FakeEscPosPrinter. SetUp seeds two goods and one
 * member, and writes the printer address and the cash-drawer setting into the Receipt section of
 * the ini. It also swaps in its own EscPosPort limits, which TearDown puts back. sell() empties
 * the cart, adds two lines, pins the clock to 09:00 today and posts the sale, returning its
 * number. Tests find a sale by typing its number into the search field. From there they reprint or
 * refund it and check stock, member points, tips and each printer job decoded by decodeEscPos.
 */
#include "EscPosDecoder.h"
#include "FakeEscPosPrinter.h"
#include "FormControls.h"
#include "PayFixture.h"
#include "ShopSeed.h"

#include "core/Clock.h"
#include "core/IniFile.h"
#include "core/UDm.h"
#include "platform/EscPosPort.h"
#include "sales/LocalSalePosting.h"
#include "sales/SaleHandOver.h"
#include "sales/UnitJournal.h"
#include "sales/UnitRefund.h"

#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

// The journal and refund windows over the local database, printing to an ESC/POS printer.
class JournalWindow : public PayFixture {
protected:
    void SetUp() override
    {
        PayFixture::SetUp();
        // The limits belong to EscPosPort, not to the fixture, so they outlast each test. They are
        // saved here so that TearDown can restore them for later tests.
        m_limits = EscPosPort::limits();
        // Replaced for the length of each test; TearDown restores the saved value only after the
        // port has been finished.
        EscPosPort::setLimits({ 300, 1000 });
        // The numbers after the prices are stock: 1001 starts at 10, so after a sale of 2 and a
        // refund of 1 stock() reads 9. The member starts at 100 points and earns the member total,
        // so a member sale of 25.5 leaves 125.5.
        seed().goods("1001", "可乐", "3.5", 10).goods("1002", "面包", "20", 5).member("13912345678", "100");
        // The job address of the FakeEscPosPrinter, so every receipt, reprint and refund slip
        // lands in printer.jobs().
        receiptKey("printer", printer.address());
        receiptKey("cashdrawer", QStringLiteral("1"));
    }
    void TearDown() override
    {
        // Runs before the base teardown and before the limits are restored, so the port finishes
        // under the limits this test used.
        EscPosPort::finish(0);
        PayFixture::TearDown();
        EscPosPort::setLimits(m_limits);
    }
    void receiptKey(const char* key, const QString& value)
    {
        WriteIniString(configPath(), QStringLiteral("Receipt"), QString::fromLatin1(key), value);
    }
    // 2 x 可乐 (3.5, member 3) and 1 x 面包 (20, member 19.5), sold this morning.
    QString sell(const QString& member = QString())
    {
        // Empties the cart, so each sale holds exactly the two lines below even when a test calls
        // sell() twice.
        dm->con_main->exec(QStringLiteral("delete from pay"));
        // The arguments are code, name, price, member price and quantity. Sale total is 2 x 3.5 +
        // 20 = 27 and member total is 2 x 3 + 19.5 = 25.5, which are the two amounts posted below.
        seed().cartLine("1001", "可乐", "3.5", "3", 2).cartLine("1002", "面包", "20", "19.5", 1);
        // At 09:00 today the sale falls on the journal's default date (today), and a reprint shows
        // 09:00:00 as the sale time.
        Clock::pin(QDateTime(QDate::currentDate(), QTime(9, 0)));
        return LocalSalePosting(*dm->con_main, *dm->qry_pay, *dm->qry_chuku, *dm->qry_huiyuan)
            .post({ member, Amount::fromInt(27), Amount::parse(QStringLiteral("25.5")) })
            .saleNumber;
    }
    // Reads the stock column of the first ruku row with this code.
    int stock(const QString& code)
    {
        Query q(dm->con_main.get());
        q.setSql(QStringLiteral("select shuliang from ruku where bianma=?"));
        q.bind(code);
        q.open();
        return q.fieldByName(QStringLiteral("shuliang")).asInteger();
    }
    static void scan(QLineEdit* field, const QString& code)
    {
        // Focus first, so the typed keys and the Return go where a barcode scanner would send
        // them.
        field->setFocus();
        QTest::keyClicks(field, code);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // Collects each print job; waitForJobs lets tests wait for jobs that arrive after the click
    // returns.
    FakeEscPosPrinter printer;

private:
    EscPosPort::Limits m_limits;
};

TEST_F(JournalWindow, HoldsItsControlsByName)
{
    TFormJournal w;
    expectControls(&w,
        { { &QDateEdit::staticMetaObject, "dtp_riqi" }, { &QLineEdit::staticMetaObject, "edt_chazhao" },
            { &QPushButton::staticMetaObject, "btn_chazhao", "查找" },
            { &QTreeWidget::staticMetaObject, "lv_xiaoshou" }, { &QTreeWidget::staticMetaObject, "lv_mingxi" },
            { &QPushButton::staticMetaObject, "btn_shangye", "上一页" },
            { &QPushButton::staticMetaObject, "btn_xiaye", "下一页" },
            { &QPushButton::staticMetaObject, "btn_chongda", "重打小票" },
            { &QPushButton::staticMetaObject, "btn_tuihuo", "退货" } });
    QStringList columns;
    for (int c = 0; c < w.lv_xiaoshou->columnCount(); ++c)
        columns << w.lv_xiaoshou->headerItem()->text(c);
    EXPECT_EQ(columns, (QStringList { "单号", "时间", "收银员", "会员", "金额", "付款方式", "状态" }));
    // The date picker starts on the clock's today, which is where sell() put its sales.
    EXPECT_EQ(w.dtp_riqi->date(), Clock::now().date());
}

TEST_F(JournalWindow, ScannedNumberFindsTheSaleAndShowsItsLines)
{
    const QString first = sell();
    const QString second = sell(QStringLiteral("13912345678"));
    TFormJournal w;
    w.show();
    // Both sales carry the same pinned 09:00 time, yet the later-posted one is listed first.
    ASSERT_EQ(w.lv_xiaoshou->topLevelItemCount(), 2);
    EXPECT_EQ(w.lv_xiaoshou->topLevelItem(0)->text(TFormJournal::ColNumber), second);
    EXPECT_EQ(w.lv_xiaoshou->topLevelItem(0)->text(TFormJournal::ColAmount), QStringLiteral("25.5"));
    // Scanning the older number selects it and fills the line list with its two lines; column 2
    // holds the name and column 3 the price.
    scan(w.edt_chazhao, first);
    EXPECT_EQ(w.selectedSale(), first);
    ASSERT_EQ(w.lv_mingxi->topLevelItemCount(), 2);
    EXPECT_EQ(w.lv_mingxi->topLevelItem(0)->text(2), QStringLiteral("可乐"));
    EXPECT_EQ(w.lv_mingxi->topLevelItem(0)->text(3), QStringLiteral("3.5"));
    // An unknown number gives a tip, not a box, and the selection is left as it was.
    scan(w.edt_chazhao, QStringLiteral("9999999999"));
    EXPECT_TRUE(hasTip(QStringLiteral("销售记录"), QStringLiteral("没有找到相符的销售")));
}

TEST_F(JournalWindow, ReprintIsTheStoredSaleMarkedAndNotTodaysPrices)
{
    const QString number = sell(QStringLiteral("13912345678"));
    // The prices change and the cart is gone; the reprint shows the sale as it was.
    dm->con_main->exec(QStringLiteral("update ruku set shoujia = 990000, zhekou = 990000"));
    dm->con_main->exec(QStringLiteral("delete from pay"));
    // A later time, so the slip shows both the reprint time (15:30:05) and the stored sale time
    // (09:00:00).
    Clock::pin(QDateTime(QDate::currentDate(), QTime(15, 30, 5)));
    TFormJournal w;
    scan(w.edt_chazhao, number);
    QTest::mouseClick(w.btn_chongda, Qt::LeftButton);
    // Printing finishes after the click returns, so the test waits for the job.
    ASSERT_TRUE(printer.waitForJobs(1));
    const EscPosDecoded d = decodeEscPos(printer.jobs()[0]);
    const QString text = d.lines.join(QLatin1Char('\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("重打 "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("15:30:05")));
    EXPECT_TRUE(text.contains(QStringLiteral("09:00:00")));
    EXPECT_TRUE(text.contains(QStringLiteral("会员价总金额:25.5元")));
    EXPECT_TRUE(text.contains(QStringLiteral("19.5")));
    EXPECT_FALSE(text.contains(QStringLiteral("99")));
    EXPECT_EQ(d.lines.last(), QStringLiteral("单号:") + number);
    EXPECT_EQ(d.images.size(), 1);
    // A reprint never kicks the drawer; only money paid out does.
    EXPECT_TRUE(d.kicks.isEmpty());
}

TEST_F(JournalWindow, ConfirmedRefundOfOneLinePutsBackStockPointsAndCashAndPrintsTheSlip)
{
    const QString number = sell(QStringLiteral("13912345678"));
    // 100 starting points plus the member total of 25.5.
    EXPECT_EQ(memberPoints(QStringLiteral("13912345678")), QStringLiteral("125.5"));
    TFormJournal journal;
    scan(journal.edt_chazhao, number);
    bool confirmed = false;
    whenModalOf("TFormRefund", [&confirmed](QWidget* shown) {
        auto* w = static_cast<TFormRefund*>(shown);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("退货"));
        ASSERT_EQ(w->lv_tuihuo->topLevelItemCount(), 2);
        // The spin box is capped at the 2 colas sold.
        EXPECT_EQ(w->quantityField(0)->maximum(), 2);
        // Typed as a cashier would: the field holds the focus with its text selected.
        QTest::keyClicks(w->quantityField(0), QStringLiteral("1"));
        // One cola at its member price of 3, because the sale had a member.
        EXPECT_EQ(w->lbl_jine->text(), QStringLiteral("退款金额:3元"));
        QTest::mouseClick(w->btn_queren, Qt::LeftButton);
        confirmed = w->result().outcome == RefundResult::Outcome::Done;
    });
    QTest::mouseClick(journal.btn_tuihuo, Qt::LeftButton);
    ASSERT_TRUE(confirmed);
    // 10 - 2 sold + 1 returned = 9; the bread line was not refunded, so 5 - 1 = 4.
    EXPECT_EQ(stock(QStringLiteral("1001")), 9);
    EXPECT_EQ(stock(QStringLiteral("1002")), 4);
    // 125.5 - 3, because the points taken back equal the member amount refunded.
    EXPECT_EQ(memberPoints(QStringLiteral("13912345678")), QStringLiteral("122.5"));
    // The refund number is the first six characters of the sale number followed by 0001.
    EXPECT_TRUE(hasTip(QStringLiteral("退货完成"), QStringLiteral("退货单R%1已退款3元").arg(number.left(6) + "0001")));
    // The drawer opens for the cash paid back, then the refund slip comes out.
    ASSERT_TRUE(printer.waitForJobs(2));
    EXPECT_EQ(decodeEscPos(printer.jobs()[0]).kicks.size(), 1);
    const EscPosDecoded slip = decodeEscPos(printer.jobs()[1]);
    EXPECT_TRUE(slip.lines.first().contains(QStringLiteral("退货单")));
    EXPECT_TRUE(slip.lines.contains(QStringLiteral("原单号:") + number));
    EXPECT_TRUE(slip.lines.contains(QStringLiteral("退款金额:3元")));
    EXPECT_TRUE(slip.lines.contains(QStringLiteral("扣回积分:3")));
    // The journal shows the refund and the sale's partly returned line.
    EXPECT_EQ(journal.lv_xiaoshou->topLevelItem(0)->text(TFormJournal::ColAmount), QStringLiteral("-3"));
    EXPECT_EQ(journal.lv_xiaoshou->topLevelItem(1)->text(TFormJournal::ColStatus), QStringLiteral("部分退货"));
}

TEST_F(JournalWindow, RefundOverWhatIsLeftIsRefusedAndChangesNothing)
{
    const QString number = sell();
    // Built straight on the service, without the journal window, so a second refund can run
    // against the same sale while the dialog is open.
    LocalSaleJournalService journal(*dm->con_main);
    TFormRefund w(journal, *journal.sale(number).sale);
    w.quantityField(0)->setValue(2);
    // Another refund takes one of the two meanwhile (another window on the same sale).
    ASSERT_EQ(journal.refund(number, { { 1, 1 } }).outcome, RefundResult::Outcome::Done);
    QTest::mouseClick(w.btn_queren, Qt::LeftButton);
    // The whole request is refused: stock stays at the 9 the other refund left.
    EXPECT_TRUE(hasBox(QStringLiteral("第1行的退货数量超过可退数量,未退货")));
    EXPECT_EQ(stock(QStringLiteral("1001")), 9);
    // A zero quantity is refused with a message of its own.
    w.quantityField(0)->setValue(0);
    QTest::mouseClick(w.btn_queren, Qt::LeftButton);
    EXPECT_TRUE(hasBox(QStringLiteral("请填写本次退货的数量")));
    // Neither refusal prints or opens the drawer.
    EXPECT_EQ(printer.jobs().size(), 0);
}

// Enter after the first line's quantity goes on to the next line; the dialog's own Enter
// refunded the first line alone, and the second needed a refund of its own.
TEST_F(JournalWindow, EnterInALinesQuantityGoesOnToTheNextLineAndAfterTheLastConfirms)
{
    const QString number = sell();
    LocalSaleJournalService journal(*dm->con_main);
    TFormRefund w(journal, *journal.sale(number).sale);
    w.show();
    QApplication::setActiveWindow(&w);
    // Activation moves focus asynchronously, so the test retries until the first field has it.
    QTRY_VERIFY(w.quantityField(0)->hasFocus());
    QTest::keyClicks(w.quantityField(0), QStringLiteral("1"));
    // Return in a line that is not the last only moves on: nothing is refunded yet and stock is
    // still the 8 left by the sale.
    QTest::keyClick(w.quantityField(0), Qt::Key_Return);
    EXPECT_TRUE(w.quantityField(1)->hasFocus());
    EXPECT_EQ(w.result().outcome, RefundResult::Outcome::NothingToReturn);
    EXPECT_EQ(stock(QStringLiteral("1001")), 8);
    // No member, so the total uses the sale price: 1 x 3.5.
    EXPECT_EQ(w.lbl_jine->text(), QStringLiteral("退款金额:3.5元"));

    QTest::keyClicks(w.quantityField(1), QStringLiteral("1"));
    // The keypad Enter on the last line confirms both lines at once: colas back to 9 and bread
    // back to 5 - 1 + 1 = 5.
    QTest::keyClick(w.quantityField(1), Qt::Key_Enter);
    EXPECT_EQ(w.result().outcome, RefundResult::Outcome::Done);
    EXPECT_EQ(stock(QStringLiteral("1001")), 9);
    EXPECT_EQ(stock(QStringLiteral("1002")), 5);
}

// The sale's time (date, hour, minute, second) and the goods' names are read whole.
TEST_F(JournalWindow, EveryColumnIsWideEnoughForItsText)
{
    seed().goods("1003", "进口特级初榨橄榄油礼盒装 1升", "128", 5);
    dm->con_main->exec(QStringLiteral("delete from pay"));
    seed().cartLine("1003", "进口特级初榨橄榄油礼盒装 1升", "128", "128", 1);
    Clock::pin(QDateTime(QDate::currentDate(), QTime(9, 0)));
    const QString number = LocalSalePosting(*dm->con_main, *dm->qry_pay, *dm->qry_chuku, *dm->qry_huiyuan)
                               .post({ QString(), Amount::fromInt(128), Amount::fromInt(128) })
                               .saleNumber;
    TFormJournal w;
    // A fixed size, so the column widths are measured against a known window.
    w.resize(1000, 700);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    scan(w.edt_chazhao, number);
    for (QTreeWidget* list : { w.lv_xiaoshou, w.lv_mingxi }) {
        SCOPED_TRACE(list->objectName().toStdString());
        ASSERT_EQ(list->topLevelItemCount(), 1);
        const QTreeWidgetItem* row = list->topLevelItem(0);
        // The last column is skipped; a QTreeView header stretches its last section by default.
        for (int c = 0; c + 1 < list->columnCount(); ++c) {
            // What the view needs to show the cell unelided.
            const int needed = static_cast<QAbstractItemView*>(list)->sizeHintForColumn(c);
            EXPECT_GE(list->columnWidth(c), needed) << c << " " << row->text(c).toStdString();
        }
    }
    EXPECT_EQ(w.lv_xiaoshou->topLevelItem(0)->text(TFormJournal::ColTime).size(), 19); // yyyy/MM/dd hh:mm:ss
}

TEST_F(JournalWindow, RefundWindowShowsEveryColumnWhileTheQuantityIsTyped)
{
    const QString number = sell();
    LocalSaleJournalService journal(*dm->con_main);
    TFormRefund w(journal, *journal.sale(number).sale);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.quantityField(0)->setFocus();
    // Lets any scrolling caused by the focus change happen before the scroll bar is checked.
    processEvents();
    // The line number stays in view beside the field the cashier types in.
    EXPECT_EQ(w.lv_tuihuo->horizontalScrollBar()->value(), 0);
    EXPECT_FALSE(w.lv_tuihuo->horizontalScrollBar()->isVisible());
}

TEST_F(JournalWindow, RefundWindowKeepsTheSpaceBarFromCheckoutWhileItIsOpen)
{
    const QString number = sell();
    LocalSaleJournalService journal(*dm->con_main);
    // Set before the dialog exists, so the test can tell the dialog changed it.
    hotkeyOn = 1;
    {
        TFormRefund w(journal, *journal.sale(number).sale);
        EXPECT_EQ(hotkeyOn, 0);
    }
    // Restored once the dialog is destroyed at the end of the scope.
    EXPECT_EQ(hotkeyOn, 1);
}
