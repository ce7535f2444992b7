/*
 * Tests the till's shift records: a formula check on a table of movement cases, then LocalShifts
 * against a real local database. Each Movements case is given straight to expectedCash and is also
 * recorded through seed() and LocalShifts, so the hand-built figures and the figures counted from
 * the database must agree. The fixture pins the clock to a fixed morning so that the seeded sale
 * times fall inside the shift. The later tests check that a closed shift refuses any change, even
 * one made straight in the database. They also check that a sale or refund with no open shift
 * opens one with the cash left, that shifts belong to one till, that an older database is
 * upgraded, and the texts of the shift messages.
 */
#include "TestEnv.h"

#include "core/Clock.h"
#include "core/Database.h"
#include "core/Session.h"
#include "sales/LocalSalePosting.h"
#include "sales/SaleJournal.h"
#include "shift/LocalShifts.h"
#include "shift/ShiftMessages.h"
#include "shift/TillId.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// Parses a UTF-8 decimal text into an Amount, so that the cases can be written as plain literals.
Amount money(const char* text)
{
    return Amount::parse(QString::fromUtf8(text));
}

// One shift's movements: what the drawer saw and what it did not (WeChat).
struct Movements {
    // Passed to SCOPED_TRACE so that a failing assertion names its case.
    const char* name;
    // The cash put in the drawer when the shift opened.
    const char* openingFloat;
    // One entry per movement: the sums go into the figures, and the sizes of the sale and refund
    // lists give the counts of sales and refunds.
    std::vector<const char*> cashSales, wechatSales, cashRefunds, wechatRefunds, cashIn, cashOut;
    // The number of no-sale drawer openings; it is counted in noSale and never changes the cash.
    int drawerOpenings;
    // Float plus cash sales minus cash refunds plus cash in minus cash out. For "everything" that
    // is 100 + 30.2 − 5.1 + 50 − 1.5 = 173.6, and the 15 of WeChat sales and the 15 of WeChat
    // refunds are left out.
    const char* expected;
};

// "cash in and out" gives 0 + 40 + 100 − 60 − 30.5 = 49.5, and "more out than in" gives 10 − 25 −
// 5 = −20, so the expected cash may go below zero.
const Movements kCases[] = {
    { "float alone", "200", {}, {}, {}, {}, {}, {}, 0, "200" },
    { "cash sales add", "100", { "12.5", "7.25" }, {}, {}, {}, {}, {}, 0, "119.75" },
    { "WeChat is never cash", "100", { "10" }, { "88.8", "1" }, {}, { "20" }, {}, {}, 0, "110" },
    { "cash refunds leave the drawer", "50", { "30" }, {}, { "12.5" }, {}, {}, {}, 0, "67.5" },
    { "cash in and out", "0", { "40" }, {}, {}, {}, { "100" }, { "60", "30.5" }, 0, "49.5" },
    { "drawer openings move no money", "80", {}, {}, {}, {}, {}, {}, 3, "80" },
    { "everything", "100", { "10", "20.2" }, { "15" }, { "5.1" }, { "15" }, { "50" }, { "1.5" }, 2, "173.6" },
    { "more out than in", "10", {}, {}, { "25" }, {}, {}, { "5" }, 0, "-20" },
};

// Starts from a default Amount. An empty list gives that default, and "float alone" (200 with
// every list empty) relies on it adding nothing.
Amount sum(const std::vector<const char*>& amounts)
{
    Amount total;
    for (const char* a : amounts)
        total += money(a);
    return total;
}
} // namespace

// Builds ShiftFigures by hand for each case and checks expectedCash alone, with no database.
// Comparing the toString forms makes a failure print readable amounts.
TEST(ExpectedCash, IsFloatPlusCashSalesMinusCashRefundsPlusInMinusOut)
{
    for (const Movements& c : kCases) {
        SCOPED_TRACE(c.name);
        ShiftFigures f;
        f.openingFloat = money(c.openingFloat);
        f.cashSales = sum(c.cashSales);
        f.wechatSales = sum(c.wechatSales);
        f.cashRefunds = sum(c.cashRefunds);
        f.wechatRefunds = sum(c.wechatRefunds);
        f.cashIn = sum(c.cashIn);
        f.cashOut = sum(c.cashOut);
        // The cases with 3 and 2 drawer openings expect the same cash as without them.
        f.noSale = c.drawerOpenings;
        EXPECT_EQ(expectedCash(f).toString(), money(c.expected).toString());
    }
}

