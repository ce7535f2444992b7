/*
 * Turns a shift into captioned rows for the window and into lines for the receipt printer.
 * shiftReportRows lists the fixed figures and ends with the expected cash. It adds the count, the
 * variance, the cash left and the note only for a closed shift. shiftReportLines builds a header
 * of shift number, till, masked account and times, then prints those same rows between star lines,
 * with a rule before the expected cash.
 */
#include "shift/ShiftReport.h"

#include "core/Session.h"

namespace {
// An amount as text with 元 after it, as every money row shows it.
QString money(Amount a)
{
    return a.toString() + QStringLiteral("元");
}

// Divider lines of 32 characters, the width that each printed line is kept within.
const QString kRule = QString(32, QLatin1Char('-'));
const QString kStars = QString(32, QLatin1Char('*'));
} // namespace

std::vector<ShiftReportRow> shiftReportRows(const Shift& s)
{
    const ShiftFigures& f = s.figures;
    std::vector<ShiftReportRow> rows {
        { QStringLiteral("备用金"), money(f.openingFloat) },
        { QStringLiteral("现金销售"), money(f.cashSales) },
        { QStringLiteral("微信销售"), money(f.wechatSales) },
        { QStringLiteral("现金退款"), money(f.cashRefunds) },
        { QStringLiteral("微信退款"), money(f.wechatRefunds) },
        { QStringLiteral("存取款"), QStringLiteral("存入%1 取出%2").arg(money(f.cashIn), money(f.cashOut)) },
        { QStringLiteral("销售笔数"), QString::number(f.sales) },
        { QStringLiteral("退货笔数"), QString::number(f.refunds) },
        { QStringLiteral("开钱箱(无销售)"), QString::number(f.noSale) },
        { QStringLiteral("应有现金"), money(expectedCash(f)) },
    };
    // Only a closed shift carries a count; an empty note gets no row.
    if (s.isClosed()) {
        rows.push_back({ QStringLiteral("实点现金"), money(s.counted) });
        rows.push_back({ QStringLiteral("差额"), money(s.variance) });
        rows.push_back({ QStringLiteral("留存现金"), money(s.leftCash) });
        if (!s.note.isEmpty())
            rows.push_back({ QStringLiteral("备注"), s.note });
    }
    return rows;
}

std::vector<ReceiptLine> shiftReportLines(const Shift& s, const QDateTime& printedAt)
{
    std::vector<ReceiptLine> out;
    auto add = [&out](const QString& text, int size = ReceiptBuilder::kBodyPointSize) {
        out.push_back({ text, size });
    };
    const QString stamp = QStringLiteral("yyyy/MM/dd HH:mm:ss");
    // The title is indented by eight spaces and set in the title size, and its wording tells an
    // interim report from a closed shift's record.
    add(QString(8, QLatin1Char(' '))
            + (s.isClosed() ? QStringLiteral("交班结算单") : QStringLiteral("交班报表(未交班)")),
        ReceiptBuilder::kTitlePointSize);
    add(kStars);
    add(QStringLiteral("班次号:") + QString::number(s.number));
    // Only the first eight characters of the till id are printed, to keep the line short.
    add(QStringLiteral("收银台:") + s.till.left(8));
    add(QStringLiteral("收银员:") + maskedUser(s.account));
    add(QStringLiteral("开班:") + s.opened);
    if (s.isClosed())
        add(QStringLiteral("交班:") + s.closed);
    add(QStringLiteral("打印:") + printedAt.toString(stamp));
    add(kRule);
    for (const ShiftReportRow& row : shiftReportRows(s)) {
        // This test matches the caption's text, so it must stay equal to the caption in
        // shiftReportRows. The rule then stands above the expected cash and any count rows that
        // follow it.
        if (row.caption == u"应有现金")
            add(kRule);
        add(row.caption + QLatin1Char(':') + row.value);
    }
    add(kStars);
    return out;
}
