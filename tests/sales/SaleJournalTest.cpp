/*
 * Tests how local sales are posted, numbered and stored, how the sale journal lists, finds and
 * refunds them, how an older database file gains the sale tables, and how a sale number ends a
 * printed receipt. The fixture seeds two goods and one member. Its `sell` helper then reseeds the
 * same two-line cart, pins the clock and posts through `LocalSalePosting`. The tests then read the
 * results back through `SaleJournal` or plain queries on the same connection. `sell` reads the
 * clock, so tests pin the time through it before any journal call whose stored time matters.
 */
#include "PayFixture.h"

#include "EscPosDecoder.h"
#include "ShopSeed.h"

#include "core/Clock.h"
#include "core/Session.h"
#include "core/UDm.h"
#include "sales/EscPosReceipt.h"
#include "sales/LocalSalePosting.h"
#include "sales/SaleJournal.h"

// Local sales stored under their numbers, the journal, and refunds of their lines.
class SaleJournalTest : public PayFixture {
protected:
    void SetUp() override
    {
        PayFixture::SetUp();
        // Goods 1001 start with stock 10 at 3.5 and goods 1002 with stock 5 at 20. The member
        // starts at 100 points, which is why a 25.5 member sale later reads 125.5.
        seed().goods("1001", "可乐", "3.5", 10).goods("1002", "面包", "20", 5).member("13912345678", "100");
    }

    // Sells 2 x 1001 and 1 x 1002 (member prices 3 and 19.5) at the given time.
    QString sell(const QDateTime& at, const QString& member = QString())
    {
        // Empties the cart table before reseeding it, so each call posts exactly these two lines
        // whatever an earlier call left there.
        dm->con_main->exec(QStringLiteral("delete from pay"));
        seed().cartLine("1001", "可乐", "3.5", "3", 2).cartLine("1002", "面包", "20", "19.5", 1);
        // The pinned time decides both the stored `riqi` and the day part of the sale number, for
        // example 2026-03-07 gives numbers starting 260307.
        Clock::pin(at);
        // The totals are 27 = 2 x 3.5 + 20 at list prices and 25.5 = 2 x 3 + 19.5 at member
        // prices. The journal stores 25.5 for a member sale and 27 for a plain one.
        const PostingResult r
            = LocalSalePosting(*dm->con_main, *dm->qry_pay, *dm->qry_chuku, *dm->qry_huiyuan)
                  .post({ member, Amount::parse(QStringLiteral("27")), Amount::parse(QStringLiteral("25.5")) });
        // EXPECT rather than ASSERT, so a failed posting still returns its (empty) number to the
        // calling test.
        EXPECT_TRUE(r.posted);
        return r.saleNumber;
    }

    // Reads the stock column of the first matching row in `ruku`.
    int stock(const QString& code)
    {
        Query q(dm->con_main.get());
        q.setSql(QStringLiteral("select shuliang from ruku where bianma=?"));
        q.bind(code);
        q.open();
        return q.fieldByName(QStringLiteral("shuliang")).asInteger();
    }

    // The table name is pasted into the SQL text, so only fixed names from the tests go in.
    int count(const QString& table)
    {
        Query q(dm->con_main.get());
        q.setSql(QStringLiteral("select count(*) as n from %1").arg(table));
        q.open();
        return q.fieldByName(QStringLiteral("n")).asInteger();
    }

    SaleJournal journal() { return SaleJournal(*dm->con_main); }

    // All sales fall in March 2026, so their numbers start with 2603 and then the day.
    static QDateTime at(int day, int h, int m = 0) { return QDateTime(QDate(2026, 3, day), QTime(h, m)); }
};