// Runs on a local session with the clock pinned, so that shift open and close times are known.
// TearDown unpins the clock before the base teardown.
class ShiftRecords : public TestEnv {
protected:
    void SetUp() override
    {
        TestEnv::SetUp();
        localSession();
        Clock::pin(QDateTime(QDate(2026, 5, 20), QTime(9, 0)));
    }
    void TearDown() override
    {
        Clock::unpin();
        TestEnv::TearDown();
    }
    // Builds a new LocalShifts for this till on every call. The tests call it again and again and
    // rely on each instance seeing the same records in the database.
    LocalShifts shifts() { return LocalShifts::ofThisTill(*dm->con_main); }
    // Runs the query and returns the first field of the first row; it is used for count(*) checks.
    qint64 count(const QString& sql)
    {
        Query q(dm->con_main.get());
        q.setSql(sql);
        q.open();
        return q.fieldAt(0, 0).asInt64();
    }
};

// Each case opens its own shift in the same database. The shift number inside the sale and refund
// numbers keeps them apart from case to case.
TEST_F(ShiftRecords, FiguresAndCloseAreCountedFromWhatWasRecorded)
{
    for (const Movements& c : kCases) {
        SCOPED_TRACE(c.name);
        LocalShifts s = shifts();
        const Shift opened = s.open(money(c.openingFloat));
        int n = 0;
        // Yields S<shift>-1, S<shift>-2 and so on, one number for each seeded sale or refund of
        // this case.
        auto number = [&n, &opened] { return QStringLiteral("S%1-%2").arg(opened.number).arg(++n); };
        for (const char* a : c.cashSales)
            seed().shiftSale(opened.number, number(), "2026/05/20 09:10:00", a);
        for (const char* a : c.wechatSales)
            seed().shiftSale(opened.number, number(), "2026/05/20 09:11:00", a, QStringLiteral("微信"));
        for (const char* a : c.cashRefunds)
            seed().shiftRefund(opened.number, number(), "S0", "2026/05/20 09:12:00", a);
        for (const char* a : c.wechatRefunds)
            seed().shiftRefund(opened.number, number(), "S0", "2026/05/20 09:13:00", a, QStringLiteral("微信"));
        // Cash moves go through LocalShifts itself rather than seed(). The first argument chooses
        // in (true) or out (false).
        for (const char* a : c.cashIn)
            s.moveCash(true, money(a), QStringLiteral("补充零钱"));
        for (const char* a : c.cashOut)
            s.moveCash(false, money(a), QStringLiteral("存入银行"));
        for (int i = 0; i < c.drawerOpenings; ++i)
            s.drawerOpened();

        // The open shift is read back with its figures counted from the rows recorded above.
        const std::optional<Shift> report = s.openShift();
        ASSERT_TRUE(report);
        EXPECT_EQ(report->number, opened.number);
        const ShiftFigures& f = report->figures;
        EXPECT_EQ(f.cashSales, sum(c.cashSales));
        EXPECT_EQ(f.wechatSales, sum(c.wechatSales));
        EXPECT_EQ(f.cashRefunds, sum(c.cashRefunds));
        EXPECT_EQ(f.wechatRefunds, sum(c.wechatRefunds));
        EXPECT_EQ(f.cashIn, sum(c.cashIn));
        EXPECT_EQ(f.cashOut, sum(c.cashOut));
        // Sales and refunds are each counted across cash and WeChat together.
        EXPECT_EQ(f.sales, int(c.cashSales.size() + c.wechatSales.size()));
        EXPECT_EQ(f.refunds, int(c.cashRefunds.size() + c.wechatRefunds.size()));
        EXPECT_EQ(f.noSale, c.drawerOpenings);
        EXPECT_EQ(report->expected(), money(c.expected));

        // Counted 1.50 short; the close stores what the report showed.
        const ShiftCount count { money(c.expected) - money("1.5"), money("100"), QStringLiteral("少一块五") };
        const ShiftClosed closed = s.close(opened.number, count);
        ASSERT_EQ(closed.outcome, ShiftClosed::Outcome::Done);
        EXPECT_TRUE(closed.shift.isClosed());
        // The closed record keeps the same figures that the open report showed.
        EXPECT_EQ(closed.shift.figures, f);
        EXPECT_EQ(closed.shift.variance, money("-1.5"));
        EXPECT_EQ(closed.shift.note, QStringLiteral("少一块五"));
        // The cash left by this close. The next case still passes its own float to open, so this
        // 100 does not carry over.
        EXPECT_EQ(s.lastLeftCash(), money("100"));
    }
}

