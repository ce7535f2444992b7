// Measures posting a sale in local mode and printing its receipt to a PDF file.
// A sale of 30 cart lines with a member is posted as one transaction (the program's
// way), and, for comparison, as the same statements each committed on its own. The
// receipt is built with the printer font's widths and painted into a PDF. Figures are
// medians over repeated runs; the ratio is the figure to compare on a busy machine.
#include "../support/BenchCart.h"
#include "core/Amount.h"
#include "core/Clock.h"
#include "core/Database.h"
#include "gui/TallyoApplication.h"
#include "gui/platform/PrinterAccess.h"
#include "sales/LocalSalePosting.h"
#include "sales/ReceiptBuilder.h"
#include "sales/ReceiptPrinter.h"
#include "sales/SoldLines.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr int kLines = 30;
constexpr int kRuns = 30;
const QString kMember = QStringLiteral("13912345678");

void fillCart(Database& db)
{
    BenchCart::fill(db, kLines);
    Query q(&db);
    q.setSql(QStringLiteral("insert into huiyuan (shoujihaoma, jifenzhi) values(?,?)"));
    q.bind(kMember).bind(Amount::fromInt(0));
    q.execute();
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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TallyoApplication app(argc, argv);
    QTemporaryDir dir;
    Database db(dir.filePath(QStringLiteral("src/sql.mdb")));
    fillCart(db);
    const SaleFacts sale { kMember, Amount::fromInt(210), Amount::fromInt(210) };

    std::vector<double> inOne, rowByRow, receipt;
    Query pay(&db), chuku(&db), huiyuan(&db);
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        LocalSalePosting(db, pay, chuku, huiyuan).post(sale);
        inOne.push_back(t.nsecsElapsed() / 1e6);

        t.restart();
        postRowByRow(db, sale);
        rowByRow.push_back(t.nsecsElapsed() / 1e6);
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
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        ReceiptPrinter::print(data, QImage());
        receipt.push_back(t.nsecsElapsed() / 1e6);
    }

    const double one = BenchCart::median(inOne);
    const double each = BenchCart::median(rowByRow);
    std::printf("sale of %d lines with a member, median of %d runs\n", kLines, kRuns);
    std::printf("  posted in one transaction      %8.2f ms\n", one);
    std::printf("  each statement committed alone %8.2f ms  (%.1fx the transaction)\n", each, each / one);
    std::printf("receipt of %d lines built and printed to PDF  %8.2f ms\n", kLines, BenchCart::median(receipt));
    return 0;
}
