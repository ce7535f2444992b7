/*
 * Tests LocalStatistics, which sums and ranks the local stock-in (ruku) and sales (chuku) tables
 * through the two query objects it is given. It covers day, month and quarter sums, exact decimal
 * totals, and empty periods giving no value. It also covers five-line rankings with ties kept in
 * recorded order and refunds netted out of both. Other tests check that the ranking and period
 * statements search indexes, and that an older database file gains the ranking index.
 */
#include "StatsFixture.h"

#include "core/UDm.h"
#include "sales/LocalSalePosting.h"
#include "sales/SaleJournal.h"
#include "stats/LocalStatistics.h"

#include <sqlite3.h>

class LocalStats : public StatsFixture {
protected:
    // Built fresh on each call over the fixture's shared query objects. The plan tests read back
    // the SQL those objects last ran.
    LocalStatistics stats() { return LocalStatistics(dm->qry_ruku.get(), dm->qry_chuku.get()); }
    // Flattens ranking rows to "code:quantity" for compact comparison.
    static QStringList codes(const QList<SalesRankRow>& rows)
    {
        QStringList out;
        for (const auto& r : rows)
            out << r.code + ":" + r.quantity;
        return out;
    }
};

TEST_F(LocalStats, PeriodsFollowCalendarDayMonthAndQuarter)
{
    struct Row {
        const char* riqi;
        const char* price;
    };
    // Each row's price tells which periods it belongs to.
    const Row rows[] = {
        { "2026/05/20 00:00:00", "1" }, // today, first second
        { "2026/05/20 23:59:59", "2" }, // today, last second
        { "2026/05/19 23:59:59", "10" }, // yesterday
        { "2026/05/01 00:00:00", "100" }, // this month
        { "2026/04/01 00:00:00", "1000" }, // first day of the quarter
        { "2026/03/31 23:59:59", "10000" }, // previous quarter
        { "2026/07/01 00:00:00", "20000" }, // next quarter
        { "2025/05/20 10:30:00", "30000" }, // same day last year
    };
    for (const Row& r : rows) {
        // Each date gets one sale of quantity 1 and one stock-in of quantity 2 at the same price,
        // so every purchase sum is twice the matching sales sum.
        seed().sale("1", "可乐", r.price, 1, r.riqi);
        addRuku(r.price, 2, r.riqi);
    }
    LocalStatistics s = stats();
    // The prices are powers of ten apart, so a sum names its rows. The month's 113 is 1 + 2 + 10 +
    // 100; the quarter adds the 1000 from its first day; rows from other quarters or last year add
    // nothing.
    EXPECT_EQ(s.sales("d", now()), Amount::fromInt(3));
    EXPECT_EQ(s.sales("m", now()), Amount::fromInt(113));
    EXPECT_EQ(s.sales("q", now()), Amount::fromInt(1113));
    EXPECT_EQ(s.purchases("d", now()), Amount::fromInt(6));
    EXPECT_EQ(s.purchases("m", now()), Amount::fromInt(226));
    EXPECT_EQ(s.purchases("q", now()), Amount::fromInt(2226));
}

TEST_F(LocalStats, SumsAreExactAndEmptyPeriodsHaveNoValue)
{
    seed().sale("1", "a", "0.1", 1, "2026/05/20 09:00:00");
    seed().sale("2", "b", "0.2", 1, "2026/05/20 09:01:00");
    LocalStatistics s = stats();
    // Amounts are decimal, so 0.1 + 0.2 prints as exactly 0.3. A period without rows gives no
    // value rather than zero.
    EXPECT_EQ(s.sales("d", now())->toString(), "0.3");
    EXPECT_FALSE(s.purchases("d", now()).has_value());
    EXPECT_FALSE(s.hasPurchases());
    EXPECT_TRUE(s.hasSales());
    // With the clock moved into the next quarter, the same object reports no quarter sales,
    // because the period follows the time passed in.
    Clock::pin(QDateTime(QDate(2026, 10, 2), QTime(8, 0)));
    EXPECT_FALSE(s.sales("q", Clock::now()).has_value());
}

TEST_F(LocalStats, RankingsTakeAtMostFiveLinesInRecordedOrderForTies)
{
    // Two ties, codes 1 and 3 at 9 and codes 2 and 5 at 1, must keep insertion order in both
    // directions, and the seven lines are cut to five.
    const int quantities[] = { 3, 9, 1, 9, 5, 1, 7 };
    for (int i = 0; i < 7; ++i)
        seed().sale(QString::number(i), QStringLiteral("商品%1").arg(i), "1", quantities[i], "2026/05/20 09:00:00");
    auto codes = [](const QList<SalesRankRow>& rows) {
        QStringList out;
        for (const auto& r : rows)
            out << r.code + ":" + r.quantity;
        return out;
    };
    LocalStatistics s = stats();
    EXPECT_EQ(codes(s.bestSellers()), (QStringList { "1:9", "3:9", "6:7", "4:5", "0:3" }));
    EXPECT_EQ(codes(s.worstSellers()), (QStringList { "2:1", "5:1", "0:3", "4:5", "6:7" }));
    EXPECT_EQ(s.bestSellers().at(0).name, "商品1");
}

