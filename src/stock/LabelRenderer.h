#pragma once

#include "stock/LabelTemplate.h"

#include <QFont>
#include <QImage>
#include <QString>

class QPaintDevice;
class QPainter;

// Paints a label at its true size: the painter's device coordinates are taken as
// pixels at `dpi`, the label's top left corner at the origin.
class LabelRenderer {
public:
    static void paint(QPainter& painter, const LabelTemplate& label, double dpi);
    // The font a text object is painted in: its own size, or smaller so that the text
    // fits its box (one line across the width; wrapped lines within the height).
    static QFont fittedFont(const LabelObject& object, const QRectF& box, double dpi, QPaintDevice* device);
    // The label on a white image at that resolution.
    static QImage image(const LabelTemplate& label, double dpi);
    // Why a barcode of the label cannot be drawn ("code: reason"), or empty when all can;
    // with a resolution, also a code too long to be printed at it.
    static QString barcodeProblem(const LabelTemplate& label, double dpi = 0);
    // A PDF of `pages` identical pages of the label's size; raises TallyoError when the
    // file cannot be written.
    static void writePdf(const LabelTemplate& label, const QString& path, int pages = 1);
};
