// Shifts and the owner's overview of account mode against the real server: two tills
// with their own shifts, a closed shift the till cannot change, a cash move and a sale
// kept while the server is out and recorded once in their shift, the close that waits
// for them, the printed close, and the overview's figures against the sales read back.
#include "TillWithPrinter.h"

#include "EscPosDecoder.h"
#include "FakeEscPosPrinter.h"
#include "FaultProxy.h"

#include "attendance/UnitExchange.h"
#include "core/Database.h"
#include "core/IniFile.h"
#include "core/Outbox.h"
#include "core/ReplyEnvelope.h"
#include "core/OutboxWorker.h"
#include "core/ServerConfig.h"
#include "core/Session.h"
#include "core/UDm.h"
#include "gui/ReportList.h"
#include "platform/EscPosPort.h"
#include "sales/RemoteSaleJournal.h"
#include "sales/RemoteSalePosting.h"
#include "sales/WeChatPayment.h"
#include "shift/RemoteShifts.h"
#include "shift/TillId.h"
#include "shift/UnitCashMove.h"
#include "shift/UnitShiftClose.h"
#include "stats/RemoteOverview.h"
#include "stats/UnitOverview.h"

#include <QBarSet>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <map>

namespace {
const char* kCola = "6901234567892";
const char* kBread = "6900000000028";

Amount money(const char* text)
{
    return Amount::parse(QString::fromUtf8(text));
}
} // namespace

class ShiftEndToEnd : public TillWithPrinter {
protected:
    void SetUp() override
    {
        TillWithPrinter::SetUp();
        addGoods(kCola, "可乐", "3.5");
        addGoods(kBread, "面包", "20");
        accountSession(kCashier, "pay");
    }

    void addGoods(const char* code, const std::string& name, const std::string& price)
    {
        ASSERT_EQ(statusOf(shop->call("pcAddGoods", kBoss,
                      { { "name", name }, { "TypeId", "11" }, { "in_price", "1" }, { "price", price }, { "unit", "个" },
                          { "stock", "100" }, { "bar_code", code } })),
            "200");
    }

    // The shifts of a till (its database and outbox worker), as the session's account.
    static std::unique_ptr<RemoteShifts> shiftsOf(Database& db, OutboxWorker* worker)
    {
        return std::make_unique<RemoteShifts>(session().user, TillId::forDatabase(db.file()), db, worker);
    }
    std::unique_ptr<RemoteShifts> shifts() { return shiftsOf(*dm->con_main, dm->outbox.get()); }

    // `qty` of one goods sold at a till, in cash or paid by a WeChat code (the server's
    // sandbox charges it); the sale's number, or its sale id while it waits.
    QString sell(const char* code, const char* name, const char* price, int qty, bool weChat = false,
        Database* db = nullptr, OutboxWorker* worker = nullptr)
    {
        dm->con_main->exec(QStringLiteral("delete from pay"));
        seed().cartLine(QString::fromLatin1(code), QString::fromUtf8(name), price, price, qty);
        const Amount total = money(price) * qty;
        SaleFacts sale { {}, total, total };
        sale.saleId = Outbox::newSaleId();
        if (weChat) {
            WeChatPayment pay(session().user);
            const std::optional<QString> order
                = pay.submit(total.toString(), QStringLiteral("134567890123456789"), sale.saleId);
            EXPECT_TRUE(order && pay.waitForPayment(*order));
        }
        const PostingResult r
            = RemoteSalePosting(session().user, *dm->qry_pay, db ? *db : *dm->con_main, db ? worker : dm->outbox.get())
                  .post(sale);
        dm->con_main->exec(QStringLiteral("delete from pay"));
        return r.saleNumber;
    }

    // The closed shifts of today as the owner reads them.
    std::map<long long, nlohmann::json> closedToday() const
    {
        const std::string today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
        const nlohmann::json r = shop->call("pcShiftList", kBoss, { { "from", today }, { "to", today } });
        std::map<long long, nlohmann::json> out;
        if (statusOf(r) == "200")
            for (const auto& row : r["data"]["rows"])
                out[std::stoll(jsonText(row, "number").toStdString())] = row;
        return out;
    }