// Float 50, a sale of 20 and 10 taken out give an expected 60. Counting 60 and leaving 30 closes
// the shift with no variance.
TEST_F(ShiftRecords, AClosedShiftCannotBeChanged)
{
    LocalShifts s = shifts();
    const Shift opened = s.open(money("50"));
    seed().shiftSale(opened.number, "S1", "2026/05/20 09:10:00", "20");
    s.moveCash(false, money("10"), QStringLiteral("支付供应商"));
    ASSERT_EQ(s.close(opened.number, { money("60"), money("30"), {} }).outcome, ShiftClosed::Outcome::Done);
    const Shift before = *s.shift(opened.number);

    // Through the till: a second close is refused and changes nothing.
    EXPECT_EQ(s.close(opened.number, { money("1"), money("1"), QStringLiteral("again") }).outcome,
        ShiftClosed::Outcome::NotOpen);
    // In the database itself: every change of the record or of what it counted.
    const QString n = QString::number(opened.number);
    // Each statement changes the closed shift's row or a cash move, sale or refund tied to its
    // number. Every one must be refused by the database with DatabaseError.
    const QString changes[] = {
        QStringLiteral("update shift set counted = 1 where number = ") + n,
        QStringLiteral("update shift set closed = null where number = ") + n,
        QStringLiteral("delete from shift where number = ") + n,
        QStringLiteral("update cash_move set amount = 1 where shift = ") + n,
        QStringLiteral("delete from cash_move where shift = ") + n,
        QStringLiteral("insert into cash_move (shift, riqi, account, kind, amount, reason)"
                       " values (%1, '2026/05/20 10:00:00', 'x', 'in', 5, '')")
            .arg(n),
        QStringLiteral("update sale set charged = 1 where shift = ") + n,
        QStringLiteral("delete from sale where shift = ") + n,
        QStringLiteral("insert into refund (number, sale_number, riqi, cashier, amount, points_back, points_kept,"
                       " payment, shift) values ('R1', 'S1', '2026/05/20 10:00:00', 'x', 5, 0, 0, '现金', %1)")
            .arg(n),
    };
    for (const QString& sql : changes) {
        SCOPED_TRACE(sql.toStdString());
        EXPECT_THROW(dm->con_main->exec(sql), DatabaseError);
    }
    const Shift after = *s.shift(opened.number);
    EXPECT_EQ(after.figures, before.figures);
    EXPECT_EQ(after.counted, before.counted);
    EXPECT_EQ(after.closed, before.closed);
    // Only the single cash-out of 10 is still there after all the refused deletes and inserts.
    EXPECT_EQ(count(QStringLiteral("select count(*) from cash_move where shift = ") + n), 1);

    // What comes after the close belongs to the next shift, opened with the cash left.
    s.moveCash(true, money("5"), QString());
    const std::optional<Shift> next = s.openShift();
    ASSERT_TRUE(next);
    EXPECT_GT(next->number, opened.number);
    EXPECT_EQ(next->figures.openingFloat, money("30"));
    EXPECT_EQ(next->figures.cashIn, money("5"));
}