TEST_F(SaleJournalTest, LocalSaleIsStoredUnderADailyNumberAndLowersTheStock)
{
    const QString first = sell(at(7, 9));
    const QString second = sell(at(7, 10), QStringLiteral("13912345678"));
    const QString nextDay = sell(at(8, 8));
    // The counter is per day: the 08 sale starts again at 0001 after two sales on 07.
    EXPECT_EQ(first, QStringLiteral("2603070001"));
    EXPECT_EQ(second, QStringLiteral("2603070002"));
    EXPECT_EQ(nextDay, QStringLiteral("2603080001"));
    // Three sales of 2 and 1: the stored stock is down by what was sold.
    EXPECT_EQ(stock(QStringLiteral("1001")), 10 - 6);
    EXPECT_EQ(stock(QStringLiteral("1002")), 5 - 3);

    const std::optional<StoredSale> s = journal().sale(second);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->riqi, QStringLiteral("2026/03/07 10:00:00"));
    EXPECT_EQ(s->member, QStringLiteral("13912345678"));
    EXPECT_EQ(s->cashier, kLocalUser);
    EXPECT_EQ(s->payment, QStringLiteral("现金"));
    EXPECT_EQ(s->charged, Amount::parse(QStringLiteral("25.5")));
    ASSERT_EQ(s->lines.size(), 2u);
    EXPECT_EQ(s->lines[0].sold.mingcheng, QStringLiteral("可乐"));
    EXPECT_EQ(s->lines[0].sold.shuliang, 2);
    // The line keeps its list price in `shoujia` (20 for 1002) while `charged` holds the member
    // price actually paid (3 for 1001).
    EXPECT_EQ(s->lines[0].charged, Amount::parse(QStringLiteral("3")));
    EXPECT_EQ(s->lines[1].sold.shoujia, Amount::fromInt(20));

    const std::vector<JournalRow> day = journal().day(QDate(2026, 3, 7));
    ASSERT_EQ(day.size(), 2u);
    EXPECT_EQ(day[0].number, second); // newest first
    EXPECT_EQ(day[0].amount, Amount::parse(QStringLiteral("25.5")));
    EXPECT_EQ(day[1].number, first);
    EXPECT_EQ(day[1].amount, Amount::fromInt(27));
    EXPECT_EQ(day[1].status, QStringLiteral("已售"));
    EXPECT_EQ(journal().dayCount(QDate(2026, 3, 7)), 2);
    // With the arguments 1 and 1, the front row is the second row of the newest-first list.
    EXPECT_EQ(journal().day(QDate(2026, 3, 7), 1, 1).front().number, first);
}

TEST_F(SaleJournalTest, FailedSaleLeavesNeitherNumberNorStockChange)
{
    seed().cartLine("1001", "可乐", "3.5", "3", 2);
    LocalSalePosting posting(*dm->con_main, *dm->qry_pay, *dm->qry_chuku, *dm->qry_huiyuan);
    // The hook throws at the first step, so everything the posting wrote must roll back.
    posting.setStepHook([](int) { throw TallyoError(QStringLiteral("power cut")); });
    EXPECT_THROW(posting.post({ QString(), Amount::fromInt(7), Amount::fromInt(6) }), TallyoError);
    EXPECT_EQ(stock(QStringLiteral("1001")), 10);
    // No sale row is left, so the number was not used up either.
    EXPECT_EQ(count(QStringLiteral("sale")), 0);
    EXPECT_EQ(count(QStringLiteral("sale_line")), 0);
}

// Each case returns quantities of lines 1 and 2 after the earlier refunds were made.
TEST_F(SaleJournalTest, RefundLimits)
{
    using O = RefundResult::Outcome;
    // `before` holds earlier refund batches, each of which must succeed. `now` is the refund under
    // test and `amount` is the expected refund value. Each `ReturnLine` is a line number and a
    // quantity.
    struct Case {
        const char* name;
        std::vector<std::vector<ReturnLine>> before;
        std::vector<ReturnLine> now;
        O outcome;
        const char* amount;
    };
    // Amounts use list prices of this plain sale: one 1001 is 3.5, and the rest after a partial
    // refund is 3.5 + 20 = 23.5.
    const Case cases[] = {
        { "whole", {}, { { 1, 2 }, { 2, 1 } }, O::Done, "27" },
        { "partial", {}, { { 1, 1 } }, O::Done, "3.5" },
        { "rest after partial", { { { 1, 1 } } }, { { 1, 1 }, { 2, 1 } }, O::Done, "23.5" },
        { "twice the whole", { { { 1, 2 }, { 2, 1 } } }, { { 1, 1 } }, O::TooMany, "0" },
        { "more than sold", {}, { { 1, 3 } }, O::TooMany, "0" },
        { "more than left", { { { 1, 1 } } }, { { 1, 2 } }, O::TooMany, "0" },
        { "negative", {}, { { 1, -1 } }, O::TooMany, "0" },
        { "no such line", {}, { { 3, 1 } }, O::TooMany, "0" },
        { "nothing", {}, { { 1, 0 } }, O::NothingToReturn, "0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case posts a fresh sale under the next daily number, so no case sees another case's
        // refunds.
        const QString number = sell(at(7, 9));
        for (const auto& earlier : c.before)
            ASSERT_EQ(journal().refund(number, earlier).outcome, O::Done);
        const int refundsBefore = count(QStringLiteral("refund_line"));
        const int stockBefore = stock(QStringLiteral("1001"));
        const RefundResult r = journal().refund(number, c.now);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.amount, Amount::parse(QString::fromLatin1(c.amount)));
        // A refused batch is all or nothing, which the row count and the stock check confirm.
        if (c.outcome != O::Done) {
            // Nothing of a refused refund is written, not even its good lines.
            EXPECT_EQ(count(QStringLiteral("refund_line")), refundsBefore);
            EXPECT_EQ(stock(QStringLiteral("1001")), stockBefore);
        }
    }
    // A number that names no sale is told apart from a refused quantity.
    EXPECT_EQ(journal().refund(QStringLiteral("999"), { { 1, 1 } }).outcome, O::UnknownSale);
}

