// Measures the local "获取" of the statistics window (TFormData) on 10,000,000 sold
// lines (chuku, in sales of four lines with their sale and sale_line rows) and 100,000
// stock-in rows (ruku) spread over two years, and runs the same statements with the
// same values through the sqlite3 shell on the same file. Prints both times and their
// ratio. Offscreen, local mode, clock pinned.
//
//   bench_stats_fetch [repetitions] [sold lines]   (default 7 and 10000000; the sqlite3
//                                                   shell must be on PATH)
//   bench_stats_fetch --tiny                       (once, on 20,000 sold lines and 4,000
//                                                   stock-in rows)
#include "../support/Timing.h"
#include "ShopSeed.h"
#include "core/Clock.h"
#include "core/Database.h"
#include "gui/MessageBox.h"
#include "core/Paths.h"
#include "core/Session.h"
#include "gui/TallyoApplication.h"
#include "core/TipSink.h"
#include "core/UDm.h"
#include "gui/ReportList.h"
#include "stats/UnitData.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

constexpr int kProducts = 5000;
constexpr int kDays = 730;

class NoTips : public TipSink {
public:
    void showTip(const QString&, const QString&) override { }
};

QDateTime benchNow()
{
    return QDateTime(QDate(2026, 5, 20), QTime(18, 0));
}

// Chronological rows over the two years before `now`, as a shop records them.
void fill(Database& db, qint64 chukuRows, int rukuRows)
{
    std::mt19937 rng(20260520);
    std::uniform_int_distribution<int> quantity(1, 50);
    std::uniform_int_distribution<int> price(5000, 999900); // 0.5 .. 99.99
    const QDateTime start = benchNow().addDays(-kDays);
    const qint64 span = start.secsTo(benchNow());

    Transaction tx(db);
    ShopSeed seed(db);
    seed.salesHistory(chukuRows, 4, start, benchNow(), QStringLiteral("H"), 0, kProducts);
    for (int i = 0; i < rukuRows; ++i) {
        const int buy = price(rng);
        const int stocked = quantity(rng) * 10;
        seed.goods(SeedGoods(QStringLiteral("68%1").arg(i, 11, 10, QLatin1Char('0')), QStringLiteral("商品%1").arg(i),
            Amount::fromRaw(buy + buy / 4))
                       .memberPrice(Amount::fromRaw(buy + buy / 5))
                       .cost(Amount::fromRaw(buy))
                       .stock(stocked)
                       .category(QStringLiteral("饮料"))
                       .on(dateTimeText(start.addSecs(span * i / rukuRows))));
    }
    tx.commit();
    db.exec(QStringLiteral("analyze"));
}

