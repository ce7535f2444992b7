/*
 * Runs poppler and zbar command-line tools as child processes and turns their standard output into
 * values tests can compare: PDF text, page count, page size and barcode symbols. Every query goes
 * through run, which yields an empty string when the tool does not finish in time, so callers then
 * see empty text, -1 pages, an empty size or no symbols. decodePdf first renders page one to a PNG
 * beside the PDF and then decodes that image.
 */
#include "LabelToolsForTests.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace {
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    // waitForFinished takes milliseconds; on a timeout no partial output is returned, and standard
    // error is never read.
    if (!p.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}
} // namespace

QString LabelTools::pdfText(const QString& pdf)
{
    // The output file "-" makes pdftotext write to standard output, which run captures.
    QString text = run(
        QStringLiteral("pdftotext"), { QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-") });
    return normalized(text);
}

QString LabelTools::normalized(const QString& text)
{
    QString out = text.normalized(QString::NormalizationForm_KC);
    // Every whitespace character goes, line breaks included, so "a b\nc" becomes "abc".
    out.remove(QRegularExpression(QStringLiteral("\\s")));
    return out;
}

int LabelTools::pdfPages(const QString& pdf)
{
    const QString info = run(QStringLiteral("pdfinfo"), { pdf });
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    // -1 whenever the output has no Pages line, as when run returned an empty string.
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString LabelTools::pdfPageSize(const QString& pdf)
{
    const QString info = run(QStringLiteral("pdfinfo"), { pdf });
    const auto m = QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+ x [0-9.]+)")).match(info);
    return m.hasMatch() ? m.captured(1) : QString();
}

QStringList LabelTools::decodeImage(const QString& image)
{
    // -q drops zbarimg's summary, leaving one symbol per nonempty line.
    return run(QStringLiteral("zbarimg"), { QStringLiteral("-q"), image }).split(u'\n', Qt::SkipEmptyParts);
}

QStringList LabelTools::decodePdf(const QString& pdf)
{
    const QString prefix = pdf + QStringLiteral("-page");
    // -singlefile writes exactly prefix + ".png" with no page suffix, the name read below; -f 1 -l
    // 1 limits rendering to page one at 600 dpi.
    run(QStringLiteral("pdftoppm"),
        { QStringLiteral("-r"), QStringLiteral("600"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
            QStringLiteral("1"), QStringLiteral("-singlefile"), QStringLiteral("-png"), pdf, prefix });
    return decodeImage(prefix + QStringLiteral(".png"));
}
