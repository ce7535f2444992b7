/*
 * Turns receipt lines into ESC/POS bytes. Paper width sets the dots and cells of a line, and the
 * builder lays lines out in the printer's cell measure. encode writes the lines after a reset and
 * line spacing: a picture replaces the top blank lines, barcode lines become raster images, and a
 * cut follows.
 */
#include "sales/EscPosReceipt.h"

#include "platform/BarcodePainter.h"
#include "platform/EscPos.h"

#include <QPainter>

int EscPosReceipt::dotsPerLine(int paperWidthMm)
{
    // Any width under 80 mm counts as 58 mm paper: 384 dots, which cellsPerLine divides into 32
    // cells of 12 dots. 80 mm and wider gives 576 dots and 48 cells.
    return paperWidthMm >= 80 ? 576 : 384;
}

int EscPosReceipt::cellsPerLine(int paperWidthMm)
{
    return dotsPerLine(paperWidthMm) / kCellDots;
}

ReceiptBuilder::Measure EscPosReceipt::measure()
{
    return [](const QString& text) { return EscPos::cells(text); };
}

QSize EscPosReceipt::pictureDots()
{
    const int height = ReceiptBuilder::kPictureLines * kLineSpacingDots;
    // Integer division: a picture 230 dots tall is 240 wide.
    return QSize(height * 120 / 115, height);
}

std::vector<ReceiptLine> EscPosReceipt::lines(const ReceiptData& data, int paperWidthMm)
{
    return ReceiptBuilder(measure(), cellsPerLine(paperWidthMm)).build(data);
}

QImage EscPosReceipt::barcodeImage(const QString& number, int dotsWide)
{
    // The painter gives every module the same whole number of dots and centres the symbol.
    QImage out(dotsWide, kBarcodeDots, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    BarcodePainter().paint(painter, QRectF(0, 0, dotsWide, kBarcodeDots), BarcodePainter::Kind::Code128, number);
    return out;
}

QByteArray EscPosReceipt::encode(const std::vector<ReceiptLine>& lines, const QImage& picture, int dotsWide)
{
    QByteArray out = EscPos::initialise() + EscPos::lineSpacing(kLineSpacingDots);
    std::size_t first = 0;
    if (!picture.isNull()) {
        // The picture takes the place of the blank lines at the top.
        const QSize size = pictureDots();
        out += EscPos::raster(picture, size.width(), size.height());
        // Capped at the line count, so a receipt with fewer lines than the picture covers prints
        // no text.
        first = std::min<std::size_t>(ReceiptBuilder::kPictureLines, lines.size());
    }
    for (std::size_t i = first; i < lines.size(); ++i) {
        const ReceiptLine& line = lines[i];
        if (!line.barcode.isEmpty()) {
            out += EscPos::raster(barcodeImage(line.barcode, dotsWide), dotsWide, kBarcodeDots);
            continue;
        }
        const bool large = line.pointSize > ReceiptBuilder::kBodyPointSize;
        if (large)
            out += EscPos::doubleHeight(true) + EscPos::bold(true);
        out += EscPos::line(line.text);
        // Size and weight are switched back off after each large line, so the next line prints at
        // normal size.
        if (large)
            out += EscPos::doubleHeight(false) + EscPos::bold(false);
    }
    out += EscPos::cut();
    return out;
}
