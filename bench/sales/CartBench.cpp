// Measures the cashier's per-key path: a key typed in the barcode field refreshes the
// list (re-reading the cart only when something was written to it), and a whole scan
// (13 digits + Enter) looks the code up and adds or raises a line. 100,000 goods in
// stock, 200 lines in the cart, local mode, offscreen. Budgets: a key that changes no
// line 20 us, a whole scan that adds a line 1.5 ms.
#include "core/Database.h"
#include "../support/BenchGoods.h"
#include "gui/MessageBox.h"
#include "core/Paths.h"
#include "core/Session.h"
#include "gui/TallyoApplication.h"
#include "gui/TipManager.h"
#include "core/UDm.h"
#include "sales/Cart.h"
#include "sales/UnitPay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int kGoods = 100000;
constexpr int kCartLines = 200;

using BenchGoods::codeOf;

struct Stats {
    double meanUs;
    double medianUs;
    double p99Us;
    double maxUs;
    double cpuMeanUs; // processor time of this thread: what other programs on a busy machine do not inflate
};

double threadCpuUs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

struct Samples {
    std::vector<double> wallUs;
    double cpuTotalUs = 0;
};

Stats stats(Samples s)
{
    std::vector<double>& us = s.wallUs;
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (double v : us)
        sum += v;
    return { sum / us.size(), us[us.size() / 2], us[static_cast<size_t>(us.size() * 0.99)], us.back(),
        s.cpuTotalUs / us.size() };
}

void print(const char* what, const Stats& s)
{
    std::printf("%-52s wall: mean %7.1f median %7.1f p99 %8.1f us | cpu mean %7.1f us\n", what, s.meanUs, s.medianUs,
        s.p99Us, s.cpuMeanUs);
}

template <typename F> Samples timeEach(int n, F f)
{
    Samples out;
    out.wallUs.reserve(n);
    QElapsedTimer t;
    const double cpuStart = threadCpuUs();
    for (int i = 0; i < n; ++i) {
        t.start();
        f(i);
        out.wallUs.push_back(t.nsecsElapsed() / 1000.0);
    }
    out.cpuTotalUs = threadCpuUs() - cpuStart;
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TallyoApplication app(argc, argv);
    MessageBox::setAnsweringMode(true);

    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("src"));
    Paths::setAppDirOverride(dir.path());
    session().user = kLocalUser;
    session().role = QStringLiteral("boss");
    TDM dm(TipManager::instance());
    DM = &dm;
    dm.DataModuleCreate();

    BenchGoods::fill(dm, kGoods);

    auto* w = new TFormPay;
    w->resize(1024, 700);
    w->show();
    w->delete_all();
    Cart cart(*dm.qry_pay);
    for (int i = 0; i < kCartLines; ++i)
        cart.addLine(
            codeOf(i), QStringLiteral("商品%1").arg(i), Amount::fromRaw(25000 + i), Amount::fromRaw(20000 + i));
    w->Pay_Refresh();
    QCoreApplication::processEvents();
    std::printf("cart: %d lines, list rows %d\n\n", kCartLines, w->lv_old_date->topLevelItemCount());

    // Warm up.
    for (int i = 0; i < 50; ++i)
        QTest::keyClick(w->edt_tiaoma, Qt::Key_5);
    w->edt_tiaoma->clear();

    const Stats readCart = stats(timeEach(2000, [&](int) { (void)cart.lines(); }));
    print("reading the cart (200 lines)", readCart);
    const Stats refresh = stats(timeEach(2000, [&](int) { w->Pay_Refresh(); }));
    print("Pay_Refresh (200 lines, list unchanged)", refresh);

    const Stats digitKey = stats(timeEach(4000, [&](int i) {
        if (i % 13 == 0)
            w->edt_tiaoma->clear();
        QTest::keyClick(w->edt_tiaoma, static_cast<Qt::Key>(Qt::Key_0 + i % 10));
    }));
    print("one digit key in edt_tiaoma (filter + Pay_Refresh)", digitKey);
    const Stats rejectedKey = stats(timeEach(4000, [&](int) { QTest::keyClick(w->edt_tiaoma, Qt::Key_A); }));
    print("one rejected key in edt_tiaoma", rejectedKey);
    w->edt_tiaoma->clear();

    // A code in stock but not in the cart: 13 digits + Enter adds line 201; the line
    // is taken out again afterwards (not measured) so every scan sees 200 lines.
    const Stats newScan = stats(timeEach(300, [&](int i) {
        QTest::keyClicks(w->edt_tiaoma, codeOf(50000 + i));
        QTest::keyClick(w->edt_tiaoma, Qt::Key_Return);
    }));
    if (cart.lines().size() != static_cast<size_t>(kCartLines + 300))
        std::printf("UNEXPECTED: new scans did not add their lines\n");
    for (int i = 0; i < 300; ++i)
        cart.removeByCode(codeOf(50000 + i));
    w->Pay_Refresh();
    print("whole scan, new line (13 digits + Enter)", newScan);

    const Stats raiseScan = stats(timeEach(300, [&](int i) {
        QTest::keyClicks(w->edt_tiaoma, codeOf(i % kCartLines));
        QTest::keyClick(w->edt_tiaoma, Qt::Key_Return);
    }));
    print("whole scan, line already in cart (13 digits + Enter)", raiseScan);

    std::printf("\nper-key budget of a fast scanner: 2000 us; one digit key takes %.1f%% of it by processor time, "
                "%.1f%% by wall-clock median (p99 %.1f%% on this machine's load)\n",
        100.0 * digitKey.cpuMeanUs / 2000.0, 100.0 * digitKey.medianUs / 2000.0, 100.0 * digitKey.p99Us / 2000.0);
    std::printf("whole scan (new line) per key: %.1f us\n", newScan.meanUs / 14.0);
    const auto verdict = [](double us, double budget) { return us <= budget ? "within" : "OVER"; };
    std::printf("\nbudget, a key that changes no line: 20 us; median %.1f us (%s), cpu mean %.1f us (%s)\n",
        digitKey.medianUs, verdict(digitKey.medianUs, 20), digitKey.cpuMeanUs, verdict(digitKey.cpuMeanUs, 20));
    std::printf(
        "budget, a whole scan adding a line: 1500 us; median %.1f us (%s), p99 %.1f us, cpu mean %.1f us (%s)\n",
        newScan.medianUs, verdict(newScan.medianUs, 1500), newScan.p99Us, newScan.cpuMeanUs,
        verdict(newScan.cpuMeanUs, 1500));

    delete w;
    DM = nullptr;
    Paths::setAppDirOverride(QString());
    return 0;
}
