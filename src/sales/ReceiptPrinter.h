#pragma once

#include "sales/ReceiptBuilder.h"

#include <QImage>

#include <vector>

// A till receipt on the system's default printer.
namespace ReceiptPrinter {
// Builds the lines with the printer's own font widths, prints them and the picture
// (null: none), and returns the lines printed. No default printer, or a job that
// cannot be started or finished, raises TallyoError with the reason.
std::vector<ReceiptLine> print(const ReceiptData& data, const QImage& picture);
}
