/*
 * Turns sale and refund data into ReceiptLine lists, each line a text and a point size. When there
 * is a sale number, the list ends with a barcode line. Columns are aligned with blanks measured
 * through the caller's Measure. itemLine() sizes each cell by the measured width of a heading word
 * plus blanks, so the columns line up only as far as that font's widths allow. fitToWidth() pads
 * with whole blanks or cuts the text back to an ellipsis.
 */
#include "sales/ReceiptBuilder.h"

#include <QLocale>

#include <algorithm>

namespace {
QString blanks(int n)
{
    return QString(n, QLatin1Char(' '));
}

// Both rules are 32 characters, the width the headings are laid out for.
const QString kRule = QString(32, QLatin1Char('-'));
const QString kStars = QString(32, QLatin1Char('*'));

// The date uses the system locale's short format, while the time is always 24-hour HH:mm:ss.
QString stamp(const QDateTime& t)
{
    return QLocale().toString(t.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + t.time().toString(QStringLiteral("HH:mm:ss"));
}
} // namespace

ReceiptBuilder::ReceiptBuilder(Measure measure, int lineWidth)
    : m_measure(std::move(measure))
    , m_lineWidth(lineWidth)
{
}

QString ReceiptBuilder::fit(const QString& cell, const QString& reference) const
{
    return fitToWidth(cell, m_measure(reference));
}

QString ReceiptBuilder::fitToWidth(const QString& cell, int room) const
{
    const int width = m_measure(cell);
    // Only whole blanks are added. For example, room 50, width 30 and blank 6 give 20 / 6 = 3
    // blanks, leaving 2 units unfilled. A blank measuring 0 adds nothing.
    if (width < room) {
        const int blank = m_measure(QStringLiteral(" "));
        const int n = blank > 0 ? (room - width) / blank : 0;
        return n >= 1 ? cell + blanks(n) : cell;
    }
    if (width == room)
        return cell;
    // Cut characters from the end until the rest and the ellipsis fit.
    QString cut = cell;
    while (!cut.isEmpty()) {
        // Two code units are chopped when the last one is a low surrogate, so a character outside
        // the BMP is never split into a lone high surrogate.
        cut.chop(cut.size() >= 2 && cut.back().isLowSurrogate() ? 2 : 1);
        if (m_measure(cut + kEllipsis) <= room)
            return cut + kEllipsis;
    }
    // Even an empty remainder plus the ellipsis was too wide, so the ellipsis alone is used if it
    // fits and an empty string if not.
    return m_measure(kEllipsis) <= room ? kEllipsis : QString();
}

QString ReceiptBuilder::itemLine(const SoldLine& line, bool member) const
{
    const Amount price = member ? line.zhekoujia : line.shoujia;
    const Amount amount = member ? line.vipxiaoji : line.xiaoji;
    const QString numbers[] = { QString::number(line.shuliang), price.toString(), amount.toString() };
    const QString references[] = { QStringLiteral("数量") + blanks(3), QStringLiteral("单价") + blanks(5),
        QStringLiteral("金额") + blanks(3) };
    QString numberCells;
    int overflow = 0;
    for (int i = 0; i < 3; ++i) {
        const int room = m_measure(references[i]);
        const int width = m_measure(numbers[i]);
        // Narrower numbers are padded to their column. Wider ones are kept whole, and their excess
        // is summed in `overflow`.
        numberCells += width < room ? fitToWidth(numbers[i], room) : numbers[i];
        overflow += std::max(0, width - room);
    }
    // The name column shrinks by the numbers' excess. For example, a name room of 100 with a price
    // 10 units too wide leaves 90.
    int nameRoom = m_measure(QStringLiteral("商品") + blanks(7)) - overflow;
    // The name is also capped so that name plus numbers stays within lineWidth. A room at or below
    // zero yields an empty name.
    if (m_lineWidth > 0)
        nameRoom = std::min(nameRoom, m_lineWidth - m_measure(numberCells));
    return fitToWidth(line.mingcheng, nameRoom) + numberCells;
}

std::vector<ReceiptLine> ReceiptBuilder::build(const ReceiptData& d) const
{
    std::vector<ReceiptLine> out;
    auto add = [&out](const QString& text, int size = kBodyPointSize) { out.push_back({ text, size }); };
    // A non-empty member phone switches the item lines to discounted prices and subtotals.
    const bool member = !d.vipPhone.isEmpty();

    // Five lines come first: four kept blank for the picture that ReceiptPainter draws over them,
    // then the caption, then a rule.
    if (d.picture) {
        add(blanks(15));
        for (int i = 0; i < 3; ++i)
            add(blanks(16));
        add(blanks(15) + QStringLiteral("扫我关注不迷路") + blanks(3));
        add(kRule);
    }
    add(blanks(10) + QStringLiteral("欢迎") + blanks(5) + QStringLiteral("光临"));
    add(kStars);
    // An empty title falls back to the default heading, and either one is printed at title size.
    add(blanks(6) + (d.title.isEmpty() ? QStringLiteral("超市购物小票") : d.title), kTitlePointSize);
    add(kRule);
    if (d.reprintedAt)
        add(QStringLiteral("重打 ") + stamp(*d.reprintedAt), kTitlePointSize);
    add(QStringLiteral("日期:") + stamp(d.printedAt));
    addOperator(out, d.localMode, d.user);
    add(kRule);
    add(QStringLiteral("商品") + blanks(6) + QStringLiteral("数量") + blanks(3) + QStringLiteral("单价") + blanks(4)
        + QStringLiteral("金额") + blanks(3));
    for (const SoldLine& line : d.lines)
        add(itemLine(line, member));
    add(kRule);
    add(member ? QStringLiteral("会员:(是)") : QStringLiteral("会员:(否)"));
    add(QStringLiteral("原价总金额:") + d.saleTotal.toString() + QStringLiteral("元"));
    add(QStringLiteral("会员价总金额:") + d.vipTotal.toString() + QStringLiteral("元"));
    // The amount due and the amount received both print the same `amountDue` text.
    add(QStringLiteral("应付款:") + d.amountDue + QStringLiteral("元"));
    add(QStringLiteral("实收款:") + d.amountDue + QStringLiteral("元"));
    add(QStringLiteral("总数量:") + d.totalQuantity + QStringLiteral("件"));
    add(kStars);
    add(d.tip, kTipPointSize);
    // The number is printed once as text, then as a barcode line whose text and barcode are both
    // the number.
    if (!d.saleNumber.isEmpty()) {
        add(QStringLiteral("单号:") + d.saleNumber);
        out.push_back({ d.saleNumber, kBodyPointSize, d.saleNumber });
    }
    return out;
}

void ReceiptBuilder::addOperator(std::vector<ReceiptLine>& out, bool localMode, const QString& user) const
{
    // Local mode always masks the operator. In account mode only an 11-character user is shown, as
    // "12345678901" → "123****8901". Any other length adds no operator line.
    if (localMode)
        out.push_back({ QStringLiteral("操作员:****"), kBodyPointSize });
    else if (user.size() == 11)
        out.push_back(
            { QStringLiteral("操作员:") + user.left(3) + QStringLiteral("****") + user.mid(7, 4), kBodyPointSize });
}

std::vector<ReceiptLine> ReceiptBuilder::buildRefund(const RefundReceiptData& d) const
{
    std::vector<ReceiptLine> out;
    auto add = [&out](const QString& text, int size = kBodyPointSize) { out.push_back({ text, size }); };
    add(blanks(10) + QStringLiteral("退货单"), kTitlePointSize);
    add(kStars);
    add(QStringLiteral("退货单号:") + d.refundNumber);
    add(QStringLiteral("原单号:") + d.saleNumber);
    add(QStringLiteral("日期:") + stamp(d.at));
    addOperator(out, d.localMode, d.user);
    add(kRule);
    add(QStringLiteral("商品") + blanks(6) + QStringLiteral("数量") + blanks(3) + QStringLiteral("单价") + blanks(4)
        + QStringLiteral("金额") + blanks(3));
    // Refund lines always use the normal price columns, which for returned lines hold what was
    // paid.
    for (const SoldLine& line : d.lines)
        add(itemLine(line, false));
    add(kRule);
    add(QStringLiteral("会员:") + (d.member.isEmpty() ? QStringLiteral("(否)") : d.member));
    add(QStringLiteral("退款金额:") + d.amount.toString() + QStringLiteral("元"));
    add(QStringLiteral("退款方式:") + d.payment);
    // Points lines appear only for a member refund, and the line for points not taken back appears
    // only when above zero.
    if (!d.member.isEmpty()) {
        add(QStringLiteral("扣回积分:") + d.pointsBack.toString());
        if (d.pointsKept > Amount())
            add(QStringLiteral("积分不足未扣:") + d.pointsKept.toString());
    }
    add(kStars);
    add(QStringLiteral("单号:") + d.saleNumber);
    // The refund receipt's barcode carries the original sale number, not the refund number.
    out.push_back({ d.saleNumber, kBodyPointSize, d.saleNumber });
    return out;
}
