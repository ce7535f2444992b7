#pragma once

#include "stock/LabelTemplate.h"

#include <QString>

#include <functional>

#include <optional>

class QPrinter;
class QWidget;

// Label output on paper: the default printer at the label's own page size without a
// print dialog, or the print-preview window.
class LabelPrinter {
public:
    // What became of a queued job, on the application's thread: empty when the printer
    // took it, else why not.
    using Done = std::function<void(const QString& failed)>;
    // The most labels one print asks for: a barcode scanned into the count field by
    // mistake (an EAN-8 code is 8 digits) would keep the printer busy for days.
    static constexpr int kMaxCopies = 9999;
    // Queues `copies` labels for the default printer on the printing thread (PrintThread),
    // so that a slow printing system never holds the window; a count of 0 prints nothing.
    // False with *error set, and nothing queued, when there is no printer to print on or a
    // barcode cannot be printed at its resolution; `done` tells whether the printer took it.
    static bool print(const LabelTemplate& page, int copies, QString* error, Done done = {});
    // Shows the preview window modally; an empty report shows a blank page.
    static void preview(const std::optional<LabelTemplate>& page, QWidget* parent);

    // Page size in millimetres, no margins, coordinates from the paper's corner.
    static void setUpPrinter(QPrinter& printer, const QSizeF& pageSizeMm);
    // Empty when the printer took the pages, else why not.
    static QString paintPages(QPrinter& printer, const LabelTemplate& page, int pages);
};
