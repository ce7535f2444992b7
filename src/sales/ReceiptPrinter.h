#pragma once

#include "sales/ReceiptBuilder.h"

#include <QImage>

#include <functional>

#include <vector>

// A till receipt on the receipt printer of the section "Receipt" (key `printer`): the
// system's default printer when none is named, else an ESC/POS printer.
namespace ReceiptPrinter {
// Told once how a receipt ended, with its lines: printed, or not (its tip shown).
using Printed = std::function<void(const std::vector<ReceiptLine>& lines, bool printed)>;

// Builds the lines with the printer's own font widths and prints them and the picture
// (null: none); returns the lines. The receipt is queued for the printing thread
// (PrintThread) and this returns at once; `printed` runs on the application's thread once
// the printer or the printing system has taken it, or with the tip "小票未打印" when it
// could not, which says what is recorded all the same (the sale, the refund). No default
// printer raises TallyoError with the reason at once; a `printer` value that names none:
// the tip, and `printed`, at once. The sale is not touched either way.
std::vector<ReceiptLine> print(const ReceiptData& data, const QImage& picture, Printed printed = {});
// A refund receipt ("退货单") on the same printer, the same way.
std::vector<ReceiptLine> printRefund(const RefundReceiptData& data, Printed printed = {});
// Lines made elsewhere (a shift report) on the same printer, the same way; `kept` is what
// the tip says is recorded all the same (e.g. "交班已保存"), empty for nothing.
std::vector<ReceiptLine> printLines(
    const std::vector<ReceiptLine>& lines, const QString& kept = {}, Printed printed = {});
}
