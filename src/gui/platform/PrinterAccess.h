#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QPainter;
class QPrinter;

// The default printer, without a print dialog. Tests (and a shop without a printer)
// send every job to PDF files in a folder instead.
namespace PrinterAccess {
// A printer on the system's default printer (CUPS), or nullptr with *error set when
// there is none. In PDF mode: a PDF printer writing the next numbered file.
std::unique_ptr<QPrinter> defaultPrinter(QString* error);
// Name of the system's default printer; empty when none is set.
QString defaultPrinterName();
// One job on `printer`: `paint` draws its pages, and the job is handed over when it ends.
// Empty when the printer took it, else why not.
QString paintJob(QPrinter& printer, const std::function<void(QPainter&)>& paint);

// PDF mode: every printer handed out writes <dir>/print-<n>.pdf. Empty dir ends it.
void setPdfOutputDir(const QString& dir);
// The PDF files written in PDF mode, oldest first.
QStringList printedFiles();
void clearPrintedFiles();
}
