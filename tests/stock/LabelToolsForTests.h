#pragma once

#include <QString>
#include <QStringList>

// Reading printed labels back with the command-line tools of poppler and zbar.
namespace LabelTools {
// Text of a PDF (pdftotext), blanks and line breaks removed, in compatibility form
// (NFKC): PDF text extraction may give a CJK radical for its ideograph.
QString pdfText(const QString& pdf);
// The same form for a text looked for in pdfText().
QString normalized(const QString& text);
int pdfPages(const QString& pdf);
// "W x H" page size in points of the first page (pdfinfo), e.g. "255.118 x 85.0394".
QString pdfPageSize(const QString& pdf);
// Symbols zbarimg finds in an image file, as "TYPE:data".
QStringList decodeImage(const QString& image);
// Symbols zbarimg finds on the first page of a PDF (rendered with pdftoppm).
QStringList decodePdf(const QString& pdf);
}
