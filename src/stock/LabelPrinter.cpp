#include "stock/LabelPrinter.h"

#include "gui/platform/PrinterAccess.h"
#include "platform/PrintThread.h"
#include "stock/LabelRenderer.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>

void LabelPrinter::setUpPrinter(QPrinter& printer, const QSizeF& pageSizeMm)
{
    printer.setFullPage(true);
    printer.setPageLayout(QPageLayout(QPageSize(pageSizeMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
        QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
}

QString LabelPrinter::paintPages(QPrinter& printer, const LabelTemplate& page, int pages)
{
    const QString failed = PrinterAccess::paintJob(printer, [&](QPainter& painter) {
        for (int i = 0; i < pages; ++i) {
            if (i > 0)
                printer.newPage();
            LabelRenderer::paint(painter, page, printer.resolution());
        }
    });
    return failed.isEmpty() ? failed : QStringLiteral("标签无法打印: ") + failed;
}

bool LabelPrinter::print(const LabelTemplate& page, int copies, QString* error, Done done)
{
    if (copies <= 0)
        return true;
    std::shared_ptr<QPrinter> printer = PrinterAccess::defaultPrinter(error);
    if (!printer)
        return false;
    setUpPrinter(*printer, page.pageSizeMm());
    // A code whose bars would be narrower than the printer's dots would print
    // unreadable: no label rather than labels that scan as nothing. (A code that cannot
    // be encoded at all is the caller's to name; the rest of that label still prints.)
    if (const QString problem = LabelRenderer::barcodeProblem(page, printer->resolution());
        !problem.isEmpty() && LabelRenderer::barcodeProblem(page).isEmpty()) {
        *error = QStringLiteral("条码无法生成: %1").arg(problem);
        return false;
    }
    printer->setDocName(QStringLiteral("Tallyo label"));
    // A printer that makes its own copies gets the count; otherwise each copy is a page.
    const bool ownCopies = printer->supportsMultipleCopies();
    if (ownCopies)
        printer->setCopyCount(copies);
    PrintThread::queue(
        [printer, page, pages = ownCopies ? 1 : copies] { return paintPages(*printer, page, pages); }, std::move(done));
    return true;
}

void LabelPrinter::preview(const std::optional<LabelTemplate>& page, QWidget* parent)
{
    QPrinter printer(QPrinter::HighResolution);
    setUpPrinter(printer, page ? page->pageSizeMm() : QSizeF(90, 30));
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("LabelPreview"));
    dialog.setWindowTitle(QStringLiteral("标签预览"));
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&page](QPrinter* p) {
        QPainter painter(p);
        if (page)
            LabelRenderer::paint(painter, *page, p->resolution());
    });
    dialog.exec();
}