// The first shift closes leaving 88.5, so the sale below finds no open shift.
TEST_F(ShiftRecords, ASaleOrRefundWithNoOpenShiftOpensOneWithTheCashLeft)
{
    LocalShifts s = shifts();
    const Shift first = s.open(money("0"));
    ASSERT_EQ(s.close(first.number, { money("0"), money("88.5"), {} }).outcome, ShiftClosed::Outcome::Done);
    ASSERT_FALSE(s.openShift());

    // Goods priced at 3.5 with stock 10 and a cart line of 2 make a sale of 7.
    seed().goods("1001", "可乐", "3.5", 10).cartLine("1001", "可乐", "3.5", "3.5", 2);
    const PostingResult posted = LocalSalePosting(*dm->con_main, *dm->qry_pay, *dm->qry_chuku, *dm->qry_huiyuan)
                                     .post({ {}, money("7"), money("7") });
    ASSERT_TRUE(posted.posted);
    // Posting the sale opened a new shift for the local user, with the 88.5 left as its float.
    const std::optional<Shift> open = s.openShift();
    ASSERT_TRUE(open);
    EXPECT_NE(open->number, first.number);
    EXPECT_EQ(open->figures.openingFloat, money("88.5"));
    EXPECT_EQ(open->figures.cashSales, money("7"));
    EXPECT_EQ(open->figures.sales, 1);
    EXPECT_EQ(open->account, kLocalUser);

    // A refund joins the open shift; after its close, the next refund opens another.
    SaleJournal journal(*dm->con_main);
    // The refund is 3.5, one unit's price. Expected cash becomes 88.5 + 7 − 3.5 = 92.
    ASSERT_EQ(journal.refund(posted.saleNumber, { { 1, 1 } }).outcome, RefundResult::Outcome::Done);
    EXPECT_EQ(s.openShift()->figures.cashRefunds, money("3.5"));
    EXPECT_EQ(s.openShift()->expected(), money("92"));
    // This closes leaving 40. The second refund then finds no open shift and opens a third shift
    // with a float of 40, a cash refund of 3.5 and no sales, because the sale belongs to an
    // earlier shift.
    ASSERT_EQ(s.close(open->number, { money("92"), money("40"), {} }).outcome, ShiftClosed::Outcome::Done);
    ASSERT_EQ(journal.refund(posted.saleNumber, { { 1, 1 } }).outcome, RefundResult::Outcome::Done);
    const std::optional<Shift> third = s.openShift();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->figures.openingFloat, money("40"));
    EXPECT_EQ(third->figures.cashRefunds, money("3.5"));
    EXPECT_EQ(third->figures.sales, 0);
}

// The till id is stable for one database file and is kept in a till-id file beside it. A database
// in another folder gets a different id.
TEST_F(ShiftRecords, TheTillIdStaysBesideItsDatabase)
{
    const QString file = dm->con_main->file();
    const QString id = TillId::forDatabase(file);
    EXPECT_FALSE(id.isEmpty());
    EXPECT_EQ(TillId::forDatabase(file), id);
    EXPECT_TRUE(QFile::exists(QFileInfo(file).dir().filePath(QStringLiteral("till-id"))));
    QTemporaryDir other;
    EXPECT_NE(TillId::forDatabase(other.filePath(QStringLiteral("sql.mdb"))), id);
    // Shifts of another till in the same file are not this till's.
    LocalShifts mine = shifts();
    // A second LocalShifts on the same file under another till id. Each object sees only its own
    // open shift, and the two shift numbers differ.
    LocalShifts theirs(*dm->con_main, QStringLiteral("another-till"), kLocalUser);
    const Shift a = mine.open(money("10"));
    const Shift b = theirs.open(money("20"));
    EXPECT_NE(a.number, b.number);
    EXPECT_EQ(mine.openShift()->number, a.number);
    EXPECT_EQ(theirs.openShift()->number, b.number);
}

