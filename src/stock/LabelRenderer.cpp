/*
 * Turns label templates from millimetres into device pixels and paints them: text in a font shrunk
 * to fit its box, barcodes through BarcodePainter. paint does the drawing for every output.
 * image() paints onto a white image sized from the page, and writePdf paints once per page onto a
 * PDF writer at a fixed 1200 dpi. barcodeProblem runs each code through BarcodePainter on a
 * scratch image to learn whether it can be drawn, either at a given resolution or in a box so
 * large that only encoding failures show.
 */
#include "stock/LabelRenderer.h"

#include "core/Errors.h"
#include "platform/BarcodePainter.h"

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>

namespace {
// Millimetres times dpi / 25.4 give device pixels.
constexpr double kMmPerInch = 25.4;

QRectF toDevice(const QRectF& mm, double dpi)
{
    const double k = dpi / kMmPerInch;
    return QRectF(mm.x() * k, mm.y() * k, mm.width() * k, mm.height() * k);
}
} // namespace

void LabelRenderer::paint(QPainter& painter, const LabelTemplate& label, double dpi)
{
    // The outer save/restore hands the painter back to the caller with its own font and pen.
    painter.save();
    for (const LabelObject& o : label.objects()) {
        const QRectF r = toDevice(o.rectMm, dpi);
        if (o.kind == LabelObject::Kind::Barcode) {
            // A barcode object with no code draws nothing at all.
            if (o.text.isEmpty())
                continue;
            BarcodePainter bars;
            // The code type is chosen from the code text itself.
            bars.paint(painter, r, BarcodePainter::kindForCode(o.text), o.text, o.humanReadable);
            continue;
        }
        painter.setFont(fittedFont(o, r, dpi, painter.device()));
        painter.setPen(Qt::black);
        // Horizontal alignment comes from the template, but vertical alignment is always centred.
        // The wrap flag picks word wrap or a single line.
        int flags = static_cast<int>(o.align) | Qt::AlignVCenter;
        flags |= o.wrap ? Qt::TextWordWrap : Qt::TextSingleLine;
        // The clip gets its own save/restore so that one object's clip does not cut off the next
        // object.
        painter.save();
        painter.setClipRect(r);
        painter.drawText(r, flags, o.text);
        painter.restore();
    }
    painter.restore();
}

QFont LabelRenderer::fittedFont(const LabelObject& o, const QRectF& box, double dpi, QPaintDevice* device)
{
    // An empty family falls back to Noto Sans CJK SC. Points become pixels as size / 72 * dpi; for
    // example 9 pt at 203 dpi is 25.375, rounded to 25, and the size is never below 1.
    QFont font(o.fontFamily.isEmpty() ? QStringLiteral("Noto Sans CJK SC") : o.fontFamily);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(o.fontSizePt / 72.0 * dpi))));
    font.setBold(o.bold);
    if (!o.wrap) {
        // A line too long for its box is set smaller rather than run into its neighbours.
        const double advance = QFontMetricsF(font, device).horizontalAdvance(o.text);
        if (advance > box.width() && advance > 0)
            font.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * box.width() / advance)));
        return font;
    }
    // Wrapped lines that would run below the box are set smaller until all of them fit,
    // rather than be clipped or lost.
    const auto fits = [&](int pixelSize) {
        QFont f = font;
        f.setPixelSize(pixelSize);
        // The measuring box has the object's width and an almost unbounded height, so the wrapped
        // height comes back in full.
        const QRectF needed = QFontMetricsF(f, device).boundingRect(
            QRectF(0, 0, box.width(), 1e6), static_cast<int>(o.align) | Qt::TextWordWrap, o.text);
        return needed.height() <= box.height() && needed.width() <= box.width();
    };
    if (fits(font.pixelSize()))
        return font;
    // Binary search for the largest size from 1 up to the current one that fits. mid rounds up, so
    // low = mid always moves the search. When nothing fits, the result is 1.
    int low = 1;
    int high = font.pixelSize();
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        if (fits(mid))
            low = mid;
        else
            high = mid - 1;
    }
    font.setPixelSize(low);
    return font;
}

QString LabelRenderer::barcodeProblem(const LabelTemplate& label, double dpi)
{
    for (const LabelObject& o : label.objects()) {
        if (o.kind != LabelObject::Kind::Barcode || o.text.isEmpty())
            continue;
        // Drawn at the printer's resolution when known: a code with more bars than the
        // box has dots cannot be printed readably.
        const QRectF box = dpi > 0 ? toDevice(o.rectMm, dpi) : QRectF(0, 0, 1e6, 1e6);
        // Only the return of paint and bars.error() matter here; the 1x1 image just gives the
        // painter a device.
        QImage scratch(1, 1, QImage::Format_RGB32);
        QPainter p(&scratch);
        BarcodePainter bars;
        if (!bars.paint(p, box, BarcodePainter::kindForCode(o.text), o.text, o.humanReadable))
            return QStringLiteral("%1: %2").arg(o.text, bars.error());
    }
    return QString();
}

QImage LabelRenderer::image(const LabelTemplate& label, double dpi)
{
    const QSizeF mm = label.pageSizeMm();
    // Rounded up so the whole label fits on the image; 40 mm at 203 dpi is 319.7, giving 320
    // pixels.
    const QSize px(static_cast<int>(std::ceil(mm.width() / kMmPerInch * dpi)),
        static_cast<int>(std::ceil(mm.height() / kMmPerInch * dpi)));
    QImage img(px, QImage::Format_RGB32);
    img.fill(Qt::white);
    // dpi / 0.0254 gives dots per metre, so the image keeps its resolution; 300 dpi gives 11811.
    const int dotsPerMeter = static_cast<int>(std::lround(dpi / 0.0254));
    img.setDotsPerMeterX(dotsPerMeter);
    img.setDotsPerMeterY(dotsPerMeter);
    QPainter p(&img);
    paint(p, label, dpi);
    return img;
}

void LabelRenderer::writePdf(const LabelTemplate& label, const QString& path, int pages)
{
    QPdfWriter pdf(path);
    // PDF pages are always painted at 1200 dpi.
    constexpr int kDpi = 1200;
    pdf.setResolution(kDpi);
    pdf.setPageLayout(
        QPageLayout(QPageSize(label.pageSizeMm(), QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
            QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter p;
    // begin fails when the file cannot be opened for writing, and that becomes a TallyoError
    // naming the path.
    if (!p.begin(&pdf))
        throw TallyoError(QStringLiteral("无法写入 %1").arg(path));
    for (int i = 0; i < pages; ++i) {
        // The writer already starts on a page, so a new page is only added between copies.
        if (i > 0)
            pdf.newPage();
        paint(p, label, kDpi);
    }
    p.end();
}