TEST_F(SaleJournalTest, RefundPutsStockAndPointsBackNeverBelowZero)
{
    const QString number = sell(at(7, 9), QStringLiteral("13912345678"));
    // 100 points plus the 25.5 charged; 2 of the 10 in stock were sold.
    EXPECT_EQ(memberPoints(QStringLiteral("13912345678")), QStringLiteral("125.5"));
    EXPECT_EQ(stock(QStringLiteral("1001")), 8);
    Clock::pin(at(7, 11));
    RefundResult r = journal().refund(number, { { 1, 1 } });
    ASSERT_EQ(r.outcome, RefundResult::Outcome::Done);
    // Refund numbers take an R before the same date-and-counter form, with their own counter.
    EXPECT_EQ(r.number, QStringLiteral("R2603070001"));
    // The refund of a member sale returns what was paid, 3, not the list price 3.5, and takes the
    // same 3 points back: 125.5 - 3 = 122.5.
    EXPECT_EQ(r.amount, Amount::fromInt(3)); // the member price paid
    EXPECT_EQ(r.pointsBack, Amount::fromInt(3));
    EXPECT_EQ(r.pointsKept, Amount());
    EXPECT_EQ(memberPoints(QStringLiteral("13912345678")), QStringLiteral("122.5"));
    EXPECT_EQ(stock(QStringLiteral("1001")), 9);

    // The member spent points since: what is left is taken, the rest noted.
    dm->con_main->exec(QStringLiteral("update huiyuan set jifenzhi = 50000"));
    r = journal().refund(number, { { 2, 1 } });
    ASSERT_EQ(r.outcome, RefundResult::Outcome::Done);
    EXPECT_EQ(r.number, QStringLiteral("R2603070002"));
    EXPECT_EQ(r.pointsBack, Amount::fromInt(5));
    EXPECT_EQ(r.pointsKept, Amount::parse(QStringLiteral("14.5")));
    EXPECT_EQ(memberPoints(QStringLiteral("13912345678")), QStringLiteral("0"));
    EXPECT_EQ(stock(QStringLiteral("1002")), 5);

    // The journal shows the refunds as rows of their own, linked to the sale.
    const std::vector<JournalRow> day = journal().day(QDate(2026, 3, 7));
    ASSERT_EQ(day.size(), 3u);
    EXPECT_EQ(day[0].kind, JournalRow::Kind::Refund);
    EXPECT_EQ(day[0].saleNumber, number);
    EXPECT_EQ(day[0].amount, Amount::parse(QStringLiteral("19.5")));
    EXPECT_EQ(day[2].number, number);
    EXPECT_EQ(day[2].status, QStringLiteral("部分退货"));
    ASSERT_TRUE(journal().sale(number));
    EXPECT_EQ(journal().sale(number)->lines[0].refunded, 1);
    // Returnable is what was sold minus what was refunded: 2 - 1 = 1.
    EXPECT_EQ(journal().sale(number)->lines[0].returnable(), 1);
}

