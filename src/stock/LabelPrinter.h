#pragma once

#include "stock/LabelTemplate.h"

#include <QString>

#include <optional>

class QPrinter;
class QWidget;

// Label output on paper: the default printer at the label's own page size without a
// print dialog, or the print-preview window.
class LabelPrinter {
public:
    // Prints `copies` labels; a count of 0 prints nothing. False with *error set when
    // there is no printer to print on, a barcode cannot be printed at its resolution, or
    // the printer does not take the job.
    static bool print(const LabelTemplate& page, int copies, QString* error);
    // Shows the preview window modally; an empty report shows a blank page.
    static void preview(const std::optional<LabelTemplate>& page, QWidget* parent);

    // Page size in millimetres, no margins, coordinates from the paper's corner.
    static void setUpPrinter(QPrinter& printer, const QSizeF& pageSizeMm);
    // Empty when the printer took the pages, else why not.
    static QString paintPages(QPrinter& printer, const LabelTemplate& page, int pages);
};
