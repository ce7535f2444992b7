#pragma once

#include "sales/ReceiptBuilder.h"

#include <QByteArray>
#include <QImage>

#include <vector>

// The till receipt for an ESC/POS thermal printer: the same lines as on paper from the
// default printer, measured in the printer's own font (12 x 24 dots: one cell for a
// Latin character, two for a Chinese one), so 32 cells a line on 58 mm paper and 48 on
// 80 mm; the heading twice as tall, the QR picture as a raster image over the blank
// lines kept for it, and a cut at the end.
namespace EscPosReceipt {
constexpr int kLineSpacingDots = 30;
constexpr int kCellDots = 12;

// Printable dots of a line: 384 on 58 mm paper, 576 on 80 mm.
int dotsPerLine(int paperWidthMm);
int cellsPerLine(int paperWidthMm);
ReceiptBuilder::Measure measure();
// Size of the picture in dots: as tall as the blank lines it covers, with the
// 120 x 115 proportions of the payment window's image.
QSize pictureDots();

std::vector<ReceiptLine> lines(const ReceiptData& data, int paperWidthMm);
// A null picture prints none (the receipt then has no blank lines for one either). A
// barcode line is a raster image of its Code 128 symbol, at most `dotsWide` wide.
QByteArray encode(const std::vector<ReceiptLine>& lines, const QImage& picture, int dotsWide = 384);
// The raster image of a barcode line: whole dots a bar, centred in `dotsWide`.
QImage barcodeImage(const QString& number, int dotsWide);
constexpr int kBarcodeDots = 80;
}
