#include "login/QrCodeView.h"

#include "platform/BarcodePainter.h"

#include <QPainter>

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {
// Modules across the symbol (QR codes are square), or 0 when the text cannot be encoded.
int moduleCount(const QString& text)
{
    std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> symbol(ZBarcode_Create(), &ZBarcode_Delete);
    if (!symbol)
        return 0;
    symbol->symbology = BARCODE_QRCODE;
    symbol->input_mode = UNICODE_MODE;
    const QByteArray bytes = text.toUtf8();
    if (ZBarcode_Encode(
            symbol.get(), reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<int>(bytes.size()))
        >= ZINT_ERROR)
        return 0;
    return symbol->width;
}

// The largest square of whole pixels per module that fits, centred: every module is
// painted exactly as wide as every other, so the code stays crisp at any size.
QRectF pixelAlignedSquare(const QRectF& area, int modules)
{
    const double side = std::min(area.width(), area.height());
    const int perModule = modules > 0 ? static_cast<int>(side) / modules : 0;
    if (perModule < 1)
        return area;
    const double size = perModule * modules;
    return QRectF(std::floor(area.left() + (area.width() - size) / 2),
        std::floor(area.top() + (area.height() - size) / 2), size, size);
}
} // namespace

QrCodeView::QrCodeView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void QrCodeView::setText(const QString& text)
{
    m_text = text;
    m_modules = moduleCount(text);
    update();
}

QImage QrCodeView::render(const QSize& size) const
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    if (!m_text.isEmpty()) {
        QPainter painter(&image);
        BarcodePainter().paint(
            painter, QRectF(QPointF(0, 0), QSizeF(size)), BarcodePainter::Kind::QrCode, m_text, false);
    }
    return image;
}

void QrCodeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (!m_text.isEmpty())
        BarcodePainter().paint(
            painter, pixelAlignedSquare(QRectF(rect()), m_modules), BarcodePainter::Kind::QrCode, m_text, false);
}
