// Measures the owner's overview "经营概览" (TFormOverview) on a long local sales history:
// 10,000,000 sold lines in sales of four lines over two years (a third paid by WeChat),
// 300 refunds in the last weeks and a closed shift a day. One run is the window made,
// its three queries and both charts drawn into a picture (what the owner waits for
// after the button). Offscreen, local mode, clock pinned.
//
//   bench_stats_overview [lines] [repetitions]   (default 10000000 and 7)
//   bench_stats_overview --tiny                  (once, on 20,000 lines)
#include "../support/Timing.h"
#include "ShopSeed.h"
#include "core/Clock.h"
#include "core/Database.h"
#include "core/Paths.h"
#include "core/Session.h"
#include "core/TipSink.h"
#include "core/UDm.h"
#include "gui/MessageBox.h"
#include "gui/ReportList.h"
#include "gui/TallyoApplication.h"
#include "sales/SaleJournal.h"
#include "shift/LocalShifts.h"
#include "stats/LocalOverview.h"
#include "stats/UnitOverview.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {
class NoTips : public TipSink {
public:
    void showTip(const QString&, const QString&) override { }
};

QDateTime benchNow()
{
    return QDateTime(QDate(2026, 5, 20), QTime(18, 0));
}
} // namespace

int main(int argc, char** argv)
{
    Timing::init(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TallyoApplication app(argc, argv);
    MessageBox::setAnsweringMode(true);
    const qint64 lines = Timing::tiny() ? 20000 : (argc > 1 ? std::atoll(argv[1]) : 10000000LL);
    const int reps = Timing::runs(argc > 2 ? std::max(1, std::atoi(argv[2])) : 7);

    QTemporaryDir dir;
    Paths::setAppDirOverride(dir.path());
    session().user = kLocalUser;
    session().role = QStringLiteral("boss");
    NoTips tips;
    TDM dm(&tips);
    DM = &dm;
    dm.DataModuleCreate();
    Database& db = *dm.con_main;

    QElapsedTimer fillTime;
    fillTime.start();
    {
        Transaction tx(db);
        ShopSeed(db).salesHistory(lines, 4, benchNow().addDays(-730), benchNow());
        tx.commit();
    }
    // Refunds of one line each in the last three weeks, and a closed shift a day.
    LocalShifts shifts = LocalShifts::ofThisTill(db);
    SaleJournal journal(db);
    const int refunds = Timing::tiny() ? 20 : 300;
    const qint64 sales = lines / 4;
    for (int i = 0; i < refunds; ++i) {
        Clock::pin(benchNow().addDays(-21 + i * 21 / refunds));
        const QString number = QStringLiteral("H%1").arg(sales - 1 - i * 7, 10, 10, QLatin1Char('0'));
        journal.refund(number, { { 1, 1 } });
    }
    for (int d = 60; d >= 1; --d) {
        Clock::pin(benchNow().addDays(-d));
        const Shift s = shifts.open(Amount::fromInt(200));
        shifts.close(s.number, { s.expected() + Amount::fromRaw((d % 7 - 3) * 5000), Amount::fromInt(200), {} });
    }
    Clock::pin(benchNow());
    db.exec(QStringLiteral("analyze"));
    std::printf("data: %lld sold lines in %lld sales over 730 days, %d refunds, 60 shifts, made in %.1f s (%s)\n",
        static_cast<long long>(lines), static_cast<long long>(sales), refunds, fillTime.elapsed() / 1000.0,
        qPrintable(Paths::databaseFile()));

    auto drawOnce = [&db] {
        TFormOverview w(std::make_unique<LocalOverview>(db));
        w.show();
        const QPixmap picture = w.grab();
        return w.lv_top->rowCount() + (picture.isNull() ? 0 : 1);
    };
    drawOnce(); // first: warms the page cache and Qt's fonts
    int rows = 0;
    const auto drawn = Timing::each(reps, [&](int) { rows = drawOnce(); });

    LocalOverview overview(db);
    const QDate today = benchNow().date();
    const auto days = Timing::each(reps, [&](int) { overview.dailyNet(today); });
    const auto top = Timing::each(reps, [&](int) { overview.topGoods(today.addDays(-29), today); });
    const auto closed = Timing::each(reps, [&](int) { overview.shifts(today.addDays(-29), today); });
    std::printf("top list rows: %d\n", rows - 1);
    Timing::print("overview: window made, queried and drawn", drawn);
    Timing::print("  30 days net by payment (sale, refund)", days);
    Timing::print("  top 10 goods over 30 days (chuku, refund_line)", top);
    Timing::print("  closed shifts over 30 days", closed);
    const double median = Timing::median(drawn.ms);
    std::printf("aim: within 300 ms to draw: %s (median %.1f ms)\n", median <= 300 ? "met" : "NOT MET", median);
    return 0;
}
