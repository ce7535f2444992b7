/*
 * Drives the shift-close window, the cashier's pay strip and the handover window through Qt test
 * clicks against a local database. Receipts go to a fake ESC/POS printer and are decoded back into
 * text lines and commands. The fixture pins the clock to an evening and sets the ESC/POS port
 * limits for the test, restoring the saved limits in TearDown. Receipt settings are written to the
 * config before a window is opened. The tests check what the window shows, the interim and closing
 * slips on two paper widths, refused closes (bad amounts, a stale window), the close without a
 * printer, cash moves and drawer openings, and the clock-out reminder.
 */
#include "EscPosDecoder.h"
#include "FakeEscPosPrinter.h"
#include "TestEnv.h"

#include "attendance/UnitExchange.h"
#include "core/Clock.h"
#include "core/Database.h"
#include "core/Session.h"
#include "platform/EscPos.h"
#include "platform/EscPosPort.h"
#include "sales/UnitPay.h"
#include "shift/LocalShifts.h"
#include "shift/UnitCashMove.h"
#include "shift/UnitShiftClose.h"
#include "gui/ReportList.h"
#include "gui/platform/PrinterAccess.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

namespace {
// Parses a UTF-8 decimal text into an Amount.
Amount money(const char* text)
{
    return Amount::parse(QString::fromUtf8(text));
}
} // namespace

class ShiftWindow : public TestEnv {
protected:
    void SetUp() override
    {
        TestEnv::SetUp();
        localSession();
        // Saves the current port limits so that TearDown can put them back after the base
        // teardown.
        m_limits = EscPosPort::limits();
        EscPosPort::setLimits({ 300, 1000 });
        Clock::pin(QDateTime(QDate(2026, 5, 20), QTime(18, 0)));
    }
    void TearDown() override
    {
        EscPosPort::finish(0);
        Clock::unpin();
        TestEnv::TearDown();
        EscPosPort::setLimits(m_limits);
    }
    // Writes a key in the Receipt section of the config file; the tests set these before opening a
    // window.
    void receiptKey(const char* key, const QString& value)
    {
        WriteIniString(configPath(), QStringLiteral("Receipt"), QString::fromLatin1(key), value);
    }
    LocalShifts shifts() { return LocalShifts::ofThisTill(*dm->con_main); }
    // Builds the window on its own LocalShifts of this till and shows it; the caller owns the
    // window.
    std::unique_ptr<TFormShiftClose> open()
    {
        auto w = std::make_unique<TFormShiftClose>(std::make_unique<LocalShifts>(shifts()));
        w->show();
        return w;
    }
    // Finds the report row whose column 1 is the caption and returns its column 2. "(none)" stands
    // for a missing row, so a failure prints something readable.
    static QString shown(const TFormShiftClose& w, const QString& caption)
    {
        for (int r = 0; r < w.lv_report->rowCount(); ++r)
            if (w.lv_report->cell(r, 1) == caption)
                return w.lv_report->cell(r, 2);
        return QStringLiteral("(none)");
    }

private:
    EscPosPort::Limits m_limits;
};