TEST_F(SaleJournalTest, SaleIsFoundByNumberMemberOrAmount)
{
    const QString plain = sell(at(7, 9));
    const QString member = sell(at(7, 10), QStringLiteral("13912345678"));
    struct Case {
        QString text;
        QStringList numbers;
    };
    // Search trims spaces and matches the number, the member phone, or the charged amount. "27"
    // finds only the plain sale because the member sale was charged 25.5. "25.50" still matches
    // 25.5, and an unknown phone or text finds nothing.
    const Case cases[] = {
        { plain, { plain } },
        { QStringLiteral(" ") + member, { member } },
        { QStringLiteral("13912345678"), { member } },
        { QStringLiteral("27"), { plain } },
        { QStringLiteral("25.50"), { member } },
        { QStringLiteral("13900000000"), {} },
        { QStringLiteral("abc"), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QStringList found;
        for (const JournalRow& r : journal().find(c.text))
            found << r.number;
        EXPECT_EQ(found, c.numbers);
    }
}

TEST_F(SaleJournalTest, OlderFileGainsTheSaleTablesAndKeepsItsRows)
{
    seed().sale("1001", "可乐", "3.5", 2, "2026/03/01 09:00:00");
    const QString file = dm->con_main->file();
    // Releases the fixture's connection before the file is reopened directly.
    dm.reset();
    {
        Database old(file);
        // Dropping the four sale tables and setting version 4 makes the file look older. Opening
        // it again must recreate the tables empty and raise the version while keeping the `chuku`
        // row.
        for (const char* t : { "sale", "sale_line", "refund", "refund_line" })
            old.exec(QStringLiteral("drop table %1").arg(QLatin1String(t)));
        old.exec(QStringLiteral("pragma user_version=4"));
    }
    Database upgraded(file);
    Query q(&upgraded);
    q.setSql(QStringLiteral("select count(*) as n from chuku"));
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("n")).asInteger(), 1);
    q.setSql(QStringLiteral("select count(*) as n from sale"));
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("n")).asInteger(), 0);
    q.setSql(QStringLiteral("pragma user_version"));
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("user_version")).asInteger(), Database::kSchemaVersion);
}

TEST(SaleNumberReceipt, NumberEndsTheReceiptAsTextAndCode128)
{
    ReceiptData data;
    data.localMode = true;
    data.printedAt = QDateTime(QDate(2026, 3, 7), QTime(9, 0));
    data.lines
        = { { "1001", "可乐", Amount::fromInt(3), Amount::fromInt(3), 1, Amount::fromInt(3), Amount::fromInt(3) } };
    data.saleNumber = QStringLiteral("2603070001");
    // Both paper widths must end the receipt the same way.
    for (const int paper : { 58, 80 }) {
        SCOPED_TRACE(paper);
        const std::vector<ReceiptLine> lines = EscPosReceipt::lines(data, paper);
        ASSERT_GE(lines.size(), 2u);
        // The number is printed as text on the second-to-last line and as a barcode on the last.
        EXPECT_EQ(lines[lines.size() - 2].text, QStringLiteral("单号:2603070001"));
        EXPECT_EQ(lines.back().barcode, QStringLiteral("2603070001"));
        const int dots = EscPosReceipt::dotsPerLine(paper);
        // With no logo image passed, the only picture in the byte stream is the barcode, and any
        // byte the decoder cannot place shows up in `unknown`.
        const EscPosDecoded d = decodeEscPos(EscPosReceipt::encode(lines, QImage(), dots));
        EXPECT_TRUE(d.unknown.isEmpty());
        ASSERT_EQ(d.images.size(), 1);
        EXPECT_EQ(d.images[0].width(), dots);
        EXPECT_EQ(d.images[0].height(), EscPosReceipt::kBarcodeDots);
        EXPECT_EQ(d.lines.last(), QStringLiteral("单号:2603070001"));
        // The bars printed are the number's symbol: another number has other bars.
        QString printed, own, other;
        const QImage ownImage = EscPosReceipt::barcodeImage(QStringLiteral("2603070001"), dots);
        const QImage otherImage = EscPosReceipt::barcodeImage(QStringLiteral("2603070002"), dots);
        // Row 10 of each image becomes a string of bars, dark pixels in the references and pixel
        // index 1 in the printed one.
        for (int x = 0; x < dots; ++x) {
            printed += d.images[0].pixelIndex(x, 10) == 1 ? QLatin1Char('|') : QLatin1Char(' ');
            own += qGray(ownImage.pixel(x, 10)) < 128 ? QLatin1Char('|') : QLatin1Char(' ');
            other += qGray(otherImage.pixel(x, 10)) < 128 ? QLatin1Char('|') : QLatin1Char(' ');
        }
        // More than 20 bars keeps two blank rows from passing as equal.
        EXPECT_GT(printed.count(QLatin1Char('|')), 20);
        EXPECT_EQ(printed, own);
        EXPECT_NE(printed, other);
    }
    // With no sale number the receipt ends without a barcode.
    data.saleNumber.clear();
    EXPECT_TRUE(EscPosReceipt::lines(data, 58).back().barcode.isEmpty());
}
