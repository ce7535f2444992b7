// Measures, through the real payment window in local mode with an ESC/POS printer on
// 127.0.0.1 (the tests' fake network printer), the time from the click on "确认收款"
// to the last byte of the drawer kick at the printer (posting the sale included), and
// from the click on "打印小票" to the last byte of the receipt (30 cart lines and the QR
// picture; building, encoding, connecting and sending). Medians over repeated sales.
// Usage: bench_devices_escpos [sales]   (default 30; --tiny: one sale)
#include "FakeEscPosPrinter.h"
#include "../support/BenchShop.h"
#include "../support/Timing.h"

#include "core/Amount.h"
#include "core/Clock.h"
#include "core/Database.h"
#include "gui/MessageBox.h"
#include "core/Paths.h"
#include "core/Session.h"
#include "gui/TallyoApplication.h"
#include "gui/TipManager.h"
#include "core/UDm.h"
#include "gui/platform/PrinterAccess.h"
#include "sales/SaleHandOver.h"
#include "sales/UnitToPay.h"

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {
// Each sale's cart gets this many lines. The same number is printed in the summary, so the two
// always agree.
constexpr int kLines = 30;

// Gives the gap in fractional milliseconds, so sub-millisecond detail is kept; for example, a
// 1,500 µs gap gives 1.5.
double msBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}
} // namespace

int main(int argc, char** argv)
{
    Timing::init(argc, argv);
    // Set before the application object is built, because Qt picks the platform when that object
    // is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TallyoApplication app(argc, argv);
    // A non-numeric or non-positive first argument (such as "0" or "--tiny") goes through atoi as
    // 0 or less and is raised to 1 by std::max. The result then passes through Timing::runs.
    const int sales = Timing::runs(argc > 1 ? std::max(1, atoi(argv[1])) : 30);
    MessageBox::setAnsweringMode(true);

    // Two temporary directories: one becomes the working directory and holds the config file, the
    // other stands in as the application directory.
    QTemporaryDir work, appDir;
    QDir(work.path()).mkpath(QStringLiteral("src"));
    QDir(appDir.path()).mkpath(QStringLiteral("src"));
    QDir::setCurrent(work.path());
    Paths::setAppDirOverride(appDir.path());
    session().user = kLocalUser;
    session().role = QStringLiteral("boss");
    session().configPath = work.path() + QStringLiteral("/src/cofing.ini");
    EnsureFile(session().configPath);

    FakeEscPosPrinter printer;
    const QString picture = work.path() + QStringLiteral("/qr.png");
    // A 115×115 white picture with a black dot every 10 pixels, and every other dot row shifted by
    // 5. Row 0 has dots at x = 0, 10, …, 110; row 10 has them at x = 5, 15, …, 105.
    QImage qr(115, 115, QImage::Format_RGB32);
    qr.fill(Qt::white);
    for (int y = 0; y < 115; y += 10)
        for (int x = (y / 10) % 2 * 5; x < 115; x += 10)
            qr.setPixel(x, y, qRgb(0, 0, 0));
    qr.save(picture);
    const QString section = QStringLiteral("Receipt");
    // Points the receipt printer at the fake printer and turns on the cash drawer and the picture,
    // so both measured paths reach the printer.
    WriteIniString(session().configPath, section, QStringLiteral("printer"), printer.address());
    WriteIniString(session().configPath, section, QStringLiteral("cashdrawer"), QStringLiteral("1"));
    WriteIniString(session().configPath, section, QStringLiteral("imgcheck"), QStringLiteral("1"));
    WriteIniString(session().configPath, section, QStringLiteral("imgpath"), picture);

    TDM dm(TipManager::instance());
    DM = &dm;
    dm.DataModuleCreate();

    Timing::Samples confirm, receipt;
    int receiptBytes = 0;
    for (int i = 0; i < sales; ++i) {
        // Each sale starts from an empty pay table, a fresh cart and a printer with no jobs. Job 1
        // is therefore this sale's drawer kick and job 2 its receipt.
        dm.con_main->exec(QStringLiteral("delete from pay"));
        BenchShop::cart(*dm.con_main, kLines);
        printer.clear();
        saleTotal = vipTotal = Amount::parse(QStringLiteral("210"));
        vipPhone.clear();
        TFormToPay w;
        w.scGPEdit_sale->setText(QStringLiteral("210"));
        // A QTest click on a disabled button does nothing. The receipt timing below therefore only
        // gets a job if confirming the payment re-enables this button; otherwise the run exits
        // with 1.
        w.scGPButton_xiaopiao->setEnabled(false);
        w.show();

        // The clock starts before the click and stops at the printer's last received byte, so
        // posting the sale is inside the measured time.
        const auto clicked = std::chrono::steady_clock::now();
        QTest::mouseClick(w.scGPButton_fukuan, Qt::LeftButton);
        if (!printer.waitForJobs(1)) {
            std::fprintf(stderr, "sale %d: no drawer kick\n", i);
            return 1;
        }
        confirm.add(msBetween(clicked, printer.lastByteAt()));

        const auto printClicked = std::chrono::steady_clock::now();
        QTest::mouseClick(w.scGPButton_xiaopiao, Qt::LeftButton);
        if (!printer.waitForJobs(2)) {
            std::fprintf(stderr, "sale %d: no receipt\n", i);
            return 1;
        }
        receipt.add(msBetween(printClicked, printer.lastByteAt()));
        // Index 1 is the receipt job; QList::value gives an empty array if it is missing. Only the
        // last sale's size is printed.
        receiptBytes = printer.jobs().value(1).size();
        TipManager::instance()->closeAll();
    }
    std::printf("sales: %d (%d cart lines, QR picture, 58 mm, local mode)\n", sales, kLines);
    Timing::print("\"确认收款\" -> last byte of the drawer kick", confirm);
    Timing::print("\"打印小票\" -> last byte of the receipt", receipt);
    std::printf("receipt: %d bytes\n", receiptBytes);
    TipManager::instance()->closeAll();
    // Cleared before dm is destroyed at the end of main, so the global never points at a dead
    // object.
    DM = nullptr;
    return 0;
}
