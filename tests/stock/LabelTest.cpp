/*
 * Tests the label pipeline below the window. LabelTemplate reads a .fr3 XML template into named
 * text and barcode objects with rectangles in millimetres, and LabelReport loads a template and
 * passes every object through the callback given to prepare(). LabelFilling::apply is that
 * callback here and fills objects according to which radio button was checked. LabelRenderer draws
 * a filled page as a PDF or as an image at a chosen dpi, and LabelTools reads the text back and
 * decodes the barcodes. LabelDesign saves and loads the large-label design in the barcode section
 * of the config file.
 */
#include "LabelToolsForTests.h"
#include "TestEnv.h"

#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/Paths.h"
#include "stock/LabelDesign.h"
#include "stock/LabelFilling.h"
#include "stock/LabelRenderer.h"
#include "stock/LabelReport.h"
#include "stock/LabelTemplate.h"

#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {
// Fullwidth yen sign that small-label prices start with.
const QString kYen = QStringLiteral("\uFFE5");

// Loads one of the shipped templates by file name through Paths::labelTemplate.
LabelTemplate loadDefault(const QString& file)
{
    return LabelTemplate::fromFile(Paths::labelTemplate(file));
}

// Takes the same path as printing: LabelReport loads the template and prepare passes each object
// through the filling. On a load or prepare failure it records a test failure and returns an empty
// LabelTemplate, so the calling test runs on into checks that then fail.
LabelTemplate filled(const QString& file, const LabelFilling& f)
{
    LabelReport report;
    EXPECT_TRUE(report.loadFromFile(Paths::labelTemplate(file)));
    const auto page = report.prepare([&f](LabelObject& o) { f.apply(o); });
    EXPECT_TRUE(page.has_value());
    return page ? *page : LabelTemplate();
}

// <missing> makes an absent object show in a failed comparison instead of matching an empty text.
QString textOf(const LabelTemplate& t, const QString& name)
{
    const LabelObject* o = t.find(name);
    return o ? o->text : QStringLiteral("<missing>");
}

// A large-label filling with an EAN-13 code, a title, price 2.5 and eleven lines; the tests change
// the checked buttons on copies of it.
LabelFilling largeDesign()
{
    LabelFilling f;
    f.largeChecked = true;
    f.labelBarcode = QStringLiteral("6901234567892");
    f.title = QStringLiteral("农夫山泉矿泉水");
    f.retailPrice = QStringLiteral("2.5");
    for (int i = 1; i <= 11; ++i)
        f.lines << QStringLiteral("第%1行内容").arg(i);
    return f;
}
} // namespace

class LabelTest : public TestEnv { };

