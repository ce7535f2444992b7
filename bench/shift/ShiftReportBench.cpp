// Measures the shift report of a shift of 2,000 sales (8,000 lines, a third paid by
// WeChat, 50 refunds, 100 cash movements) in a database that also holds 1,000,000 sold
// lines of earlier shifts: the open shift read with its figures and shown in the
// window "交班结算" (refresh), and its printed lines built. Offscreen, local mode.
//
//   bench_shift_report [repetitions]   (default 50)
//   bench_shift_report --tiny          (once, on 20,000 earlier lines)
#include "../support/Timing.h"
#include "ShopSeed.h"
#include "core/Clock.h"
#include "core/Database.h"
#include "core/Paths.h"
#include "core/Session.h"
#include "core/TipSink.h"
#include "core/UDm.h"
#include "gui/MessageBox.h"
#include "gui/TallyoApplication.h"
#include "sales/SaleJournal.h"
#include "shift/LocalShifts.h"
#include "shift/ShiftReport.h"
#include "shift/UnitShiftClose.h"

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {
// A TipSink whose showTip does nothing, so the data module can be built without any tip being
// shown.
class NoTips : public TipSink {
public:
    void showTip(const QString&, const QString&) override { }
};
} // namespace

int main(int argc, char** argv)
{
    Timing::init(argc, argv);
    // Offscreen is set only when no platform was chosen, so a platform given by the caller is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TallyoApplication app(argc, argv);
    MessageBox::setAnsweringMode(true);
    // The repetition count from the command line is clamped to at least 1.
    const int reps = Timing::runs(argc > 1 ? std::max(1, std::atoi(argv[1])) : 50);
    const qint64 earlier = Timing::size(1000000, 20000);
    constexpr int kShiftSales = 2000;

    QTemporaryDir dir;
    Paths::setAppDirOverride(dir.path());
    session().user = kLocalUser;
    session().role = QStringLiteral("boss");
    NoTips tips;
    TDM dm(&tips);
    DM = &dm;
    dm.DataModuleCreate();
    Database& db = *dm.con_main;
    const QDateTime now(QDate(2026, 5, 20), QTime(18, 0));
    Clock::pin(now);

    LocalShifts shifts = LocalShifts::ofThisTill(db);
    {
        Transaction tx(db);
        // The earlier lines lie between a year and a day before now, all seeded before the shift
        // is opened below.
        ShopSeed(db).salesHistory(earlier, 4, now.addDays(-365), now.addDays(-1));
        tx.commit();
    }
    const Shift open = shifts.open(Amount::fromInt(300));
    {
        Transaction tx(db);
        // kShiftSales * 4 = 8,000 lines at 4 per sale give the 2,000 sales, spread over the last 8
        // hours and carrying the open shift's number and the prefix "T".
        ShopSeed(db).salesHistory(kShiftSales * 4, 4, now.addSecs(-8 * 3600), now, QStringLiteral("T"), open.number);
        // The first argument alternates, half of the 100 movements true and half false, with
        // amounts from 10 to 109.
        for (int i = 0; i < 100; ++i)
            shifts.moveCash(i % 2 == 0, Amount::fromInt(10 + i), QStringLiteral("补充零钱"));
        tx.commit();
    }
    SaleJournal journal(db);
    for (int i = 0; i < 50; ++i)
        journal.refund(QStringLiteral("T%1").arg(i * 13, 10, 10, QLatin1Char('0')), { { 1, 1 } });
    // Planner statistics are refreshed after the bulk inserts and before any timing.
    db.exec(QStringLiteral("analyze"));

    const std::optional<Shift> shown = shifts.openShift();
    std::printf("shift %lld: %d sales, %d refunds, expected cash %s, beside %lld earlier lines\n",
        static_cast<long long>(shown->number), shown->figures.sales, shown->figures.refunds,
        qPrintable(shown->expected().toString()), static_cast<long long>(earlier));

    TFormShiftClose w(std::make_unique<LocalShifts>(shifts));
    w.show();
    const auto refresh = Timing::each(reps, [&](int) { w.refresh(); });
    // The shift is read again on each repetition, so reading is measured here as it is in refresh.
    const auto printed = Timing::each(reps, [&](int) {
        const std::optional<Shift> s = shifts.openShift();
        shiftReportLines(*s, now);
    });
    Timing::print("shift window: shift read and shown (refresh)", refresh);
    Timing::print("shift report: shift read and its lines built", printed);
    // The aim is judged on the refresh median alone; the printed-lines pass is only reported.
    const double median = Timing::median(refresh.ms);
    std::printf("aim: within 50 ms: %s (median %.2f ms)\n", median <= 50 ? "met" : "NOT MET", median);
    return 0;
}
