// Measures the cashier's per-key path: a key typed in the barcode field refreshes the
// list (re-reading the cart only when something was written to it), and a whole scan
// (13 digits + Enter) looks the code up and adds or raises a line. 100,000 goods in
// stock, 200 lines in the cart, local mode, offscreen. Budgets: a key that changes no
// line 20 us, a whole scan that adds a line 1.5 ms.
#include "../support/BenchShop.h"
#include "../support/Timing.h"
#include "core/Database.h"
#include "gui/MessageBox.h"
#include "core/Paths.h"
#include "core/Session.h"
#include "gui/TallyoApplication.h"
#include "gui/TipManager.h"
#include "core/UDm.h"
#include "sales/Cart.h"
#include "sales/UnitPay.h"

#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>

namespace {

using BenchShop::codeOf;
using Timing::Unit;

} // namespace

int main(int argc, char** argv)
{
    Timing::init(argc, argv);
    const int kGoods = Timing::size(100000, 1000);
    const int kCartLines = Timing::size(200, 20);
    const int kScans = Timing::runs(300);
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

    BenchShop::goods(*dm.con_main, kGoods);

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
    for (int i = 0; i < Timing::runs(50); ++i)
        QTest::keyClick(w->edt_tiaoma, Qt::Key_5);
    w->edt_tiaoma->clear();

    const auto readCart = Timing::each(Timing::runs(2000), [&](int) { (void)cart.lines(); });
    Timing::print("reading the cart", readCart, Unit::Us);
    const auto refresh = Timing::each(Timing::runs(2000), [&](int) { w->Pay_Refresh(); });
    Timing::print("Pay_Refresh (list unchanged)", refresh, Unit::Us);

    const Timing::Summary digitKey = Timing::each(Timing::runs(4000), [&](int i) {
        if (i % 13 == 0)
            w->edt_tiaoma->clear();
        QTest::keyClick(w->edt_tiaoma, static_cast<Qt::Key>(Qt::Key_0 + i % 10));
    }).summary();
    Timing::print("one digit key in edt_tiaoma (filter + Pay_Refresh)", digitKey, Unit::Us);
    const auto rejectedKey = Timing::each(Timing::runs(4000), [&](int) { QTest::keyClick(w->edt_tiaoma, Qt::Key_A); });
    Timing::print("one rejected key in edt_tiaoma", rejectedKey, Unit::Us);
    w->edt_tiaoma->clear();

    // A code in stock but not in the cart: 13 digits + Enter adds a line; the line is
    // taken out again afterwards (not measured) so every scan sees the same cart.
    const int firstNew = kGoods / 2;
    const Timing::Summary newScan = Timing::each(kScans, [&](int i) {
        QTest::keyClicks(w->edt_tiaoma, codeOf(firstNew + i));
        QTest::keyClick(w->edt_tiaoma, Qt::Key_Return);
    }).summary();
    if (cart.lines().size() != static_cast<size_t>(kCartLines + kScans)) {
        std::printf("UNEXPECTED: new scans did not add their lines\n");
        return 1;
    }
    for (int i = 0; i < kScans; ++i)
        cart.removeByCode(codeOf(firstNew + i));
    w->Pay_Refresh();
    Timing::print("whole scan, new line (13 digits + Enter)", newScan, Unit::Us);

    const auto raiseScan = Timing::each(kScans, [&](int i) {
        QTest::keyClicks(w->edt_tiaoma, codeOf(i % kCartLines));
        QTest::keyClick(w->edt_tiaoma, Qt::Key_Return);
    });
    Timing::print("whole scan, line already in cart (13 digits + Enter)", raiseScan, Unit::Us);

    // Budgets in microseconds; the summaries hold milliseconds.
    const auto us = [](double ms) { return ms * 1000.0; };
    std::printf("\nper-key budget of a fast scanner: 2000 us; one digit key takes %.1f%% of it by processor time, "
                "%.1f%% by wall-clock median (p99 %.1f%% on this machine's load)\n",
        100.0 * us(digitKey.cpuMean) / 2000.0, 100.0 * us(digitKey.median) / 2000.0, 100.0 * us(digitKey.p99) / 2000.0);
    std::printf("whole scan (new line) per key: %.1f us\n", us(newScan.mean) / 14.0);
    const auto verdict = [](double v, double budget) { return v <= budget ? "within" : "OVER"; };
    std::printf("\nbudget, a key that changes no line: 20 us; median %.1f us (%s), cpu mean %.1f us (%s)\n",
        us(digitKey.median), verdict(us(digitKey.median), 20), us(digitKey.cpuMean), verdict(us(digitKey.cpuMean), 20));
    std::printf(
        "budget, a whole scan adding a line: 1500 us; median %.1f us (%s), p99 %.1f us, cpu mean %.1f us (%s)\n",
        us(newScan.median), verdict(us(newScan.median), 1500), us(newScan.p99), us(newScan.cpuMean),
        verdict(us(newScan.cpuMean), 1500));

    delete w;
    DM = nullptr;
    Paths::setAppDirOverride(QString());
    return 0;
}