    // The server answers again: what the till keeps goes now, not after its back-off.
    void serverBack()
    {
        proxy->setRefusing(false);
        Outbox(*dm->con_main).makeAllDue();
        dm->outbox->nudge();
    }
    int waiting() { return Outbox(*dm->con_main).waitingCount(); }
};

// Two tills on one server, the same account at both: each sale, cash move and close
// belongs to the shift of the till it was made at.
TEST_F(ShiftEndToEnd, TwoTillsKeepShiftsOfTheirOwn)
{
    const QString otherFile = appDir() + QStringLiteral("/other-till.db");
    Database other(otherFile);
    OutboxWorker otherWorker(otherFile);
    otherWorker.start();
    auto here = shifts();
    auto there = shiftsOf(other, &otherWorker);

    const Shift a = here->open(money("50"));
    const Shift b = there->open(money("20"));
    EXPECT_NE(a.number, b.number);
    EXPECT_NE(a.till, b.till);
    EXPECT_EQ(a.till, TillId::forDatabase(dm->con_main->file()));
    sell(kCola, "可乐", "3.5", 2);
    sell(kCola, "可乐", "3.5", 1, false, &other, &otherWorker);
    sell(kBread, "面包", "20", 1, false, &other, &otherWorker);
    EXPECT_EQ(there->moveCash(false, money("5"), QStringLiteral("支付供应商")), ShiftOutcome::Done);

    const Shift hereNow = *here->openShift();
    EXPECT_EQ(hereNow.number, a.number);
    EXPECT_EQ(hereNow.figures.sales, 1);
    EXPECT_EQ(hereNow.figures.cashSales, money("7"));
    EXPECT_EQ(hereNow.figures.cashOut, Amount());
    EXPECT_EQ(hereNow.expected(), money("57"));
    const Shift thereNow = *there->openShift();
    EXPECT_EQ(thereNow.figures.sales, 2);
    EXPECT_EQ(thereNow.figures.cashSales, money("23.5"));
    EXPECT_EQ(thereNow.figures.cashOut, money("5"));
    EXPECT_EQ(thereNow.expected(), money("38.5"));

    // One till's close leaves the other's shift open and as it was.
    const ShiftClosed closed = here->close(a.number, { money("57"), money("50"), QString() });
    ASSERT_EQ(closed.outcome, ShiftClosed::Outcome::Done);
    EXPECT_EQ(closed.shift.variance, Amount());
    EXPECT_EQ(there->openShift()->figures, thereNow.figures);
    EXPECT_FALSE(here->openShift());
    EXPECT_EQ(here->lastLeftCash(), money("50"));
    // Nor can a till close another's shift.
    try {
        there->close(a.number, { money("1"), money("1"), QString() });
        ADD_FAILURE() << "closed another till's shift";
    } catch (const ShiftRequestFailed& e) {
        EXPECT_EQ(e.why, QStringLiteral("班次不存在"));
    }
    otherWorker.stop();
}

// A window left open on a shift another window has closed: its close is refused with the
// till's message and the server's record keeps the first count.
TEST_F(ShiftEndToEnd, AClosedShiftIsRefusedThroughTheTill)
{
    const Shift s = shifts()->open(money("20"));
    TFormShiftClose first(shifts());
    TFormShiftClose stale(shifts());
    ASSERT_TRUE(first.readable() && stale.readable());
    ASSERT_EQ(stale.shownShift()->number, s.number);
    QTest::keyClicks(first.edt_shidian, QStringLiteral("20"));
    QTest::mouseClick(first.btn_queren, Qt::LeftButton);
    EXPECT_TRUE(hasBox(QStringLiteral("第%1班已交班,差额0元").arg(s.number)));

    QTest::keyClicks(stale.edt_shidian, QStringLiteral("999"));
    QTest::keyClicks(stale.edt_beizhu, QStringLiteral("late"));
    QTest::mouseClick(stale.btn_queren, Qt::LeftButton);
    EXPECT_TRUE(hasBox(QStringLiteral("该班次已交班结算,不能更改")));
    EXPECT_FALSE(stale.shownShift());
    const auto closed = closedToday();
    ASSERT_EQ(closed.count(s.number), 1u);
    EXPECT_EQ(jsonText(closed.at(s.number), "counted"), QStringLiteral("20"));
    EXPECT_EQ(jsonText(closed.at(s.number), "note"), QString());
}

