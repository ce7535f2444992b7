#include "sales/ReceiptPainter.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPainter>

namespace {
const QStringList kSongFaces = {
    QStringLiteral("宋体"),
    QStringLiteral("SimSun"),
    QStringLiteral("NSimSun"),
    QStringLiteral("Noto Serif CJK SC"),
    QStringLiteral("Source Han Serif SC"),
    QStringLiteral("Noto Serif CJK TC"),
    QStringLiteral("AR PL UMing CN"),
    QStringLiteral("AR PL SungtiL GB"),
};
} // namespace

QString ReceiptPainter::resolvedFamily()
{
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const QString& face : kSongFaces)
            if (installed.contains(face, Qt::CaseInsensitive))
                return face;
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    return family;
}

QFont ReceiptPainter::font(int pointSize)
{
    QFont f;
    QStringList families { resolvedFamily() };
    for (const QString& face : kSongFaces)
        if (!families.contains(face))
            families << face;
    f.setFamilies(families);
    f.setStyleHint(QFont::Serif);
    f.setPointSize(pointSize);
    return f;
}

ReceiptBuilder::Measure ReceiptPainter::measureOn(QPaintDevice* device)
{
    auto metrics = std::make_shared<QFontMetrics>(font(ReceiptBuilder::kBodyPointSize), device);
    return [metrics](const QString& text) { return metrics->horizontalAdvance(text); };
}

QSize ReceiptPainter::pictureSize(QPaintDevice* device)
{
    const QFontMetrics body(font(ReceiptBuilder::kBodyPointSize), device);
    const int height = body.lineSpacing() * ReceiptBuilder::kPictureLines;
    return QSize(height * 120 / 115, height);
}

void ReceiptPainter::paint(
    QPainter& painter, QPagedPaintDevice& device, const std::vector<ReceiptLine>& lines, const QImage& picture)
{
    // The picture sits over the blank lines that the receipt keeps free at its top.
    if (!picture.isNull())
        painter.drawImage(QRect(QPoint(0, 0), pictureSize(&device)), picture);
    int y = 0;
    const int pageHeight = device.height();
    for (const ReceiptLine& line : lines) {
        const QFont f = font(line.pointSize);
        const QFontMetrics m(f, &device);
        if (y > 0 && y + m.height() > pageHeight) {
            device.newPage();
            y = 0;
        }
        painter.setFont(f);
        painter.drawText(QPoint(0, y + m.ascent()), line.text);
        y += m.lineSpacing();
    }
}
