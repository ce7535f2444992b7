/*
 * Checks the receipt from data to paper. sample() builds one ReceiptData, ReceiptBuilder lays it
 * out as text lines using the width function it is given, and ReceiptPrinter prints those lines
 * with a picture. The printed result is read back through the pdftotext, pdfimages and pdffonts
 * tools. Layout tests pass the fixed-pitch cells measure, while printing cuts names by the printer
 * font's widths. A test that changes the default locale restores it with a scope guard.
 */
#include "PayFixture.h"

#include "core/Clock.h"
#include "core/Session.h"
#include "sales/ReceiptBuilder.h"
#include "sales/ReceiptPainter.h"
#include "sales/ReceiptPrinter.h"
#include "sales/SoldLines.h"
#include "gui/platform/PrinterAccess.h"

#include <QPrinterInfo>
#include <QScopeGuard>
#include <QProcess>

namespace {
// A fixed-pitch measure: CJK characters two units, everything else one.
int cells(const QString& text)
{
    // Counts UTF-16 code units. For example, "可乐可乐可a" gives five double units plus one single, 11
    // in all. The ellipsis (U+2026) lies below the threshold and counts as 1.
    int w = 0;
    for (QChar c : text)
        w += c.unicode() >= 0x2E80 ? 2 : 1;
    return w;
}

QStringList texts(const std::vector<ReceiptLine>& lines)
{
    // Keeps only the text of each line, dropping point sizes, so whole layouts compare as string
    // lists.
    QStringList out;
    for (const auto& l : lines)
        out << l.text;
    return out;
}

QString pdfText(const QString& file, bool layout = false)
{
    // Runs pdftotext with "-" as the output so the text arrives on stdout; -layout keeps columns.
    // If the tool is missing or fails, the result is an empty string, which makes every contains()
    // check fail.
    QProcess p;
    QStringList args;
    if (layout)
        args << QStringLiteral("-layout");
    args << file << QStringLiteral("-");
    p.start(QStringLiteral("pdftotext"), args);
    p.waitForFinished();
    // The CJK faces map some ideographs to their radical forms in the PDF's text layer
    // (⽇ for 日); compatibility normalisation folds them back.
    return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}
} // namespace

class ReceiptTest : public PayFixture {
protected:
    ReceiptData sample()
    {
        // The two lines add up to the totals: a sale total of 26.5 (7 + 19.5), a member total of
        // 25.5 (6 + 19.5) and a quantity of 3 (2 + 1).
        ReceiptData d;
        d.title = QStringLiteral("好邻居便利店");
        d.tip = QStringLiteral("谢谢惠顾 欢迎再来");
        d.user = QStringLiteral("13812345678");
        d.saleTotal = Amount::parse(QStringLiteral("26.5"));
        d.vipTotal = Amount::parse(QStringLiteral("25.5"));
        d.amountDue = QStringLiteral("26.5");
        d.totalQuantity = QStringLiteral("3");
        d.printedAt = QDateTime(QDate(2024, 3, 7), QTime(18, 5, 9));
        // The fields are positional: code, name, price, member price, quantity, amount, member
        // amount. With a member set, the item lines show the second price and the second amount (3
        // and 6).
        SoldLine cola { QStringLiteral("1001"), QStringLiteral("可乐"), Amount::parse(QStringLiteral("3.5")),
            Amount::parse(QStringLiteral("3")), 2, Amount::fromInt(7), Amount::fromInt(6) };
        SoldLine loose { QStringLiteral("0000000000000"), QStringLiteral("无码商品"),
            Amount::parse(QStringLiteral("19.5")), Amount::parse(QStringLiteral("19.5")), 1,
            Amount::parse(QStringLiteral("19.5")), Amount::parse(QStringLiteral("19.5")) };
        d.lines = { cola, loose };
        return d;
    }
};

TEST_F(ReceiptTest, FullReceiptWithPictureAndMember)
{
    // The date is written in the locale's short format: a shop in China.
    const QLocale before;
    // The date line follows the default locale's short format, which gives 2024/3/7 for China.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    ReceiptData d = sample();
    d.picture = true;
    d.vipPhone = QStringLiteral("13912345678");
    // With a picture, the first four lines are 15 or 16 blanks and the fifth carries the caption;
    // the rest starts at the dashed rule.
    const auto lines = ReceiptBuilder(cells).build(d);
    const QStringList expected = {
        QString(15, ' '),
        QString(16, ' '),
        QString(16, ' '),
        QString(16, ' '),
        QStringLiteral("               扫我关注不迷路   "),
        QString(32, '-'),
        QStringLiteral("          欢迎     光临"),
        QString(32, '*'),
        QStringLiteral("      好邻居便利店"),
        QString(32, '-'),
        QStringLiteral("日期:2024/3/7 18:05:09"),
        QStringLiteral("操作员:138****5678"),
        QString(32, '-'),
        QStringLiteral("商品      数量   单价    金额   "),
        // Member prices and member subtotals, each cell padded to its column.
        QStringLiteral("可乐       2      3        6      "),
        QStringLiteral("无码商品   1      19.5     19.5   "),
        QString(32, '-'),
        QStringLiteral("会员:(是)"),
        QStringLiteral("原价总金额:26.5元"),
        QStringLiteral("会员价总金额:25.5元"),
        QStringLiteral("应付款:26.5元"),
        QStringLiteral("实收款:26.5元"),
        QStringLiteral("总数量:3件"),
        QString(32, '*'),
        QStringLiteral("谢谢惠顾 欢迎再来"),
    };
    EXPECT_EQ(texts(lines), expected);
    // In this layout, index 8 is the shop title, 24 is the closing tip and 0 is the first blank
    // line; each has its own font size.
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[8].pointSize, 12);
    EXPECT_EQ(lines[24].pointSize, 7);
    EXPECT_EQ(lines[0].pointSize, 8);
}

