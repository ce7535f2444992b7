#include "sales/ReceiptPrinter.h"

#include "core/Convert.h"
#include "platform/PrinterAccess.h"
#include "sales/ReceiptPainter.h"

#include <QPainter>
#include <QPrinter>

std::vector<ReceiptLine> ReceiptPrinter::print(const ReceiptData& data, const QImage& picture)
{
    QString error;
    std::unique_ptr<QPrinter> printer = PrinterAccess::defaultPrinter(&error);
    if (!printer)
        throw TallyoError(QStringLiteral("小票无法打印: %1").arg(error));
    printer->setDocName(QStringLiteral("小票"));
    printer->setFullPage(false);

    QPainter painter;
    if (!painter.begin(printer.get()))
        throw TallyoError(QStringLiteral("小票无法打印: 打印机 %1 无法开始打印").arg(printer->printerName()));
    const std::vector<ReceiptLine> lines = ReceiptBuilder(ReceiptPainter::measureOn(printer.get())).build(data);
    ReceiptPainter::paint(painter, *printer, lines, picture);
    if (!painter.end() || printer->printerState() == QPrinter::Error)
        throw TallyoError(QStringLiteral("小票打印失败: 打印任务未能完成"));
    return lines;
}