// Takes the database back to version 5 by dropping the shift tables, indexes, triggers and
// columns, with one stored sale kept. It then checks that reopening the file brings the schema up
// to kSchemaVersion with that sale kept.
TEST_F(ShiftRecords, AVersionFiveDatabaseIsUpgradedInPlaceWithItsSales)
{
    const QString file = dm->con_main->file();
    seed().storedSale("2605200001", "2026/05/20 08:00:00", "1001", "可乐", "3.5", 2);
    // Back to version 5: no shift tables, no shift columns.
    Database& db = *dm->con_main;
    for (const char* sql : { "drop table shift", "drop table cash_move", "drop index sale_shift",
             "drop index refund_shift", "drop trigger sale_closed_insert", "drop trigger sale_closed_update",
             "drop trigger sale_closed_delete", "drop trigger refund_closed_insert",
             "drop trigger refund_closed_update", "drop trigger refund_closed_delete",
             "alter table sale drop column shift", "alter table refund drop column shift", "pragma user_version=5" })
        db.exec(QString::fromLatin1(sql));
    // Drops the test's connections before the file is opened again on its own.
    dm.reset();
    Database reopened(file);
    Query q(&reopened);
    q.setSql(QStringLiteral("select count(*) from sale where shift is null"));
    q.open();
    // The old sale survives the upgrade and gets a null shift.
    EXPECT_EQ(q.fieldAt(0, 0).asInteger(), 1);
    q.setSql(QStringLiteral("pragma user_version"));
    q.open();
    EXPECT_EQ(q.fieldAt(0, 0).asInteger(), Database::kSchemaVersion);
    LocalShifts s(reopened, QStringLiteral("till"), kLocalUser);
    EXPECT_EQ(s.open(money("5")).figures.openingFloat, money("5"));
}

// Each operation and outcome pair maps to a message kind, a caption and a text, with the args
// filled in order: for example Close/Done with "3" and "-1.5" names shift 3 and a variance of
// -1.5. Open/StillOpen gives no message at all.
TEST(ShiftMessages, Texts)
{
    struct Case {
        ShiftOperation op;
        ShiftOutcome outcome;
        QStringList args;
        UserMessage expected;
    };
    const Case cases[] = {
        { ShiftOperation::Close, ShiftOutcome::Done, { "3", "-1.5" },
            { UserMessage::Kind::Information, "交班结算", "第3班已交班,差额-1.5元" } },
        { ShiftOperation::Close, ShiftOutcome::NotOpen, {},
            { UserMessage::Kind::Warning, "交班结算", "该班次已交班结算,不能更改" } },
        { ShiftOperation::CashMove, ShiftOutcome::BadAmount, {},
            { UserMessage::Kind::Warning, "警告", "请输入正确的金额(不小于0)" } },
        { ShiftOperation::CashMove, ShiftOutcome::Done, { "取出", "60" },
            UserMessage::tip("存取款", "已记录:取出60元") },
        { ShiftOperation::Drawer, ShiftOutcome::Done, {}, UserMessage::tip("开钱箱", "已记录一次无销售开钱箱") },
        { ShiftOperation::Open, ShiftOutcome::Done, { "100" }, UserMessage::tip("开班", "已开班,备用金100元") },
        { ShiftOperation::Drawer, ShiftOutcome::Unavailable, {}, UserMessage::tip("提示", "此功能更新中") },
        { ShiftOperation::ClockOut, ShiftOutcome::StillOpen, {},
            UserMessage::tip("交班结算", "本班次尚未交班结算,请先在\"交班结算\"清点钱箱") },
        { ShiftOperation::Open, ShiftOutcome::StillOpen, {}, UserMessage::none() },
        { ShiftOperation::Close, ShiftOutcome::Waiting, { "2" },
            { UserMessage::Kind::Warning, "交班结算",
                "还有2笔销售、退货或存取款未上传到服务器,全部上传后才能交班,请稍后再试" } },
        { ShiftOperation::Close, ShiftOutcome::NoAnswer, {},
            { UserMessage::Kind::Warning, "交班结算",
                "无法连接服务器,交班未确认;请稍后再点\"确认交班\"(同一次交班不会重复记录)" } },
        { ShiftOperation::CashMove, ShiftOutcome::Kept, { "取出", "30" },
            UserMessage::tip("存取款", "已保存在本机:取出30元,服务器恢复连接后自动上传") },
        { ShiftOperation::Close, ShiftOutcome::Refused, { "留存现金不能多于实点现金" },
            { UserMessage::Kind::Warning, "提示", "服务器拒绝了操作:留存现金不能多于实点现金" } },
        { ShiftOperation::Overview, ShiftOutcome::NotAllowed, {},
            UserMessage::tip("权限不足", "您的权限无法进行数据分析") },
    };
    // The expected text is streamed so that a failing entry can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(shiftMessage(c.op, c.outcome, c.args), c.expected) << c.expected.text.toStdString();
}