TEST_F(ReceiptTest, VariantsOfModeMemberTitleAndPicture)
{
    struct Case {
        const char* name;
        bool picture, local, member;
        QString user, title;
        QString firstLine, heading, operatorLine, itemLine, memberLine;
    };
    const QString welcome = QStringLiteral("          欢迎     光临");
    // The operator is masked as the first 3 and last 4 digits of an 11-digit account, as **** for
    // the local user, and left out for any other length.
    const Case cases[] = {
        { "account, no member, no picture, empty title", false, false, false, QStringLiteral("13812345678"), QString(),
            welcome, QStringLiteral("      超市购物小票"), QStringLiteral("操作员:138****5678"),
            QStringLiteral("可乐       2      3.5      7      "), QStringLiteral("会员:(否)") },
        { "local, member, picture", true, true, true, kLocalUser, QStringLiteral("小店"), QString(15, ' '),
            QStringLiteral("      小店"), QStringLiteral("操作员:****"),
            QStringLiteral("可乐       2      3        6      "), QStringLiteral("会员:(是)") },
        { "account user not 11 long: no operator line", false, false, false, QStringLiteral("1381234567"), QString(),
            welcome, QStringLiteral("      超市购物小票"), QString(),
            QStringLiteral("可乐       2      3.5      7      "), QStringLiteral("会员:(否)") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiptData d = sample();
        d.picture = c.picture;
        d.localMode = c.local;
        d.user = c.user;
        d.title = c.title;
        d.vipPhone = c.member ? QStringLiteral("13912345678") : QString();
        const QStringList t = texts(ReceiptBuilder(cells).build(d));
        // The first line is a blank when there is a picture, and the welcome line otherwise.
        EXPECT_EQ(t.first(), c.firstLine);
        EXPECT_TRUE(t.contains(c.heading));
        // The count must be exactly 0 or 1, so a duplicated operator line fails too.
        const int ops = t.filter(QStringLiteral("操作员:")).size();
        EXPECT_EQ(ops, c.operatorLine.isEmpty() ? 0 : 1);
        if (!c.operatorLine.isEmpty()) {
            EXPECT_TRUE(t.contains(c.operatorLine));
        }
        EXPECT_TRUE(t.contains(c.itemLine)) << t.join('\n').toStdString();
        EXPECT_TRUE(t.contains(c.memberLine));
        // Both totals and the same amount for due and received, in every variant.
        EXPECT_TRUE(t.contains(QStringLiteral("原价总金额:26.5元")));
        EXPECT_TRUE(t.contains(QStringLiteral("会员价总金额:25.5元")));
        EXPECT_TRUE(t.contains(QStringLiteral("应付款:26.5元")) && t.contains(QStringLiteral("实收款:26.5元")));
    }
}

TEST_F(ReceiptTest, CellsArePaddedOrCutWithAnEllipsis)
{
    const ReceiptBuilder b(cells);
    // The header plus seven spaces measures 4 + 7 = 11 units.
    const QString nameColumn = QStringLiteral("商品       "); // 11 units
    EXPECT_EQ(b.fit(QStringLiteral("可乐"), nameColumn), QStringLiteral("可乐       "));
    // Ten units are padded by one space and exactly 11 stay as they are. Twelve units are cut to
    // 10 plus an ellipsis, giving 11 again.
    EXPECT_EQ(b.fit(QStringLiteral("可乐可乐可"), nameColumn), QStringLiteral("可乐可乐可 "));
    EXPECT_EQ(b.fit(QStringLiteral("可乐可乐可a"), nameColumn), QStringLiteral("可乐可乐可a"));
    EXPECT_EQ(b.fit(QStringLiteral("可乐可乐可乐"), nameColumn), QStringLiteral("可乐可乐可…"));
    EXPECT_EQ(b.fit(QStringLiteral("特别长的商品名称超出了"), nameColumn), QStringLiteral("特别长的商…"));
    EXPECT_EQ(b.fit(QStringLiteral("Extra long imported name"), nameColumn), QStringLiteral("Extra long…"));
    // A cut line still starts the quantity at the same place as a padded one.
    SoldLine longName { QStringLiteral("1"), QStringLiteral("特别长的商品名称超出了"), Amount::fromInt(2),
        Amount::fromInt(2), 1, Amount::fromInt(2), Amount::fromInt(2) };
    SoldLine shortName = longName;
    shortName.mingcheng = QStringLiteral("糖");
    // The cut name and the padded name both measure 11, so their item lines come out the same
    // width.
    EXPECT_EQ(cells(b.itemLine(longName, false)), cells(b.itemLine(shortName, false)));
}

// Quantity, price and amount are never cut: a wide one is printed whole and the name
// gives up the room, so the line keeps the width of an ordinary one (34 units here).
TEST_F(ReceiptTest, NumbersAreNeverCutOnlyNames)
{
    const ReceiptBuilder b(cells);
    // Ordinary columns are 11, 7, 9 and 7 units. An amount of 9 units overflows by 2, so the name
    // column shrinks to 9 ("可乐" plus 5 spaces). In the third case, quantity and amount each
    // overflow by 1, and the name is cut to 9.
    const struct {
        const char* name;
        int quantity;
        const char* price;
        const char* amount;
        const char* line;
    } cases[] = {
        { "可乐", 2, "61728.395", "123456.79", "可乐     2      61728.395123456.79" },
        { "可乐", 1, "12345678.25", "12345678.25", "可乐 1      12345678.2512345678.25" },
        { "特别长的商品名称", 12345678, "1", "12345678", "特别长的…123456781        12345678" },
        { "可乐", 3, "1234.56", "3703.68", "可乐       3      1234.56  3703.68" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const SoldLine line { QStringLiteral("1"), QString::fromUtf8(c.name), Amount::parse(c.price),
            Amount::parse(c.price), c.quantity, Amount::parse(c.amount), Amount::parse(c.amount) };
        const QString text = b.itemLine(line, false);
        EXPECT_EQ(text, QString::fromUtf8(c.line));
        EXPECT_EQ(cells(text), 34);
    }
}

TEST_F(ReceiptTest, PrintedReceiptReadsBackFromThePdf)
{
    ReceiptData d = sample();
    d.picture = true;
    d.vipPhone = QStringLiteral("13912345678");
    d.title = QStringLiteral("好邻居便利店");
    // A long name is cut by the printer font's own widths.
    d.lines[0].mingcheng = QStringLiteral("进口特级初榨橄榄油礼盒装五百毫升");
    QImage picture(60, 60, QImage::Format_RGB32);
    picture.fill(Qt::black);
    bool printed = false;
    // The callback reports whether printing went out. QTRY_VERIFY spins the event loop until it
    // does or the timeout passes.
    const auto lines = ReceiptPrinter::print(d, picture, [&](const auto&, bool out) { printed = out; });
    QTRY_VERIFY(printed);
    // Exactly one PDF must have been recorded for this one print.
    ASSERT_EQ(PrinterAccess::printedFiles().size(), 1);
    const QString file = PrinterAccess::printedFiles().first();
    const QString text = pdfText(file);
    for (const char* expected : { "扫我关注不迷路", "欢迎", "光临", "好邻居便利店", "操作员:138****5678", "会员:(是)",
             "原价总金额:26.5元", "会员价总金额:25.5元", "应付款:26.5元", "实收款:26.5元", "总数量:3件", "谢谢惠顾" })
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("进口特级初榨橄榄油礼盒装五百毫升")));
    // Index 14 is the first item line; the text before its ellipsis must appear in the PDF while
    // the full name must not.
    EXPECT_TRUE(lines[14].text.contains(ReceiptBuilder::kEllipsis)) << lines[14].text.toStdString();
    EXPECT_TRUE(text.contains(lines[14].text.left(lines[14].text.indexOf(ReceiptBuilder::kEllipsis))));

    // The picture is in the PDF, and a CJK face carries the text.
    QProcess images;
    images.start(QStringLiteral("pdfimages"), { QStringLiteral("-list"), file });
    images.waitForFinished();
    // pdfimages -list prints two header lines before one line per image, so three lines mean at
    // least one embedded image.
    EXPECT_GE(QString::fromUtf8(images.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).size(), 3);
    QProcess fonts;
    fonts.start(QStringLiteral("pdffonts"), { file });
    fonts.waitForFinished();
    // pdffonts shows font names without spaces, hence the spaces are removed from the family
    // before a case-insensitive search.
    const QString family = ReceiptPainter::resolvedFamily();
    EXPECT_TRUE(
        QString::fromUtf8(fonts.readAllStandardOutput()).contains(QString(family).remove(' '), Qt::CaseInsensitive))
        << family.toStdString();
}

TEST_F(ReceiptTest, NoDefaultPrinterIsAClearError)
{
    if (!QPrinterInfo::defaultPrinterName().isEmpty())
        GTEST_SKIP() << "this machine has a default printer";
    // Clearing the PDF output directory means print has to find a real default printer, and it is
    // expected to throw TallyoError naming its absence.
    PrinterAccess::setPdfOutputDir(QString());
    try {
        ReceiptPrinter::print(sample(), QImage());
        FAIL() << "printed without a printer";
    } catch (const TallyoError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("没有设置默认打印机"))) << e.what();
    }
}