TEST_F(LabelTest, DefaultTemplatesHaveTheirSizeAndNamedObjects)
{
    struct Case {
        QString file;
        QSizeF size;
        QStringList texts;
    };
    // The 90*30 template has Memotitle, Memormb and Memo1 to Memo11.
    QStringList large = { QStringLiteral("Memotitle"), QStringLiteral("Memormb") };
    for (int i = 1; i <= 11; ++i)
        large << QStringLiteral("Memo%1").arg(i);
    const Case cases[] = {
        { QStringLiteral("U9030.fr3"), QSizeF(90, 30), large },
        { QStringLiteral("U4030.fr3"), QSizeF(40, 30), { QStringLiteral("Memo1"), QStringLiteral("Memo2") } },
        { QStringLiteral("U2515.fr3"), QSizeF(25, 15), { QStringLiteral("Memo1") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const LabelTemplate t = loadDefault(c.file);
        EXPECT_EQ(t.pageSizeMm(), c.size);
        // Every template has a barcode object named BarCode1.
        const LabelObject* bars = t.find(QStringLiteral("BarCode1"));
        ASSERT_NE(bars, nullptr);
        EXPECT_EQ(bars->kind, LabelObject::Kind::Barcode);
        for (const QString& name : c.texts) {
            const LabelObject* o = t.find(name);
            ASSERT_NE(o, nullptr) << name.toStdString();
            EXPECT_EQ(o->kind, LabelObject::Kind::Text);
        }
        for (const LabelObject& o : t.objects()) {
            // The page rectangle in millimetres from the top-left corner, like rectMm.
            const QRectF page(QPointF(0, 0), c.size);
            EXPECT_TRUE(page.contains(o.rectMm)) << o.name.toStdString() << " lies off the label";
            // Neighbours keep a gap, or two full lines read as one.
            for (const LabelObject& other : t.objects())
                EXPECT_TRUE(&o == &other || !o.rectMm.adjusted(-0.09, -0.09, 0.09, 0.09).intersects(other.rectMm))
                    << o.name.toStdString() << " touches " << other.name.toStdString();
        }
        // The file format round-trips.
        const LabelTemplate again = LabelTemplate::fromXml(t.toXml());
        // After writing and rereading the XML, the object count, the last object's rectangle and
        // the first object's text must match.
        ASSERT_EQ(again.objects().size(), t.objects().size());
        EXPECT_EQ(again.objects().last().rectMm, t.objects().last().rectMm);
        EXPECT_EQ(again.objects().first().text, t.objects().first().text);
    }
}

TEST_F(LabelTest, RenderedLabelsCarryTheFilledTextsAndADecodableBarcode)
{
    // A 14-digit code expected to decode as Code 128, and a name with & that must come through as
    // typed.
    LabelFilling small4030;
    small4030.smallChecked = true;
    small4030.smallSize = QStringLiteral("40*30");
    small4030.barcode = QStringLiteral("20240305080910"); // a locally generated code: Code 128
    small4030.name = QStringLiteral("可乐&雪碧");
    small4030.price = QStringLiteral("3.5");
    // 25*15 has no name field, so only barcode and price are set.
    LabelFilling small2515;
    small2515.smallChecked = true;
    small2515.smallSize = QStringLiteral("25*15");
    small2515.barcode = QStringLiteral("6921168509256");
    small2515.price = QStringLiteral("12");

    struct Case {
        QString file;
        LabelFilling filling;
        QStringList texts;
        QString symbol;
        QString pageSize; // points
    };
    QStringList largeTexts = { QStringLiteral("农夫山泉矿泉水"), QStringLiteral("RMB2.5") };
    for (int i = 1; i <= 11; ++i)
        largeTexts << QStringLiteral("第%1行内容").arg(i);
    // Page sizes in points: 90*30 mm is 255 x 85, 40*30 mm is 113 x 85 and 25*15 mm is 71 x 43,
    // each side mm/25.4*72 rounded.
    const Case cases[] = {
        { QStringLiteral("U9030.fr3"), largeDesign(), largeTexts, QStringLiteral("EAN-13:6901234567892"),
            QStringLiteral("255 x 85") },
        { QStringLiteral("U4030.fr3"), small4030, { QStringLiteral("可乐&雪碧"), kYen + QStringLiteral("3.5") },
            QStringLiteral("CODE-128:20240305080910"), QStringLiteral("113 x 85") },
        { QStringLiteral("U2515.fr3"), small2515, { kYen + QStringLiteral("12") },
            QStringLiteral("EAN-13:6921168509256"), QStringLiteral("71 x 43") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const LabelTemplate page = filled(c.file, c.filling);
        // Output files go into the app directory, named after the template.
        const QString pdf = appDir() + QStringLiteral("/") + c.file + QStringLiteral(".pdf");
        LabelRenderer::writePdf(page, pdf);
        const QString text = LabelTools::pdfText(pdf);
        for (const QString& t : c.texts)
            EXPECT_TRUE(text.contains(LabelTools::normalized(t)))
                << t.toStdString() << " not in " << text.toStdString();
        EXPECT_EQ(LabelTools::pdfPageSize(pdf), c.pageSize);
        EXPECT_EQ(LabelTools::decodePdf(pdf), QStringList { c.symbol });

        const QString png = appDir() + QStringLiteral("/") + c.file + QStringLiteral(".png");
        // The same page as a 600 dpi image must decode to the same symbol.
        ASSERT_TRUE(LabelRenderer::image(page, 600).save(png));
        EXPECT_EQ(LabelTools::decodeImage(png), QStringList { c.symbol });
    }
}

TEST_F(LabelTest, FillingFollowsTheRadioButtonsNotTheLabel)
{
    // The unfilled template, for comparing filled texts against.
    const LabelTemplate large = loadDefault(QStringLiteral("U9030.fr3"));

    // Neither radio button: the template's own texts and barcode.
    LabelFilling none = largeDesign();
    // Neither button checked; the small barcode is set to show it is ignored too.
    none.largeChecked = false;
    none.barcode = QStringLiteral("123");
    const LabelTemplate kept = filled(QStringLiteral("U9030.fr3"), none);
    // Every object, BarCode1 included, keeps its template text.
    for (const LabelObject& o : large.objects())
        EXPECT_EQ(textOf(kept, o.name), o.text) << o.name.toStdString();

    // The small label's choice on the large template: only BarCode1, Memo1 and Memo2.
    LabelFilling small = largeDesign();
    small.largeChecked = false;
    small.smallChecked = true;
    small.smallSize = QStringLiteral("40*30");
    small.barcode = QStringLiteral("6901234567892");
    small.name = QStringLiteral("苹果");
    // A negative price is still filled, after kYen.
    small.price = QStringLiteral("-1");
    const LabelTemplate mixed = filled(QStringLiteral("U9030.fr3"), small);
    // Even on the large template, BarCode1 takes the small barcode and Memo1 and Memo2 the name
    // and price.
    EXPECT_EQ(textOf(mixed, QStringLiteral("BarCode1")), QStringLiteral("6901234567892"));
    EXPECT_EQ(textOf(mixed, QStringLiteral("Memo1")), QStringLiteral("苹果"));
    EXPECT_EQ(textOf(mixed, QStringLiteral("Memo2")), kYen + QStringLiteral("-1"));
    // The design's title, price and other lines keep the template's texts.
    for (const QString& name :
        { QStringLiteral("Memotitle"), QStringLiteral("Memormb"), QStringLiteral("Memo3"), QStringLiteral("Memo11") })
        EXPECT_EQ(textOf(mixed, name), textOf(large, name)) << name.toStdString();

    // A size the small labels do not know fills nothing.
    small.smallSize = QStringLiteral("30*20");
    const LabelTemplate unknown = filled(QStringLiteral("U4030.fr3"), small);
    const LabelTemplate u4030 = loadDefault(QStringLiteral("U4030.fr3"));
    for (const LabelObject& o : u4030.objects())
        EXPECT_EQ(textOf(unknown, o.name), o.text) << o.name.toStdString();

    // The large choice fills every design field, "RMB " with its blank.
    const LabelTemplate design = filled(QStringLiteral("U9030.fr3"), largeDesign());
    EXPECT_EQ(textOf(design, QStringLiteral("Memormb")), QStringLiteral("RMB 2.5"));
    EXPECT_EQ(textOf(design, QStringLiteral("Memo11")), QStringLiteral("第11行内容"));
    EXPECT_EQ(textOf(design, QStringLiteral("BarCode1")), QStringLiteral("6901234567892"));
}

TEST_F(LabelTest, DesignIsWrittenInOrderAndReadBackWithoutTheBarcode)
{
    // A key in another section must survive the save.
    IniFile(configPath()).write(QStringLiteral("Receipt"), QStringLiteral("title"), QStringLiteral("小店"));
    LabelDesign d;
    // A comma and an equals sign in the value must come back unchanged.
    d.title = QStringLiteral("标题, 带逗号 = 等号");
    d.retailPrice = QStringLiteral("9.9");
    d.barcode = QStringLiteral("6901234567892");
    for (int i = 1; i <= 11; ++i)
        d.lines << (i == 5 ? QString() : QStringLiteral("行%1").arg(i));
    d.save(configPath());

    // Reads the raw file to find the order of the keys under [barcode], up to the next section
    // header.
    QFile f(configPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    QStringList keys;
    bool inBarcode = false;
    for (const QString& line : text.split(u'\n')) {
        const QString l = line.trimmed();
        if (l.startsWith(u'['))
            inBarcode = l == u"[barcode]";
        else if (inBarcode && l.contains(u'='))
            keys << l.section(u'=', 0, 0);
    }
    QStringList expected
        = { QStringLiteral("Edit_title"), QStringLiteral("Edit_lingshoujia"), QStringLiteral("Edit_barcode") };
    for (int i = 1; i <= 11; ++i)
        expected << QStringLiteral("Edit%1").arg(i);
    // Title, retail price, barcode, then Edit1 to Edit11: fourteen keys in this order.
    EXPECT_EQ(keys, expected);

    const LabelDesign back = LabelDesign::load(configPath());
    EXPECT_EQ(back.title, d.title);
    EXPECT_EQ(back.retailPrice, d.retailPrice);
    EXPECT_EQ(back.lines, d.lines);
    // The barcode is saved but load leaves it empty.
    EXPECT_TRUE(back.barcode.isEmpty());
    EXPECT_EQ(IniFile(configPath()).read(QStringLiteral("Receipt"), QStringLiteral("title")), QStringLiteral("小店"));

    // Nothing stored yet: every field empty.
    QFile::remove(configPath());
    const LabelDesign empty = LabelDesign::load(configPath());
    EXPECT_TRUE(empty.title.isEmpty());
    // Without a file, load still returns eleven lines, all empty.
    EXPECT_EQ(empty.lines, QStringList(11, QString()));
}

TEST_F(LabelTest, ReportFromAMissingOrBrokenTemplate)
{
    LabelReport report;
    const QString missing = appDir() + QStringLiteral("/src/U0000.fr3");
    // A missing file throws nothing: loadFromFile returns false and the report keeps the path.
    EXPECT_FALSE(report.loadFromFile(missing));
    EXPECT_TRUE(report.isEmpty());
    EXPECT_EQ(report.missingFile(), missing);
    // prepare on an empty report yields no page.
    EXPECT_FALSE(report.prepare({}).has_value());

    struct Case {
        QByteArray xml;
        QString fault;
    };
    // Each broken template must throw TallyoError naming the file and the fault: a missing height,
    // a wrong root element, an unknown element, a non-numeric x, and XML cut off inside a tag.
    const Case cases[] = {
        { "<label width=\"40\"></label>", QStringLiteral("height") },
        { "<report/>", QStringLiteral("<label>") },
        { "<label width=\"40\" height=\"30\"><circle/></label>", QStringLiteral("circle") },
        { "<label width=\"40\" height=\"30\"><text name=\"Memo1\" x=\"a\" y=\"0\" width=\"1\" height=\"1\"/></label>",
            QStringLiteral("'a'") },
        { "<label width=\"40\" height=\"30\"><text name=\"Memo1\"", QStringLiteral("第") },
    };
    for (const Case& c : cases) {
        // The same path is rewritten each case, and Truncate clears the earlier content.
        const QString path = appDir() + QStringLiteral("/src/broken.fr3");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.xml);
        f.close();
        try {
            report.loadFromFile(path);
            // Reached only if loading threw nothing.
            ADD_FAILURE() << "accepted " << c.xml.constData();
        } catch (const TallyoError& e) {
            EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(c.fault)) << e.message().toStdString();
        }
    }
}

TEST_F(LabelTest, ALongLineIsSetSmallerToFitItsBox)
{
    // A 20 mm wide, 10 mm high box holding a 12 pt text far longer than the box.
    const LabelTemplate t
        = LabelTemplate::fromXml("<label width=\"40\" height=\"10\">"
                                 "<text name=\"Memo1\" x=\"0\" y=\"0\" width=\"20\" height=\"10\" size=\"12\">"
                                 "特别长的商品名称特别长的商品名称特别长的商品名称</text></label>");
    const QImage img = LabelRenderer::image(t, 300);
    // The box's right edge in pixels at 300 dpi: 20/25.4*300 = 236.2, cut to 236, plus one pixel
    // of slack gives 237.
    const int boxRight = static_cast<int>(20 / 25.4 * 300) + 1;
    // 12 pt at 300 dpi: 12/72*300 = 50 pixels.
    const int fullHeight = static_cast<int>(12 / 72.0 * 300); // glyph height at the template's size
    // Bounding box of all dark pixels; right stays -1 if nothing is dark.
    int left = img.width(), right = -1, top = img.height(), bottom = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, 0) << "nothing painted";
    EXPECT_LE(right, boxRight);
    // More than 189 pixels, 80% of 237: the text runs across the box instead of being cut at its
    // edge.
    EXPECT_GT(right, boxRight * 8 / 10); // the whole line, across the box
    // Under 25 pixels, half of the 50 pixels the template size would take.
    EXPECT_LT(bottom - top, fullHeight / 2); // set smaller, not cut off at the box
}

TEST_F(LabelTest, AStretchedBarcodeKeepsItsDigitsInProportion)
{
    // The same code in boxes of one width and growing height: the digits under the bars
    // keep their size (they follow the bar width), instead of growing into the bars.
    QList<int> digitHeights;
    for (const int heightMm : { 20, 40 }) {
        const LabelTemplate t = LabelTemplate::fromXml(
            QStringLiteral("<label width=\"30\" height=\"%1\"><barcode name=\"BarCode1\" x=\"0\" y=\"0\" width=\"30\" "
                           "height=\"%1\">20240305080910</barcode></label>")
                .arg(heightMm)
                .toUtf8());
        const QImage img = LabelRenderer::image(t, 300);
        auto rowIsWhite = [&img](int y) {
            for (int x = 0; x < img.width(); ++x)
                if (qGray(img.pixel(x, y)) < 128)
                    return false;
            return true;
        };
        // Walks up from the bottom past white rows to the lowest dark row, the bottom of the
        // digits.
        int bottom = img.height() - 1;
        while (bottom > 0 && rowIsWhite(bottom))
            --bottom;
        int top = bottom;
        // Then up through dark rows to the first white row, the gap above the digits.
        while (top > 0 && !rowIsWhite(top - 1))
            --top;
        // top of 0 means the dark area reached the top of the image without a gap.
        ASSERT_GT(top, 0) << "no gap between the bars and the digits";
        digitHeights << bottom - top + 1;
    }
    // Doubling the box height may change the digit height by at most 2 pixels.
    EXPECT_NEAR(digitHeights[1], digitHeights[0], 2) << digitHeights[0] << " / " << digitHeights[1];
}

// The shipped templates' own texts show where things go, nothing more: a label printed
// without a layout chosen carries no price and no code that a till would scan.
TEST_F(LabelTest, UnfilledTemplatesCarryNoPriceAndNoBarcode)
{
    // LabelFilling{} checks neither button, so every template keeps its own texts.
    for (const QString& file :
        { QStringLiteral("U9030.fr3"), QStringLiteral("U4030.fr3"), QStringLiteral("U2515.fr3") }) {
        SCOPED_TRACE(file.toStdString());
        const LabelTemplate page = filled(file, LabelFilling {});
        for (const LabelObject& o : page.objects()) {
            // Neither a yen sign nor any digit in any object text, barcode objects included.
            EXPECT_FALSE(o.text.contains(kYen)) << o.name.toStdString();
            EXPECT_FALSE(o.text.contains(QRegularExpression(QStringLiteral("[0-9]")))) << o.name.toStdString();
        }
        const QString png = appDir() + QStringLiteral("/blank-") + file + QStringLiteral(".png");
        ASSERT_TRUE(LabelRenderer::image(page, 300).save(png));
        // The drawn image must hold no decodable symbol.
        EXPECT_EQ(LabelTools::decodeImage(png), QStringList {});
    }
}

// 40*30: a name that wraps to three lines at the template's size is set smaller until
// every line fits the box, as a one-line text is; a short name keeps its size.
TEST_F(LabelTest, ALongNameOnThe40x30LabelFitsItsBox)
{
    // The label printer resolution named in the test below.
    constexpr double kDpi = 203;
    const LabelTemplate t = loadDefault(QStringLiteral("U4030.fr3"));
    const LabelObject* memo = t.find(QStringLiteral("Memo1"));
    // The test needs the wrapping case, so Memo1 on the 40*30 template must wrap.
    ASSERT_TRUE(memo && memo->wrap);
    // Memo1's box converted from millimetres to pixels at 203 dpi.
    const QRectF box(0, 0, memo->rectMm.width() / 25.4 * kDpi, memo->rectMm.height() / 25.4 * kDpi);
    QImage device(10, 10, QImage::Format_RGB32);
    // A small image that carries 203 dpi for the font metrics: 203/0.0254 = 7992 dots per metre.
    device.setDotsPerMeterX(static_cast<int>(kDpi / 0.0254));
    device.setDotsPerMeterY(static_cast<int>(kDpi / 0.0254));
    // The template's font size in pixels: fontSizePt/72*203, rounded.
    const int templateSize = static_cast<int>(std::lround(memo->fontSizePt / 72.0 * kDpi));

    const struct {
        const char* name;
        bool smaller;
    } cases[] = { { "可乐", false }, { "农夫山泉天然矿泉水550ml整箱装二十四瓶特惠家庭装超值", true },
        { "Imported extra virgin olive oil from Spain, cold pressed, one litre bottle", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LabelObject o = *memo;
        o.text = QString::fromUtf8(c.name);
        // The returned pixel size, compared with templateSize, shows whether the font was shrunk.
        const QFont font = LabelRenderer::fittedFont(o, box, kDpi, &device);
        EXPECT_EQ(font.pixelSize() < templateSize, c.smaller) << font.pixelSize() << " / " << templateSize;
        // Measures the text wrapped at the box width with the object's alignment; both the height
        // and the width it needs must fit the box.
        const QRectF needed
            = QFontMetricsF(font, &device)
                  .boundingRect(QRectF(0, 0, box.width(), 1e6), static_cast<int>(o.align) | Qt::TextWordWrap, o.text);
        EXPECT_LE(needed.height(), box.height());
        EXPECT_LE(needed.width(), box.width());
    }
}

namespace {
// Widths of the dark and light runs across the middle row of the barcode, in pixels.
QList<int> runsAcross(const QImage& img)
{
    // Samples one row, a third of the way down the image.
    const int y = img.height() / 3;
    QList<int> runs;
    int x = 0;
    // Skips the white margin on the left.
    while (x < img.width() && qGray(img.pixel(x, y)) >= 128)
        ++x;
    // last is the rightmost dark pixel, so the trailing white margin is not counted as a run.
    int last = x;
    for (int i = x; i < img.width(); ++i)
        if (qGray(img.pixel(i, y)) < 128)
            last = i;
    // Runs alternate starting with dark, because x now points at the first dark pixel.
    bool dark = true;
    int run = 0;
    for (; x <= last; ++x) {
        const bool d = qGray(img.pixel(x, y)) < 128;
        if (d == dark) {
            ++run;
        } else {
            // A colour change closes the current run and starts the next at length 1.
            runs << run;
            dark = d;
            run = 1;
        }
    }
    // The last run, ending at last, is dark.
    runs << run;
    return runs;
}
} // namespace

// A label printer has 203 dots per inch: every module of a 20-digit code on the small
// label gets the same whole number of dots, and the code reads back.
TEST_F(LabelTest, BarsAreWholePrinterDotsAndTooLongCodesAreNamed)
{
    // 20 digits, which Code 128 set C packs as ten pairs.
    const QString code = QStringLiteral("20240305080910123456");
    const LabelTemplate page = filled(QStringLiteral("U2515.fr3"), [&] {
        LabelFilling f;
        f.smallChecked = true;
        f.smallSize = QStringLiteral("25*15");
        f.barcode = code;
        f.price = QStringLiteral("12");
        return f;
    }());
    // Rendered at the printer's 203 dpi.
    const QImage img = LabelRenderer::image(page, 203);
    const QList<int> runs = runsAcross(img);
    ASSERT_FALSE(runs.isEmpty());
    // The narrowest run counts as one module; if every module is a whole number of dots, all runs
    // are multiples of it.
    const int module = *std::min_element(runs.begin(), runs.end());
    int modules = 0;
    for (int r : runs) {
        EXPECT_EQ(r % module, 0) << "a run of " << r << " dots with modules of " << module;
        EXPECT_LE(r / module, 4); // Code 128 bars and spaces are 1 to 4 modules wide
        modules += r / module;
    }
    // 11*12 + 13 = 145 modules.
    EXPECT_EQ(modules, 11 * (1 + 10 + 1) + 13); // start, ten digit pairs, check, stop
    const QString png = appDir() + QStringLiteral("/203dpi.png");
    ASSERT_TRUE(img.save(png));
    EXPECT_EQ(LabelTools::decodeImage(png), QStringList { QStringLiteral("CODE-128:") + code });
    // Empty when the code fits its box at this dpi.
    EXPECT_TRUE(LabelRenderer::barcodeProblem(page, 203).isEmpty());

    // Thirty letters need 365 modules: more than the 183 dots of the box at 203 dpi, but
    // they fit in its 543 dots at 600 dpi.
    LabelTemplate longer = page;
    // Changes only the barcode object's text; letters take one Code 128 symbol each.
    for (LabelObject& o : longer.objects())
        if (o.kind == LabelObject::Kind::Barcode)
            o.text = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZABCD");
    // (1 + 30 + 1)*11 + 13 = 365 modules: start, thirty letters, check and stop.
    const QString problem = LabelRenderer::barcodeProblem(longer, 203);
    EXPECT_TRUE(problem.startsWith(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZABCD: 条码太长")))
        << problem.toStdString();
    // At 600 dpi the same box has room, so no problem is reported.
    EXPECT_TRUE(LabelRenderer::barcodeProblem(longer, 600).isEmpty());
}