// Cash taken out while the server is out is kept on the till; the close waits for it;
// back online, it is recorded once (its first answer lost) in the shift it was made in.
TEST_F(ShiftEndToEnd, ACashMoveMadeWhileTheServerIsOutIsRecordedOnceInItsShift)
{
    useProxy();
    const Shift s = shifts()->open(money("100"));
    TFormShiftClose close(shifts());
    proxy->setRefusing(true);
    {
        TFormCashMove w(shifts());
        w.rb_quchu->setChecked(true);
        QTest::keyClicks(w.edt_jine, QStringLiteral("30"));
        w.cbb_yuanyin->setEditText(QStringLiteral("存入银行"));
        QTest::mouseClick(w.btn_queding, Qt::LeftButton);
    }
    EXPECT_TRUE(hasTip(QStringLiteral("存取款"), QStringLiteral("已保存在本机:取出30元,服务器恢复连接后自动上传")));
    EXPECT_EQ(waiting(), 1);

    // The float is offered as the cash to leave: more than the drawer holds now.
    QTest::keyClicks(close.edt_shidian, QStringLiteral("70"));
    QTest::mouseClick(close.btn_queren, Qt::LeftButton);
    EXPECT_TRUE(hasBox(QStringLiteral("留存现金不能多于实点现金")));
    close.edt_liucun->setText(QStringLiteral("70"));
    QTest::mouseClick(close.btn_queren, Qt::LeftButton);
    EXPECT_TRUE(hasBox(QStringLiteral("还有1笔销售、退货或存取款未上传到服务器,全部上传后才能交班,请稍后再试")));
    EXPECT_EQ(proxy->received("pcShiftClose"), 0);

    proxy->script("pcShiftMove", { FaultProxy::Fault::DropReply });
    serverBack();
    QTRY_COMPARE(waiting(), 0);
    EXPECT_GE(proxy->forwarded("pcShiftMove"), 2);
    const Shift now = *shifts()->openShift();
    EXPECT_EQ(now.number, s.number);
    EXPECT_EQ(now.figures.cashOut, money("30"));
    EXPECT_EQ(now.expected(), money("70"));

    QTest::mouseClick(close.btn_queren, Qt::LeftButton);
    EXPECT_TRUE(hasBox(QStringLiteral("第%1班已交班,差额0元").arg(s.number)));
    EXPECT_EQ(jsonText(closedToday().at(s.number), "cash_out"), QStringLiteral("30"));
}

// A sale kept in the outbox holds the close back; once it is on the server the close
// goes, and the shift's figures have the sale.
TEST_F(ShiftEndToEnd, TheCloseWaitsForASaleStillInTheOutbox)
{
    useProxy();
    const Shift s = shifts()->open(money("10"));
    TFormShiftClose close(shifts());
    proxy->setRefusing(true);
    sell(kBread, "面包", "20", 2);
    ASSERT_EQ(waiting(), 1);
    QTest::keyClicks(close.edt_shidian, QStringLiteral("50"));
    QTest::mouseClick(close.btn_queren, Qt::LeftButton);
    EXPECT_TRUE(hasBox(QStringLiteral("还有1笔销售、退货或存取款未上传到服务器,全部上传后才能交班,请稍后再试")));
    EXPECT_EQ(proxy->received("pcShiftClose"), 0);

    serverBack();
    QTRY_COMPARE(waiting(), 0);
    QTest::mouseClick(close.btn_queren, Qt::LeftButton);
    EXPECT_TRUE(hasBox(QStringLiteral("第%1班已交班,差额0元").arg(s.number)));
    const nlohmann::json record = closedToday().at(s.number);
    EXPECT_EQ(jsonText(record, "cash_sales"), QStringLiteral("40"));
    EXPECT_EQ(jsonText(record, "sales"), QStringLiteral("1"));
    EXPECT_EQ(jsonText(record, "variance"), QStringLiteral("0"));
}