// Runs once on 58 paper and once on 80 paper; every printed line must fit 32 or 48 cells.
TEST_F(ShiftWindow, OpenSellCountShortAndTheVarianceIsPrinted)
{
    struct Case {
        const char* paper;
        int cells;
    };
    for (const Case c : { Case { "58", 32 }, Case { "80", 48 } }) {
        SCOPED_TRACE(c.paper);
        FakeEscPosPrinter printer;
        receiptKey("printer", printer.address());
        receiptKey("paperwidth", QString::fromLatin1(c.paper));
        // Read before the window opens. On the second round this is the 100 left by the first
        // round's close.
        const Amount left = shifts().lastLeftCash();

        auto w = open();
        // No shift open: the float is the cash left at the last close.
        EXPECT_EQ(w->lbl_banci->text(), QStringLiteral("当前没有开班"));
        EXPECT_EQ(w->edt_beiyongjin->text(), left.toString());
        // Confirming is disabled until a shift is open; typing 100 and clicking the open button
        // opens one.
        EXPECT_FALSE(w->btn_queren->isEnabled());
        w->edt_beiyongjin->clear();
        QTest::keyClicks(w->edt_beiyongjin, QStringLiteral("100"));
        QTest::mouseClick(w->btn_kaiban, Qt::LeftButton);
        ASSERT_TRUE(w->shownShift());
        const qint64 number = w->shownShift()->number;

        // Suffixes a and b keep the sale numbers unique across rounds. Expected cash is 100 + 20 −
        // 10 = 110, and the WeChat 35 is left out.
        seed().shiftSale(number, QStringLiteral("S%1a").arg(number), "2026/05/20 17:00:00", "20");
        seed().shiftSale(
            number, QStringLiteral("S%1b").arg(number), "2026/05/20 17:01:00", "35", QStringLiteral("微信"));
        shifts().moveCash(false, money("10"), QStringLiteral("存入银行"));
        // The sales and the cash move were recorded behind the window's back, so it has to re-read
        // them.
        w->refresh();
        EXPECT_EQ(shown(*w, QStringLiteral("备用金")), QStringLiteral("100元"));
        EXPECT_EQ(shown(*w, QStringLiteral("微信销售")), QStringLiteral("35元"));
        EXPECT_EQ(shown(*w, QStringLiteral("存取款")), QStringLiteral("存入0元 取出10元"));
        EXPECT_EQ(shown(*w, QStringLiteral("应有现金")), QStringLiteral("110元"));

        // Printing before the close gives the interim report, which has no variance line.
        QTest::mouseClick(w->btn_dayin, Qt::LeftButton);
        ASSERT_TRUE(printer.waitForJobs(1));
        const EscPosDecoded interim = decodeEscPos(printer.jobs()[0]);
        EXPECT_TRUE(interim.lines.first().contains(QStringLiteral("交班报表(未交班)")));
        EXPECT_TRUE(interim.lines.contains(QStringLiteral("应有现金:110元")));
        EXPECT_FALSE(interim.lines.contains(QStringLiteral("差额:-1.5元")));

        // Counting 108.5 against the expected 110 shows a variance of −1.5 as soon as the amount
        // is typed.
        QTest::keyClicks(w->edt_shidian, QStringLiteral("108.5"));
        EXPECT_EQ(w->lbl_chae_value->text(), QStringLiteral("-1.5元"));
        w->edt_liucun->clear();
        QTest::keyClicks(w->edt_liucun, QStringLiteral("100"));
        w->edt_beizhu->insert(QStringLiteral("少一块五"));
        QTest::mouseClick(w->btn_queren, Qt::LeftButton);

        // The close is reported with its shift number and variance, and the second print job is
        // the closing slip.
        EXPECT_TRUE(hasBox(QStringLiteral("第%1班已交班,差额-1.5元").arg(number)));
        ASSERT_TRUE(printer.waitForJobs(2));
        const EscPosDecoded closed = decodeEscPos(printer.jobs()[1]);
        EXPECT_TRUE(closed.lines.first().contains(QStringLiteral("交班结算单")));
        for (const char* line : { "备用金:100元", "现金销售:20元", "微信销售:35元", "存取款:存入0元 取出10元",
                 "销售笔数:2", "应有现金:110元", "实点现金:108.5元", "差额:-1.5元", "留存现金:100元", "备注:少一块五" })
            EXPECT_TRUE(closed.lines.contains(QString::fromUtf8(line))) << line;
        EXPECT_TRUE(closed.lines.contains(QStringLiteral("班次号:%1").arg(number)));
        // Every line fits the paper's cell width, and the slip ends with a cut.
        for (const QString& line : closed.lines)
            EXPECT_LE(EscPos::cells(line), c.cells) << line.toStdString();
        EXPECT_EQ(closed.commands.last(), QStringLiteral("cut"));

        // The next shift is offered with the cash left.
        EXPECT_FALSE(w->shownShift());
        EXPECT_EQ(w->edt_beiyongjin->text(), QStringLiteral("100"));
        EXPECT_TRUE(errors().isEmpty());
    }
}

