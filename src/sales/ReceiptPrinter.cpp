/*
 * Prints a receipt on the printer named in the Receipt settings, either the system's default
 * printer or an ESC/POS port. Each public entry passes its own way of making lines as a Build
 * function. printBuilt chooses the measure that suits the target (the QPrinter's fonts, or ESC/POS
 * cells for the paper width) before building, so columns fit the paper they go to. The job is then
 * queued on a printing worker and the lines are returned at once. toldWhenOver turns the job's end
 * into the cashier's tip and the caller's callback. A printer value that names no known kind is
 * reported at once instead.
 */
#include "sales/ReceiptPrinter.h"

#include "core/Errors.h"
#include "core/Session.h"
#include "core/UDm.h"
#include "gui/platform/PrinterAccess.h"
#include "platform/EscPosPort.h"
#include "platform/PrintThread.h"
#include "sales/EscPosReceipt.h"
#include "sales/ReceiptPainter.h"
#include "sales/ReceiptSettings.h"

#include <QPainter>
#include <QPrinter>

namespace {
using Build = std::function<std::vector<ReceiptLine>(const ReceiptBuilder&)>;

// `kept`: what is recorded whatever becomes of the paper ("销售已保存"), or empty.
void notPrinted(const QString& why, const QString& kept)
{
    // With an empty `kept`, the reason runs straight into the closing advice; otherwise the kept
    // text follows the reason after a comma.
    ShowTip(QStringLiteral("小票未打印"),
        why + (kept.isEmpty() ? QString() : QStringLiteral(",") + kept) + QStringLiteral(",请检查打印机后重新打印"));
}

// What became of a queued receipt: told to the cashier when it was not printed, and to
// the caller either way.
PrintThread::Done toldWhenOver(std::vector<ReceiptLine> lines, QString kept, ReceiptPrinter::Printed printed)
{
    // Everything is moved into the closure because it runs after the job ends, long after this
    // function and the caller's arguments are gone. An empty error string means the job went
    // through.
    return [lines = std::move(lines), kept = std::move(kept), printed = std::move(printed)](const QString& error) {
        if (!error.isEmpty())
            notPrinted(error, kept);
        // `printed` defaults to an empty function, so it is tested before the call.
        if (printed)
            printed(lines, error.isEmpty());
    };
}

// The lines are measured with the printer's own fonts here; the page is painted and handed
// to the printing system on the printing thread, so that a slow or stuck printing system
// never holds the window.
std::vector<ReceiptLine> printOnDefaultPrinter(
    const Build& build, const QImage& picture, const QString& kept, const ReceiptPrinter::Printed& printed)
{
    QString error;
    // When no printer is returned, `error` holds the reason that goes into the exception.
    std::shared_ptr<QPrinter> printer = PrinterAccess::defaultPrinter(&error);
    if (!printer)
        throw TallyoError(QStringLiteral("小票无法打印: %1").arg(error));
    printer->setDocName(QStringLiteral("小票"));
    printer->setFullPage(false);
    // Lines are measured on this QPrinter before queuing, so their widths match the fonts and
    // resolution the job will later paint with.
    std::vector<ReceiptLine> lines = build(ReceiptBuilder(ReceiptPainter::measureOn(printer.get())));
    PrintThread::queue(
        [printer, lines, picture] {
            return PrinterAccess::paintJob(
                *printer, [&](QPainter& painter) { ReceiptPainter::paint(painter, *printer, lines, picture); });
        },
        toldWhenOver(lines, kept, printed));
    return lines;
}

std::vector<ReceiptLine> printBuilt(const Build& build, bool withPicture, const QImage& picture, const QString& kept,
    const ReceiptPrinter::Printed& printed)
{
    // Settings are read again for each receipt, so a changed printer or paper width applies to the
    // next one.
    const ReceiptSettings settings = ReceiptSettings::load(session().configPath);
    const PrinterAddress printer = PrinterAddress::parse(settings.printer);
    // This path may throw TallyoError when there is no default printer, before anything is built
    // or queued.
    if (printer.kind == PrinterAddress::Kind::System)
        return printOnDefaultPrinter(build, picture, kept, printed);
    // "80" gives 80, and anything else gives 58. The same width sets both the cells per line used
    // for building and the dots per line used for encoding.
    const int paper = settings.paperWidthMm();
    std::vector<ReceiptLine> lines
        = build(ReceiptBuilder(EscPosReceipt::measure(), EscPosReceipt::cellsPerLine(paper)));
    // An address of neither kind still gets its lines built and returned, so the caller has them.
    // The callback hears false at once and nothing is queued.
    if (!printer.escPos()) {
        notPrinted(QStringLiteral("小票打印机设置有误(%1)").arg(settings.printer), kept);
        if (printed)
            printed(lines, false);
        return lines;
    }
    // `withPicture` decides here whether the picture goes into the ESC/POS bytes; a null QImage
    // encodes none.
    EscPosPort::queue(printer,
        EscPosReceipt::encode(lines, withPicture ? picture : QImage(), EscPosReceipt::dotsPerLine(paper)),
        toldWhenOver(lines, kept, printed));
    return lines;
}
} // namespace

std::vector<ReceiptLine> ReceiptPrinter::print(const ReceiptData& data, const QImage& picture, Printed printed)
{
    return printBuilt([&data](const ReceiptBuilder& b) { return b.build(data); }, data.picture, picture,
        QStringLiteral("销售已保存"), std::move(printed));
}

std::vector<ReceiptLine> ReceiptPrinter::printRefund(const RefundReceiptData& data, Printed printed)
{
    return printBuilt([&data](const ReceiptBuilder& b) { return b.buildRefund(data); }, false, QImage(),
        QStringLiteral("退货已保存"), std::move(printed));
}

std::vector<ReceiptLine> ReceiptPrinter::printLines(
    const std::vector<ReceiptLine>& lines, const QString& kept, Printed printed)
{
    return printBuilt([&lines](const ReceiptBuilder&) { return lines; }, false, QImage(), kept, std::move(printed));
}