// A shift of cash and WeChat sales, a cash refund, cash taken out and the drawer opened:
// the close, counted 1.50 short, is printed with the server's figures.
TEST_F(ShiftEndToEnd, ThePrintedCloseHasTheServersFigures)
{
    accountSession(kBoss, "boss");
    TFormShiftClose w(shifts());
    ASSERT_TRUE(w.readable());
    w.edt_beiyongjin->setText(QStringLiteral("100"));
    QTest::mouseClick(w.btn_kaiban, Qt::LeftButton);
    ASSERT_TRUE(w.shownShift());
    const qint64 number = w.shownShift()->number;
    const QString cashSale = sell(kBread, "面包", "20", 2);
    sell(kCola, "可乐", "3.5", 2, true);
    auto journal = std::make_unique<RemoteSaleJournal>(session().user, true, *dm->con_main, dm->outbox.get());
    ASSERT_TRUE(journal->sale(cashSale).sale);
    ASSERT_EQ(journal->refund(cashSale, { { 1, 1 } }).outcome, RefundResult::Outcome::Done);
    EXPECT_EQ(shifts()->moveCash(false, money("10"), QStringLiteral("存入银行")), ShiftOutcome::Done);
    openDrawerWithoutSale();
    QTRY_COMPARE(waiting(), 0);

    w.refresh();
    // 100 + 40 - 20 - 10 = 110; WeChat's 7 is not in the drawer.
    QTest::keyClicks(w.edt_shidian, QStringLiteral("108.5"));
    EXPECT_EQ(w.lbl_chae_value->text(), QStringLiteral("-1.5元"));
    w.edt_liucun->setText(QStringLiteral("100"));
    QTest::mouseClick(w.btn_queren, Qt::LeftButton);
    EXPECT_TRUE(hasBox(QStringLiteral("第%1班已交班,差额-1.5元").arg(number)));
    // The drawer's kick, then the close.
    ASSERT_TRUE(printer.waitForJobs(2, kWaitMs));
    const QStringList lines = decodeEscPos(printer.jobs().last()).lines;
    EXPECT_TRUE(lines.first().contains(QStringLiteral("交班结算单")));
    for (const char* line : { "备用金:100元", "现金销售:40元", "微信销售:7元", "现金退款:20元", "微信退款:0元",
             "存取款:存入0元 取出10元", "销售笔数:2", "退货笔数:1", "开钱箱(无销售):1", "应有现金:110元",
             "实点现金:108.5元", "差额:-1.5元", "留存现金:100元" })
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line << "\n" << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("班次号:%1").arg(number)));
}

