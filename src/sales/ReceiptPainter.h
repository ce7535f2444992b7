#pragma once

#include "sales/ReceiptBuilder.h"

#include <QFont>
#include <QImage>

#include <vector>

class QPagedPaintDevice;
class QPaintDevice;
class QPainter;

// Paints receipt lines as plain text, one below the other at the left edge, in the
// Song typeface (or the closest CJK serif face installed).
class ReceiptPainter {
public:
    // "宋体" (or another Song face) where installed; else Latin text in a fixed-pitch
    // face and Chinese in a CJK serif face (Noto Serif CJK, Source Han Serif), so the
    // blank-aligned columns keep their shape; Qt falls back per character beyond.
    static QFont font(int pointSize);
    // The face that prints the Chinese text of receipts on this system.
    static QString resolvedFamily();
    // Width of a text in the 8-point receipt font on the device, for fitting columns.
    static ReceiptBuilder::Measure measureOn(QPaintDevice* device);
    // Size of the picture on the device: as tall as the blank lines at the top,
    // with the 120 x 115 proportions of the window's image.
    static QSize pictureSize(QPaintDevice* device);

    // Paints on an active painter; a new page begins when a line does not fit. A null
    // picture paints none.
    static void paint(
        QPainter& painter, QPagedPaintDevice& device, const std::vector<ReceiptLine>& lines, const QImage& picture);
};