namespace {
// Prefixes the statement with "explain query plan" and joins the detail column of each plan row
// with "; ". If the statement fails to prepare, it returns SQLite's message instead, so the
// caller's contains() check fails and the trace shows why.
QString planOf(sqlite3* db, const QString& sql)
{
    sqlite3_stmt* stmt = nullptr;
    const QByteArray plan = "explain query plan " + sql.toUtf8();
    if (sqlite3_prepare_v2(db, plan.constData(), -1, &stmt, nullptr) != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(db));
    QString detail;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        detail += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3))) + "; ";
    sqlite3_finalize(stmt);
    return detail;
}
} // namespace

TEST_F(LocalStats, RankingsReadTheQuantityIndexNotEveryRow)
{
    LocalStatistics s = stats();
    s.bestSellers();
    // The query object keeps the last SQL it ran, so reading it after each call gets that
    // ranking's statement.
    const QString best = planOf(dm->con_main->handle(), dm->qry_chuku->sql());
    s.worstSellers();
    const QString worst = planOf(dm->con_main->handle(), dm->qry_chuku->sql());
    for (const QString& plan : { best, worst }) {
        SCOPED_TRACE(plan.toStdString());
        EXPECT_TRUE(plan.contains("USING INDEX chuku_shuliang"));
    }
}

TEST_F(LocalStats, AnOlderDatabaseFileGetsTheRankingIndex)
{
    // The inner scope closes the first connection after dropping the index and lowering
    // user_version. Reopening the file must bring back both the index and the schema version.
    const QString file = appDir() + "/old.db";
    {
        Database db(file);
        db.exec("drop index chuku_shuliang");
        db.exec("pragma user_version=1");
    }
    Database db(file);
    Query q(&db);
    q.setSql("select name from sqlite_master where type = 'index' and name = 'chuku_shuliang'");
    q.open();
    EXPECT_EQ(q.recordCount(), 1);
    q.setSql("pragma user_version");
    q.open();
    EXPECT_EQ(q.fieldByName("user_version").asInteger(), Database::kSchemaVersion);
}

TEST_F(LocalStats, PeriodSumsUseTheRiqiIndex)
{
    // A statement that applies a function to riqi would read every row; the plan of
    // each statement actually run must search the riqi index.
    seed().sale("1", "a", "1", 1, "2026/05/20 09:00:00");
    addRuku("1", 1, "2026/05/20 09:00:00");
    LocalStatistics s = stats();
    // Only the statements of these last sales and purchases calls are planned below.
    s.sales("q", now());
    s.purchases("q", now());
    for (const QString& sql : { dm->qry_chuku->sql(), dm->qry_ruku->sql() }) {
        const QString detail = planOf(dm->con_main->handle(), sql);
        SCOPED_TRACE(sql.toStdString() + " -> " + detail.toStdString());
        EXPECT_TRUE(detail.contains("USING INDEX") && detail.contains("riqi"));
    }
}

// Returned goods count back out of the period of their refund and out of their line's
// place in the rankings.
TEST_F(LocalStats, RefundsCountOutOfSumsAndRankings)
{
    // Goods 1 and 2 are set up with prices 2 and 5 for the cart, and codes 3 (4 units) and 4 (2
    // units) are sold today.
    seed()
        .goods("1", "可乐", "2")
        .goods("2", "面包", "5")
        .sale("3", "牛奶", "1", 4, "2026/05/20 08:00:00")
        .sale("4", "糖", "1", 2, "2026/05/20 08:00:00")
        .cartLine("1", "可乐", "2", "2", 6)
        .cartLine("2", "面包", "5", "5", 3);
    // The cart sale, 6 × 2 + 3 × 5 = 27, is posted yesterday, so today's sum is only 4 + 2 = 6.
    Clock::pin(QDateTime(QDate(2026, 5, 19), QTime(9, 0)));
    const PostingResult sold = LocalSalePosting(*dm->con_main, *dm->qry_pay, *dm->qry_chuku, *dm->qry_huiyuan)
                                   .post({ QString(), Amount::fromInt(27), Amount::fromInt(27) });
    Clock::pin(now());
    LocalStatistics s = stats();
    EXPECT_EQ(s.sales("d", now()), Amount::fromInt(6));
    EXPECT_EQ(codes(s.bestSellers(2)), (QStringList { "1:6", "3:4" }));
    // Today 5 of the 6 colas of yesterday's sale come back, and one bread.
    ASSERT_EQ(SaleJournal(*dm->con_main).refund(sold.saleNumber, { { 1, 5 }, { 2, 1 } }).outcome,
        RefundResult::Outcome::Done);
    // The refund of 5 × 2 + 1 × 5 = 15 falls on today, giving -9 for the day and 18 for the month.
    // Cola's line drops to 1 unit and bread's to 2.
    EXPECT_EQ(s.sales("d", now()), Amount::fromInt(6 - 15));
    EXPECT_EQ(s.sales("m", now()), Amount::fromInt(27 + 6 - 15));
    // Bread ties with code 4 at 2 units and ranks after it. Only four codes exist, so asking for
    // five lines gives four.
    EXPECT_EQ(codes(s.bestSellers(2)), (QStringList { "3:4", "4:2" }));
    EXPECT_EQ(codes(s.worstSellers(2)), (QStringList { "1:1", "4:2" }));
    EXPECT_EQ(codes(s.worstSellers(5)), (QStringList { "1:1", "4:2", "2:2", "3:4" }));
}