// The overview's days and goods are the day's sales and refunds as the journal lists
// them; a cashier's account is refused the overview.
TEST_F(ShiftEndToEnd, TheOverviewsFiguresAreTheSalesReadBack)
{
    accountSession(kBoss, "boss");
    sell(kCola, "可乐", "3.5", 2);
    const QString cashBread = sell(kBread, "面包", "20", 3);
    sell(kBread, "面包", "20", 1, true);
    auto journal = std::make_unique<RemoteSaleJournal>(session().user, true, *dm->con_main, dm->outbox.get());
    ASSERT_TRUE(journal->sale(cashBread).sale);
    ASSERT_EQ(journal->refund(cashBread, { { 1, 2 } }).outcome, RefundResult::Outcome::Done);

    // Today's takings by payment, as the journal lists the day's sales and refunds.
    std::map<QString, Amount> byPayment;
    const JournalPage day = journal->day(QDate::currentDate(), 0);
    ASSERT_EQ(day.outcome, JournalOutcome::Done);
    ASSERT_EQ(day.rows.size(), 4u);
    for (const JournalRow& r : day.rows)
        byPayment[r.payment] += r.kind == JournalRow::Kind::Refund ? -r.amount : r.amount;

    TFormOverview w(std::make_unique<RemoteOverview>(session().user));
    ASSERT_TRUE(w.shownOnce());
    ASSERT_EQ(w.days().size(), std::size_t(OverviewService::kDays));
    const DayTakings today = w.days().back();
    EXPECT_EQ(today.day, QDate::currentDate());
    EXPECT_EQ(today.cash, byPayment[QStringLiteral("现金")]);
    EXPECT_EQ(today.wechat, byPayment[QStringLiteral("微信")]);
    EXPECT_EQ(today.cash, money("27"));
    EXPECT_EQ(today.wechat, money("20"));
    for (std::size_t d = 0; d + 1 < w.days().size(); ++d)
        EXPECT_EQ(w.days()[d].total(), Amount()) << d;
    EXPECT_DOUBLE_EQ(w.cashSet()->at(OverviewService::kDays - 1), 27.0);
    // Bread: 3 + 1 sold, 2 returned, at 20; cola: 2 at 3.5.
    ASSERT_EQ(w.lv_top->rowCount(), 2);
    EXPECT_EQ(w.lv_top->cell(0, 1), QString::fromLatin1(kBread));
    EXPECT_EQ(w.lv_top->cell(0, 3), QStringLiteral("40"));
    EXPECT_EQ(w.lv_top->cell(1, 1), QString::fromLatin1(kCola));
    EXPECT_EQ(w.lv_top->cell(1, 3), QStringLiteral("7"));

    accountSession(kCashier, "pay");
    openOverview(nullptr);
    EXPECT_TRUE(hasTip(QStringLiteral("权限不足"), QStringLiteral("您的权限无法进行数据分析")));
    try {
        RemoteOverview(session().user).dailyNet(QDate::currentDate());
        ADD_FAILURE() << "a cashier read the overview";
    } catch (const ShiftRequestFailed& e) {
        EXPECT_EQ(e.outcome, ShiftOutcome::Refused);
        EXPECT_EQ(e.why, QStringLiteral("权限不足"));
    }
}

// The shifts of the period, every till's, with their variances; one beyond the threshold
// is marked.
TEST_F(ShiftEndToEnd, TheOverviewListsTheClosedShiftsWithTheirVariances)
{
    accountSession(kBoss, "boss");
    const QString otherFile = appDir() + QStringLiteral("/other-till.db");
    Database other(otherFile);
    const Shift a = shifts()->open(money("100"));
    const Shift b = shiftsOf(other, nullptr)->open(money("20"));
    ASSERT_EQ(shifts()->close(a.number, { money("98.5"), money("50"), QString() }).outcome, ShiftClosed::Outcome::Done);
    ASSERT_EQ(shiftsOf(other, nullptr)->close(b.number, { money("20"), money("20"), QString() }).outcome,
        ShiftClosed::Outcome::Done);
    for (const auto& [threshold, marked] : { std::pair { "1", true }, std::pair { "10", false } }) {
        SCOPED_TRACE(threshold);
        TFormOverview w(std::make_unique<RemoteOverview>(session().user));
        w.edt_jingjie->setText(QString::fromLatin1(threshold));
        ASSERT_TRUE(w.btn_chaxunClick());
        ASSERT_EQ(w.lv_shifts->rowCount(), 2);
        EXPECT_EQ(w.lv_shifts->cell(0, 1), QString::number(a.number));
        EXPECT_EQ(w.lv_shifts->cell(0, 3), QStringLiteral("100"));
        EXPECT_EQ(w.lv_shifts->cell(0, 5), QStringLiteral("-1.5"));
        EXPECT_EQ(w.lv_shifts->cell(0, 6), marked ? TFormOverview::kBeyond : QString());
        EXPECT_EQ(w.lv_shifts->cell(1, 1), QString::number(b.number));
        EXPECT_EQ(w.lv_shifts->cell(1, 5), QStringLiteral("0"));
        EXPECT_EQ(w.lv_shifts->cell(1, 6), QString());
        EXPECT_EQ(w.lv_shifts->cell(1, 7), session().user); // who opened it, as the server keeps it
    }
}

