#pragma once

#include "stock/LabelTemplate.h"

#include <QImage>
#include <QString>

class QPainter;

// Paints a label at its true size: the painter's device coordinates are taken as
// pixels at `dpi`, the label's top left corner at the origin.
class LabelRenderer {
public:
    static void paint(QPainter& painter, const LabelTemplate& label, double dpi);
    // The label on a white image at that resolution.
    static QImage image(const LabelTemplate& label, double dpi);
    // Why a barcode of the label cannot be drawn ("code: reason"), or empty when all can.
    static QString barcodeProblem(const LabelTemplate& label);
    // A PDF of `pages` identical pages of the label's size; raises TallyoError when the
    // file cannot be written.
    static void writePdf(const LabelTemplate& label, const QString& path, int pages = 1);
};
