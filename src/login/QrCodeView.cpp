#include "login/QrCodeView.h"

#include "platform/BarcodePainter.h"

#include <QPainter>

QrCodeView::QrCodeView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void QrCodeView::setText(const QString& text)
{
    m_text = text;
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
        BarcodePainter().paint(painter, QRectF(rect()), BarcodePainter::Kind::QrCode, m_text, false);
}