// Clocking out at a till whose shift the account opened is reminded of the close; the
// clock-out itself goes to the server as before (refused here: not clocked in today).
TEST_F(ShiftEndToEnd, ClockingOutWithTheShiftOpenIsRemindedOfTheClose)
{
    shifts()->open(money("0"));
    const QString reminder = QStringLiteral("本班次尚未交班结算,请先在\"交班结算\"清点钱箱");
    for (const auto& [phone, role, reminded] :
        { std::tuple { kCashier, "pay", true }, std::tuple { kBoss, "boss", false } }) {
        SCOPED_TRACE(phone);
        accountSession(QString::fromLatin1(phone), QString::fromLatin1(role));
        TipManager::instance()->clearHistory();
        TFormExchange w;
        w.show();
        QTest::mouseClick(w.Button_exit, Qt::LeftButton);
        EXPECT_EQ(hasTip(QStringLiteral("交班结算"), reminder), reminded);
        EXPECT_TRUE(hasTip(QStringLiteral("下班打卡失败"), QStringLiteral("下班次数超出限制或数据连接异常!")));
    }
}

// The server out: "交班结算" says so and does not open. A close whose answer is lost after
// the server made it is told as not confirmed; confirmed again with the same count it
// gets the first answer, and the shift was closed once.
TEST_F(ShiftEndToEnd, ACloseWhoseAnswerIsLostIsConfirmedAgainOnce)
{
    useProxy();
    proxy->setRefusing(true);
    bool opened = false;
    whenModalOf("TFormShiftClose", [&opened](QWidget* w) {
        opened = true;
        static_cast<QDialog*>(w)->reject();
    });
    openShiftClose(nullptr);
    EXPECT_TRUE(hasBox(QStringLiteral("无法连接服务器,读不到本班次,请稍后再试")));
    EXPECT_FALSE(opened);
    cancelPendingModalActions();

    proxy->setRefusing(false);
    const Shift s = shifts()->open(money("30"));
    TFormShiftClose w(shifts());
    QTest::keyClicks(w.edt_shidian, QStringLiteral("31.5"));
    proxy->script("pcShiftClose", { FaultProxy::Fault::DropReply });
    QTest::mouseClick(w.btn_queren, Qt::LeftButton);
    EXPECT_TRUE(hasBox(QStringLiteral("无法连接服务器,交班未确认;请稍后再点\"确认交班\"(同一次交班不会重复记录)")));
    EXPECT_EQ(w.edt_shidian->text(), QStringLiteral("31.5"));
    EXPECT_EQ(printer.jobs().size(), 0);
    QTest::mouseClick(w.btn_queren, Qt::LeftButton);
    EXPECT_TRUE(hasBox(QStringLiteral("第%1班已交班,差额1.5元").arg(s.number)));
    EXPECT_EQ(proxy->forwarded("pcShiftClose"), 2);
    ASSERT_TRUE(printer.waitForJobs(1, kWaitMs));
    EXPECT_TRUE(decodeEscPos(printer.jobs()[0]).lines.contains(QStringLiteral("差额:1.5元")));
    EXPECT_EQ(closedToday().size(), 1u);
    EXPECT_FALSE(shifts()->openShift());
}
