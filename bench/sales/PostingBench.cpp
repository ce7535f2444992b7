// Measures posting a sale in local mode and printing its receipt to a PDF file.
// A sale of 30 cart lines with a member is posted as one transaction (the program's
// way), and, for comparison, as the same statements each committed on its own. The
// receipt is built with the printer font's widths and painted into a PDF on the printing
// thread, timed until the file is written; its processor time is the window thread's
// part only. Figures are medians over repeated runs; the ratio is the figure to compare
// on a busy machine.
#include "../support/BenchShop.h"
#include "../support/Timing.h"
#include "core/Amount.h"
#include "core/Clock.h"
#include "core/Database.h"
#include "gui/TallyoApplication.h"
#include "gui/platform/PrinterAccess.h"
#include "platform/PrintThread.h"
#include "sales/LocalSalePosting.h"
#include "sales/ReceiptBuilder.h"
#include "sales/ReceiptPrinter.h"
#include "sales/SoldLines.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

namespace {
constexpr int kLines = 30;
const QString kMember = QStringLiteral("13912345678");

void fillCart(Database& db)
{
    BenchShop::cart(db, kLines);
    ShopSeed(db).member(kMember, "0");
}

// The same rows and points without a transaction around them: every statement commits.
void postRowByRow(Database& db, const SaleFacts& sale)
{
    Query pay(&db), chuku(&db), member(&db);
    for (const SoldLine& line : readSoldLines(pay)) {
        chuku.setSql(QStringLiteral("insert into chuku ([mingcheng],[bianma],[huiyuan],[shuliang],[shoujia],[riqi])"
                                    " values(?,?,?,?,?,?)"));
        chuku.bind(line.mingcheng)
            .bind(line.bianma)
            .bind(sale.vipPhone)
            .bind(line.shuliang)
            .bind(line.zhekoujia)
            .bind(dateTimeText(Clock::now()));
        chuku.execute();
    }
    member.setSql(QStringLiteral("update huiyuan set jifenzhi=jifenzhi+? where shoujihaoma=?"));
    member.bind(sale.vipTotal).bind(sale.vipPhone);
    member.execute();
}
} // namespace

int main(int argc, char** argv)
{
    Timing::init(argc, argv);
    const int kRuns = Timing::runs(30);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TallyoApplication app(argc, argv);
    QTemporaryDir dir;
    Database db(dir.filePath(QStringLiteral("src/sql.mdb")));
    fillCart(db);
    const SaleFacts sale { kMember, Amount::fromInt(210), Amount::fromInt(210) };

    Timing::Samples inOne, rowByRow;
    Query pay(&db), chuku(&db), huiyuan(&db);
    for (int run = 0; run < kRuns; ++run) {
        inOne.add(Timing::once([&] { LocalSalePosting(db, pay, chuku, huiyuan).post(sale); }));
        rowByRow.add(Timing::once([&] { postRowByRow(db, sale); }));
    }

    QDir(dir.path()).mkpath(QStringLiteral("printed"));
    PrinterAccess::setPdfOutputDir(dir.filePath(QStringLiteral("printed")));
    ReceiptData data;
    data.user = QStringLiteral("13800005678");
    data.vipPhone = kMember;
    data.amountDue = QStringLiteral("210");
    data.totalQuantity = QStringLiteral("60");
    data.printedAt = Clock::now();
    data.lines = readSoldLines(pay);
    // The receipt is painted on the printing thread: each run lasts until the PDF is written,
    // and no job may still be painting when the program's objects go.
    bool printed = true;
    const auto receipt = Timing::each(kRuns, [&](int) {
        ReceiptPrinter::print(data, QImage());
        printed = PrintThread::finish(30000) && printed;
    });
    if (!printed) {
        std::fprintf(stderr, "a receipt was not printed within 30 s\n");
        return 1;
    }

    std::printf("sale of %d lines with a member:\n", kLines);
    Timing::print("  posted in one transaction", inOne);
    Timing::print("  each statement committed alone", rowByRow);
    const double one = Timing::median(inOne.ms), each = Timing::median(rowByRow.ms);
    std::printf("  each statement alone / one transaction (medians): %.1fx\n", each / one);
    Timing::print("receipt built and printed to PDF", receipt);
    return 0;
}