// Two windows show the same shift. The first closes it with 20 counted against 20 expected; the
// stale window's confirm is then refused, and the stored count and note stay as the first close
// wrote them.
TEST_F(ShiftWindow, AWindowLeftOpenOnAClosedShiftChangesNothing)
{
    const Shift s = shifts().open(money("20"));
    auto first = open();
    auto stale = open();
    QTest::keyClicks(first->edt_shidian, QStringLiteral("20"));
    QTest::mouseClick(first->btn_queren, Qt::LeftButton);
    const Shift closed = *shifts().shift(s.number);
    ASSERT_TRUE(closed.isClosed());

    QTest::keyClicks(stale->edt_shidian, QStringLiteral("999"));
    QTest::keyClicks(stale->edt_beizhu, QStringLiteral("late"));
    QTest::mouseClick(stale->btn_queren, Qt::LeftButton);
    EXPECT_TRUE(hasBox(QStringLiteral("该班次已交班结算,不能更改")));
    const Shift after = *shifts().shift(s.number);
    EXPECT_EQ(after.counted, closed.counted);
    EXPECT_EQ(after.note, closed.note);
    EXPECT_FALSE(stale->shownShift());
}

// A till without a printer closes its shift all the same, and the cashier is told the close
// and its variance, then why the report was not printed.
TEST_F(ShiftWindow, AShiftClosedWithoutAPrinterIsToldWithItsVariance)
{
    // Skipped where a default printer exists, since the test needs the path where printing fails.
    if (!QPrinterInfo::defaultPrinterName().isEmpty())
        GTEST_SKIP() << "this machine has a default printer";
    PrinterAccess::setPdfOutputDir(QString());
    const Shift s = shifts().open(money("20"));
    auto w = open();
    // 21 counted against a float of 20 with no movements gives the variance of 1 in the message.
    QTest::keyClicks(w->edt_shidian, QStringLiteral("21"));
    QTest::mouseClick(w->btn_queren, Qt::LeftButton);
    EXPECT_TRUE(shifts().shift(s.number)->isClosed());
    EXPECT_TRUE(hasBox(QStringLiteral("第%1班已交班,差额1元").arg(s.number)));
    // Exactly one error, the one about the missing default printer, follows the close.
    ASSERT_EQ(errors().size(), 1);
    EXPECT_TRUE(errors()[0].contains(QStringLiteral("没有设置默认打印机"))) << errors()[0].toStdString();
    EXPECT_FALSE(w->shownShift());
}

// One window serves every case, and after each refused click the shift must still be open.
TEST_F(ShiftWindow, BadAmountsAreRefusedAndNothingIsClosed)
{
    const Shift s = shifts().open(money("20"));
    auto w = open();
    const struct {
        const char* counted;
        const char* left;
        const char* message;
    } cases[] = {
        { "", "20", "请输入正确的金额(不小于0)" },
        { ".", "20", "请输入正确的金额(不小于0)" },
        // A barcode scanned into the count: the shift would close with a variance of billions.
        { "6901234567892", "20", "请输入正确的金额(不小于0)" },
        // The float offered as the cash to leave, more than was counted.
        { "15", "20", "留存现金不能多于实点现金" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counted);
        w->edt_shidian->setText(QString::fromLatin1(c.counted));
        w->edt_liucun->setText(QString::fromLatin1(c.left));
        QTest::mouseClick(w->btn_queren, Qt::LeftButton);
        EXPECT_TRUE(hasBox(QString::fromUtf8(c.message)));
        EXPECT_FALSE(shifts().shift(s.number)->isClosed());
    }
}

