/*
 * Picks receipt fonts from the installed families and paints ReceiptLine lists onto a paged device
 * from the top down. A new page is started when the next line would pass the page bottom. font(),
 * measureOn() and pictureSize() share one family list, built once per process. This keeps the body
 * widths ReceiptBuilder measures equal to the widths painted.
 */
#include "sales/ReceiptPainter.h"

#include "platform/BarcodePainter.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>

namespace {
// Song faces that carry their own half-width Latin letters, digits and blanks, which
// the receipt's blank-aligned columns are laid out for.
const QStringList kSongFaces = {
    QStringLiteral("宋体"),
    QStringLiteral("SimSun"),
    QStringLiteral("NSimSun"),
    QStringLiteral("AR PL UMing CN"),
    QStringLiteral("AR PL SungtiL GB"),
};
// Without one of those: Latin text from a fixed-pitch face, Chinese from a CJK serif.
const QStringList kFixedLatinFaces = {
    QStringLiteral("Noto Mono"),
    QStringLiteral("DejaVu Sans Mono"),
    QStringLiteral("Liberation Mono"),
    QStringLiteral("Nimbus Mono PS"),
};
const QStringList kCjkSerifFaces = {
    QStringLiteral("Noto Serif CJK SC"),
    QStringLiteral("Source Han Serif SC"),
    QStringLiteral("Noto Serif CJK TC"),
    QStringLiteral("Noto Sans Mono CJK SC"),
};

QString firstInstalled(const QStringList& faces)
{
    // The match ignores case, and the first listed face that is installed wins, so each list's
    // order is its preference.
    const QStringList installed = QFontDatabase::families();
    for (const QString& face : faces)
        if (installed.contains(face, Qt::CaseInsensitive))
            return face;
    return QString();
}

const QStringList& receiptFamilies()
{
    // The static is built on the first call, so fonts installed later in the process are not seen.
    static const QStringList families = [] {
        QStringList out;
        const QString song = firstInstalled(kSongFaces);
        // A song face alone covers both Latin and Chinese. Without one, the mono face comes first
        // so Latin glyphs come from it, and Chinese falls through to the CJK serif.
        if (!song.isEmpty()) {
            out << song;
        } else {
            const QString latin = firstInstalled(kFixedLatinFaces);
            if (!latin.isEmpty())
                out << latin;
            const QString cjk = firstInstalled(kCjkSerifFaces);
            if (!cjk.isEmpty())
                out << cjk;
        }
        // All song and CJK serif names are then appended as further fallbacks, installed or not,
        // without duplicates. The fixed Latin faces are not appended.
        for (const QStringList* list : { &kSongFaces, &kCjkSerifFaces })
            for (const QString& face : *list)
                if (!out.contains(face))
                    out << face;
        return out;
    }();
    return families;
}
} // namespace

QString ReceiptPainter::resolvedFamily()
{
    // This is one name only: a song face, else a CJK serif, else the system's general font. Unlike
    // receiptFamilies(), it never picks a fixed Latin face.
    static const QString family = [] {
        QString face = firstInstalled(kSongFaces);
        if (face.isEmpty())
            face = firstInstalled(kCjkSerifFaces);
        return face.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont).family() : face;
    }();
    return family;
}

QFont ReceiptPainter::font(int pointSize)
{
    QFont f;
    f.setFamilies(receiptFamilies());
    // The serif hint matters only when none of the listed families is present.
    f.setStyleHint(QFont::Serif);
    f.setPointSize(pointSize);
    return f;
}

ReceiptBuilder::Measure ReceiptPainter::measureOn(QPaintDevice* device)
{
    // The shared_ptr lets every copy of the returned function use the same metrics, which are
    // taken at the device's resolution.
    auto metrics = std::make_shared<QFontMetrics>(font(ReceiptBuilder::kBodyPointSize), device);
    return [metrics](const QString& text) { return metrics->horizontalAdvance(text); };
}

QSize ReceiptPainter::pictureSize(QPaintDevice* device)
{
    const QFontMetrics body(font(ReceiptBuilder::kBodyPointSize), device);
    const int height = body.lineSpacing() * ReceiptBuilder::kPictureLines;
    // For example, four lines of 20 give a height of 80 and a width of 80 * 120 / 115 = 83, in
    // integer division.
    return QSize(height * 120 / 115, height);
}

void ReceiptPainter::paint(
    QPainter& painter, QPagedPaintDevice& device, const std::vector<ReceiptLine>& lines, const QImage& picture)
{
    // The picture sits over the blank lines that the receipt keeps free at its top.
    if (!picture.isNull())
        painter.drawImage(QRect(QPoint(0, 0), pictureSize(&device)), picture);
    int y = 0;
    const int pageHeight = device.height();
    for (const ReceiptLine& line : lines) {
        const QFont f = font(line.pointSize);
        const QFontMetrics m(f, &device);
        if (!line.barcode.isEmpty()) {
            // A Code 128 symbol, three body lines tall, as wide as 24 body characters.
            const int height = m.lineSpacing() * 3;
            // The symbol is never wider than the device.
            const int width = std::min(device.width(), m.horizontalAdvance(QString(24, QLatin1Char('0'))));
            // The y > 0 check means something at the top of a page is drawn there even if it is
            // taller than the page, instead of starting empty pages.
            if (y > 0 && y + height > pageHeight) {
                device.newPage();
                y = 0;
            }
            BarcodePainter().paint(painter, QRectF(0, y, width, height), BarcodePainter::Kind::Code128, line.barcode);
            // Half a body line of space is left under the barcode.
            y += height + m.lineSpacing() / 2;
            continue;
        }
        // A text line breaks on its font height but advances by its line spacing.
        if (y > 0 && y + m.height() > pageHeight) {
            device.newPage();
            y = 0;
        }
        painter.setFont(f);
        // drawText() takes the baseline, so y plus the ascent puts the top of the text at y.
        painter.drawText(QPoint(0, y + m.ascent()), line.text);
        y += m.lineSpacing();
    }
}
