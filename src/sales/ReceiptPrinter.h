#pragma once

#include "sales/ReceiptBuilder.h"

#include <QImage>

#include <vector>

// A till receipt on the receipt printer of the section "Receipt" (key `printer`): the
// system's default printer when none is named, else an ESC/POS printer.
namespace ReceiptPrinter {
// Builds the lines with the printer's own font widths, prints them and the picture
// (null: none), and returns the lines printed. On the default printer, no printer or a
// job that cannot be started or finished raises TallyoError with the reason. An ESC/POS
// printer that cannot be reached, or a `printer` value that names none, is told by a
// tip and raises ShownError; the sale is not touched either way.
std::vector<ReceiptLine> print(const ReceiptData& data, const QImage& picture);
}
