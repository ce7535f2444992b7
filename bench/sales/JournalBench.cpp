// Measures the local sales journal: the first page of a day with 5,000 sales out of
// 1,000,000 (200 days of 5,000), finding a sale by its number, and a refund of one line
// from confirmation to the refund slip built for the printer.
#include "../support/Timing.h"
#include "ShopSeed.h"
#include "core/Clock.h"
#include "core/Database.h"
#include "sales/EscPosReceipt.h"
#include "sales/SaleJournal.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    Timing::init(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // At full size this is 5,000 sales a day over 200 days, or 1,000,000 sales; the smaller size
    // is 50 × 4 = 200.
    const int perDay = Timing::size(5000, 50);
    const int days = Timing::size(200, 4);
    const int kRuns = Timing::runs(30);
    QTemporaryDir dir;
    Database db(dir.filePath(QStringLiteral("sql.mdb")));
    {
        // All seeding happens in one transaction, committed once, instead of one commit per sale.
        Transaction tx(db);
        ShopSeed seed(db);
        seed.goods("6901234567892", "可乐", "3.5", 1000000);
        for (int d = 0; d < days; ++d) {
            const QDate day = QDate(2026, 1, 1).addDays(d);
            const QString prefix = day.toString(QStringLiteral("yyMMdd"));
            const QString date = day.toString(QStringLiteral("yyyy/MM/dd "));
            for (int i = 1; i <= perDay; ++i) {
                // Sale i is at 08:00 plus 8 s per sale, so i = 5000 falls at 19:06:40. Numbers are
                // yyMMdd plus a four-digit index, for example 2601010007. Every fourth sale has a
                // phone number, for example i = 4 gives 13900000004.
                const QTime t = QTime(8, 0).addSecs(i * 8);
                seed.storedSale(prefix + QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')),
                    date + t.toString(QStringLiteral("HH:mm:ss")), QStringLiteral("6901234567892"),
                    QStringLiteral("可乐"), Amount::fromInt(1 + i % 50), 1 + i % 3,
                    i % 4 ? QString() : QStringLiteral("139%1").arg(i % 10000, 8, 10, QLatin1Char('0')));
            }
        }
        tx.commit();
    }
    // Gathers table statistics so the timed queries run with planned indexes.
    db.exec(QStringLiteral("analyze"));
    const QDate day = QDate(2026, 1, 1).addDays(days / 2);
    const QString prefix = day.toString(QStringLiteral("yyMMdd"));
    SaleJournal journal(db);
    const auto open = Timing::each(kRuns, [&](int) {
        const int count = journal.dayCount(day);
        const auto rows = journal.day(day);
        // Any wrong count or page size aborts the run, so bad results are never reported as
        // timings.
        if (count != perDay || rows.size() != static_cast<std::size_t>(std::min(perDay, SaleJournal::kPageSize)))
            std::abort();
    });
    const auto find = Timing::each(kRuns, [&](int run) {
        // The number is 1 + (run × 37 mod perDay): run 0 finds 0001 and run 1 finds 0038. Every
        // number stays within the day's sales.
        const QString number = prefix + QStringLiteral("%1").arg(1 + run * 37 % perDay, 4, 10, QLatin1Char('0'));
        if (journal.find(number).size() != 1 || !journal.sale(number))
            std::abort();
    });
    // Refunds happen at 20:00 on the measured day, after every seeded sale of that day.
    Clock::pin(QDateTime(day, QTime(20, 0)));
    const auto refund = Timing::each(kRuns, [&](int run) {
        // Each run refunds a different sale (0001, 0002, …), so no sale is refunded twice while
        // kRuns stays at or below perDay.
        const QString number = prefix + QStringLiteral("%1").arg(1 + run, 4, 10, QLatin1Char('0'));
        const RefundResult r = journal.refund(number, { { 1, 1 } });
        if (r.outcome != RefundResult::Outcome::Done)
            std::abort();
        // The slip is built and encoded for an 80 mm printer with no picture. Its bytes are
        // discarded; only the time counts.
        EscPosReceipt::encode(
            ReceiptBuilder(EscPosReceipt::measure(), EscPosReceipt::cellsPerLine(80)).buildRefund(refundReceipt(r)),
            QImage(), EscPosReceipt::dotsPerLine(80));
    });
    std::printf("journal of a day with %d sales out of %d:\n", perDay, perDay * days);
    Timing::print("  first page and count of the day", open);
    Timing::print("  sale found by its number, with its lines", find);
    Timing::print("refund of one line, confirmed to the slip's printer bytes", refund);
    return 0;
}