// No shift is opened first, yet the drawer opening and the cash-in of 50 both end up in the open
// shift. The drawer button sends exactly one drawer kick to the printer.
TEST_F(ShiftWindow, TheCashiersStripRecordsCashMovesAndDrawerOpenings)
{
    FakeEscPosPrinter printer;
    receiptKey("printer", printer.address());
    receiptKey("cashdrawer", QStringLiteral("1"));
    auto* pay = new TFormPay;
    pay->show();
    EXPECT_EQ(pay->dxBarLargeButton_cunqu->text(), QStringLiteral("存取款"));
    EXPECT_EQ(pay->dxBarLargeButton_qianxiang->text(), QStringLiteral("开钱箱"));

    QTest::mouseClick(pay->dxBarLargeButton_qianxiang, Qt::LeftButton);
    ASSERT_TRUE(printer.waitForJobs(1));
    EXPECT_EQ(decodeEscPos(printer.jobs()[0]).kicks.size(), 1);
    EXPECT_TRUE(hasTip(QStringLiteral("开钱箱"), QStringLiteral("已记录一次无销售开钱箱")));

    bool seen = false;
    // The handler fills in the modal cash-move dialog and confirms it while the click that opened
    // it waits; seen shows that it ran.
    whenModalOf("TFormCashMove", [&](QWidget* m) {
        auto* form = static_cast<TFormCashMove*>(m);
        seen = true;
        form->rb_cunru->setChecked(true);
        QTest::keyClicks(form->edt_jine, QStringLiteral("50"));
        form->cbb_yuanyin->setEditText(QStringLiteral("补充零钱"));
        QTest::mouseClick(form->btn_queding, Qt::LeftButton);
    });
    QTest::mouseClick(pay->dxBarLargeButton_cunqu, Qt::LeftButton);
    EXPECT_TRUE(seen);
    const std::optional<Shift> open = shifts().openShift();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->figures.noSale, 1);
    EXPECT_EQ(open->figures.cashIn, money("50"));
    EXPECT_TRUE(hasTip(QStringLiteral("存取款"), QStringLiteral("已记录:存入50元")));
    pay->close();
}

// A reply with status 500 makes every clock-out fail. The reminder tip appears only in the round
// with an open shift, while the failure tip and the server call happen in both rounds.
TEST_F(ShiftWindow, ClockingOutWithTheShiftOpenIsRemindedOfTheClose)
{
    server->setReply("pcLoginOut", R"({"status":"500"})");
    const QString reminder = QStringLiteral("本班次尚未交班结算,请先在\"交班结算\"清点钱箱");
    for (const bool withShift : { false, true }) {
        SCOPED_TRACE(withShift);
        // Clears the tips of the earlier round so that hasTip only sees this round's tips.
        TipManager::instance()->clearHistory();
        if (withShift)
            shifts().open(money("0"));
        TFormExchange w;
        w.show();
        EXPECT_EQ(w.Button_jiaoban->text(), QStringLiteral("交班结算"));
        QTest::mouseClick(w.Button_exit, Qt::LeftButton);
        EXPECT_EQ(hasTip(QStringLiteral("交班结算"), reminder), withShift);
        // The clock-out itself went as before.
        EXPECT_TRUE(hasTip(QStringLiteral("下班打卡失败"), QStringLiteral("下班次数超出限制或数据连接异常!")));
    }
    EXPECT_EQ(server->count("pcLoginOut"), 2);
}

// The handover button opens the shift-close dialog with its title; the handler rejects the dialog
// so that the click returns.
TEST_F(ShiftWindow, TheHandoverWindowOpensTheShiftClose)
{
    TFormExchange w;
    w.show();
    bool seen = false;
    whenModalOf("TFormShiftClose", [&](QWidget* m) {
        seen = m->windowTitle() == QStringLiteral("交班结算");
        static_cast<QDialog*>(m)->reject();
    });
    QTest::mouseClick(w.Button_jiaoban, Qt::LeftButton);
    EXPECT_TRUE(seen);
}