QString quoted(const QString& text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// The statements of one local fetch in the order the window runs them, with the
// values it binds written in as literals.
QString shellScript()
{
    QString sql;
    sql += QStringLiteral("select 1 from ruku limit 1;\n");
    for (const char* interval : { "d", "m", "q" }) {
        const PeriodRange r = periodRange(QString::fromLatin1(interval), benchNow());
        sql += QStringLiteral("select sum(jinjia * shuliang) as jieguo from ruku where riqi >= %1 and riqi < %2;\n")
                   .arg(quoted(r.from), quoted(r.to));
    }
    sql += QStringLiteral("select 1 from chuku limit 1;\n");
    for (const char* interval : { "d", "m", "q" }) {
        const PeriodRange r = periodRange(QString::fromLatin1(interval), benchNow());
        sql += QStringLiteral("select sum(shoujia * shuliang) as jieguo from chuku where riqi >= %1 and riqi < %2;\n")
                   .arg(quoted(r.from), quoted(r.to));
        sql += QStringLiteral("select sum(amount) as jieguo from refund_line where riqi >= %1 and riqi < %2;\n")
                   .arg(quoted(r.from), quoted(r.to));
    }
    sql += QStringLiteral("select l.chuku_id as id, sum(r.shuliang) as back from refund_line r"
                          " join sale_line l on l.number = r.sale_number and l.line = r.line"
                          " where l.chuku_id is not null group by l.chuku_id;\n");
    sql += QStringLiteral(
        "select rowid as id, bianma, mingcheng, shuliang from chuku order by shuliang desc, rowid limit 5;\n");
    sql += QStringLiteral(
        "select rowid as id, bianma, mingcheng, shuliang from chuku order by shuliang asc, rowid limit 5;\n");
    return sql;
}

// Runs the shell on the file with the script on standard input; wall-clock ms.
double runShell(const QString& shell, const QString& file, const QByteArray& script, QByteArray* output)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(shell, { QStringLiteral("-batch"), file });
    p.waitForStarted();
    p.write(script);
    p.closeWriteChannel();
    p.waitForFinished(-1);
    const double ms = t.nsecsElapsed() / 1e6;
    if (p.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3 failed: %s\n", p.readAllStandardError().constData());
        std::exit(1);
    }
    if (output)
        *output = p.readAllStandardOutput();
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    Timing::init(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TallyoApplication app(argc, argv);
    MessageBox::setAnsweringMode(true);
    const int reps = Timing::runs(argc > 1 ? std::max(1, atoi(argv[1])) : 7);
    // Tiny: still a few sales and stock-ins on every day, so that each sum has rows.
    const qint64 kChuku = Timing::tiny() ? 20000 : (argc > 2 ? std::atoll(argv[2]) : 10000000LL);
    const int kRuku = Timing::size(100000, 4000);

    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty()) {
        std::fprintf(stderr, "the sqlite3 shell is not installed (package sqlite3)\n");
        return 1;
    }

    QTemporaryDir dir;
    Paths::setAppDirOverride(dir.path());
    session().user = kLocalUser;
    session().role = QStringLiteral("boss");
    Clock::pin(benchNow());

    NoTips tips;
    TDM dm(&tips);
    DM = &dm;
    dm.DataModuleCreate();
    QElapsedTimer fillTime;
    fillTime.start();
    fill(*dm.con_main, kChuku, kRuku);
    std::printf("data: %lld chuku rows, %d ruku rows over %d days, generated in %.1f s (%s)\n",
        static_cast<long long>(kChuku), kRuku, kDays, fillTime.elapsed() / 1000.0, qPrintable(Paths::databaseFile()));

    TFormData form;
    form.show();
    form.scGPButton_huoqu->click(); // first fetch: prepares the statements, warms the page cache
    const auto ours = Timing::each(reps, [&](int) { form.scGPButton_huoqu->click(); });

    // Same file, same statements, same values: the sqlite3 shell. Its start-up is
    // measured with an empty script and reported apart.
    const QByteArray script = shellScript().toUtf8();
    QByteArray shellOut;
    runShell(shell, Paths::databaseFile(), script, &shellOut);
    Timing::Samples theirs, startup;
    for (int i = 0; i < reps; ++i) {
        theirs.add(runShell(shell, Paths::databaseFile(), script, nullptr));
        startup.add(runShell(shell, Paths::databaseFile(), QByteArray("select 1;\n"), nullptr));
    }

    // Both sides must have computed the same figures: the shell prints the sums in
    // ten-thousandths, in the order day, month, quarter for ruku, then chuku.
    const QList<QByteArray> lines = shellOut.trimmed().split('\n');
    const QLineEdit* fields[] = { form.scGPEdit_day_in, form.scGPEdit_yue_in, form.scGPEdit_ji_in,
        form.scGPEdit_day_out, form.scGPEdit_yue_out, form.scGPEdit_ji_out };
    // Per interval the chuku sum is followed by the (empty) refund sum.
    const int sumLines[] = { 1, 2, 3, 5, 7, 9 };
    bool same = lines.size() == 21;
    for (int i = 0; same && i < 6; ++i) {
        const QString shellSum = Amount::fromRaw(lines[sumLines[i]].toLongLong()).toString();
        same = shellSum == fields[i]->text();
        std::printf("  %-18s window %-16s shell %s\n", qPrintable(fields[i]->objectName()),
            qPrintable(fields[i]->text()), qPrintable(shellSum));
    }
    same = same && form.lv_top_date->rowCount() == 5 && form.lv_down_date->rowCount() == 5
        && QString::fromUtf8(lines[11].split('|').value(1)) == form.lv_top_date->cell(0, 1);
    if (!same) {
        std::printf("MISMATCH between the window and the sqlite3 shell\n%s\n", shellOut.constData());
        return 1;
    }

    // Where the time goes: the shell's own timer per statement.
    QByteArray timed;
    runShell(shell, Paths::databaseFile(), ".timer on\n" + script, &timed);
    const QStringList statements = shellScript().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    int n = 0;
    std::printf("\nper statement (sqlite3 .timer, real seconds):\n");
    for (const QByteArray& line : timed.split('\n'))
        if (line.startsWith("Run Time: real") && n < statements.size())
            std::printf("  %s  %s\n", line.mid(15, 6).constData(), qPrintable(statements[n++].left(96)));

    const double oursMs = Timing::median(ours.ms);
    const double shellMs = Timing::median(theirs.ms);
    const double startMs = Timing::median(startup.ms);
    std::printf("\n");
    Timing::print("local \"获取\" (TFormData, 16 statements, lists, fields)", ours);
    Timing::print("sqlite3 shell, same statements on the same file", theirs);
    Timing::print("sqlite3 shell, process start alone", startup);
    std::printf("ratio window / shell: %.2f   ratio window / shell without its start: %.2f\n", oursMs / shellMs,
        oursMs / std::max(0.001, shellMs - startMs));
    return 0;
}
