/*
 * Hands out printers and runs print jobs. When g_pdfDir is set, every printer handed out writes a
 * numbered PDF, recorded in g_printed; otherwise the system default printer is used. Callers get a
 * printer from defaultPrinter, then pass it to paintJob.
 */
#include "gui/platform/PrinterAccess.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace {
// Empty means PDF mode is off.
QString g_pdfDir;
QStringList g_printed;
} // namespace

QString PrinterAccess::defaultPrinterName()
{
    return QPrinterInfo::defaultPrinterName();
}

QString PrinterAccess::paintJob(QPrinter& printer, const std::function<void(QPainter&)>& paint)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return QStringLiteral("打印机 %1 无法开始打印")
            .arg(printer.printerName().isEmpty() ? printer.outputFileName() : printer.printerName());
    paint(painter);
    // Both checks are needed: end() can succeed while the printer has entered its error state.
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        return QStringLiteral("打印任务未能完成");
    return QString();
}

std::unique_ptr<QPrinter> PrinterAccess::defaultPrinter(QString* error)
{
    if (!g_pdfDir.isEmpty()) {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        // The next number is the count of recorded files plus one, so after clearPrintedFiles the
        // numbering restarts at print-1.pdf.
        const QString file = QStringLiteral("%1/print-%2.pdf").arg(g_pdfDir).arg(g_printed.size() + 1);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(file);
        // The file is recorded when the printer is handed out, whether or not a job succeeds.
        g_printed << file;
        return printer;
    }
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
        if (error)
            *error = QStringLiteral("没有设置默认打印机");
        return nullptr;
    }
    auto printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    if (!printer->isValid()) {
        if (error)
            *error = QStringLiteral("打印机 %1 不可用").arg(info.printerName());
        return nullptr;
    }
    return printer;
}

void PrinterAccess::setPdfOutputDir(const QString& dir)
{
    g_pdfDir = dir;
}

QStringList PrinterAccess::printedFiles()
{
    return g_printed;
}

void PrinterAccess::clearPrintedFiles()
{
    g_printed.clear();
}
