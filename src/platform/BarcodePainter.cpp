/*
 * Chooses a symbology for a product code and paints it with libzint. Zint encodes the data into a
 * vector of rectangles and strings, and paint maps those into the target rectangle through one
 * scale and offset per axis. Linear barcodes are scaled so each module covers a whole number of
 * device dots, while QR codes are scaled uniformly and centred. The last failure's text is kept in
 * m_error, which each paint call clears first. image simply runs paint on a white RGB32 image.
 */
#include "platform/BarcodePainter.h"

#include <QPainter>

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <memory>

BarcodePainter::Kind BarcodePainter::kindForCode(const QString& code)
{
    return isValidEan13(code) ? Kind::Ean13 : Kind::Code128;
}

bool BarcodePainter::isValidEan13(const QString& code)
{
    // Only exactly 13 characters can pass, and kindForCode sends anything else to Code 128.
    if (code.size() != 13)
        return false;
    int sum = 0;
    for (int i = 0; i < 12; ++i) {
        // isDigit alone would also accept digits from other scripts; the > 127 test leaves only
        // ASCII '0' to '9'.
        if (!code[i].isDigit() || code[i].unicode() > 127)
            return false;
        // Weights alternate 1, 3 from the left. For 123456789012 the sum is 92, so the check digit
        // is (10 - 2) % 10 = 8, and 1234567890128 is valid.
        sum += (code[i].unicode() - '0') * (i % 2 ? 3 : 1);
    }
    if (!code[12].isDigit() || code[12].unicode() > 127)
        return false;
    // The outer % 10 turns a remainder of 0 into check digit 0 rather than 10.
    return (10 - sum % 10) % 10 == code[12].unicode() - '0';
}

bool BarcodePainter::paint(QPainter& painter, const QRectF& target, Kind kind, const QString& data, bool humanReadable)
{
    m_error.clear();
    // The unique_ptr with ZBarcode_Delete frees the symbol on every return path below.
    std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> symbol(ZBarcode_Create(), &ZBarcode_Delete);
    if (!symbol) {
        m_error = QStringLiteral("out of memory");
        return false;
    }
    switch (kind) {
    case Kind::Ean13:
        symbol->symbology = BARCODE_EANX;
        break;
    case Kind::Code128:
        symbol->symbology = BARCODE_CODE128;
        break;
    case Kind::QrCode:
        symbol->symbology = BARCODE_QRCODE;
        break;
    }
    symbol->input_mode = UNICODE_MODE;
    // QR codes never get text under them, whatever humanReadable says.
    symbol->show_hrt = (humanReadable && kind != Kind::QrCode) ? 1 : 0;
    QByteArray bytes = data.toUtf8();
    if (kind == Kind::Ean13)
        bytes.truncate(12); // zint adds the check digit itself
    const int rc = ZBarcode_Encode_and_Buffer_Vector(
        symbol.get(), reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<int>(bytes.size()), 0);
    // Return codes below ZINT_ERROR are warnings and still paint; at or above it the symbol is
    // refused with zint's own message.
    if (rc >= ZINT_ERROR || !symbol->vector) {
        m_error = QString::fromUtf8(symbol->errtxt);
        return false;
    }
    const zint_vector* v = symbol->vector;
    // An empty vector returns false while m_error stays empty.
    if (v->width <= 0 || v->height <= 0)
        return false;
    // Independent scales stretch the symbol to fill the box on each axis; the branches below then
    // adjust them.
    double sx = target.width() / v->width;
    double sy = target.height() / v->height;
    double ox = target.left();
    double oy = target.top();
    if (kind == Kind::QrCode) {
        // The smaller scale is used on both axes so modules stay square, and the spare room is
        // split evenly. A 25x25 symbol in a 100x60 box gets s = 2.4, a 60-unit square and ox moved
        // right by 20.
        const double s = std::min(sx, sy);
        ox += (target.width() - v->width * s) / 2;
        oy += (target.height() - v->height * s) / 2;
        sx = sy = s;
    } else {
        // Every module gets the same whole number of device dots (printer dots on a
        // label printer): bars of 1.27 dots come out as 1 or 2 and no scanner reads
        // them. The symbol is centred in the box at that width.
        double module = v->width;
        // The narrowest non-white rectangle is taken as one module; colour 8 is what the fill
        // below paints white.
        for (const zint_vector_rect* r = v->rectangles; r; r = r->next)
            if (r->colour != 8 && r->width > 0)
                module = std::min(module, static_cast<double>(r->width));
        // m11 of the device transform is the device dots per logical unit along x; a zero scale
        // falls back to 1.
        const double scaleX = std::abs(painter.deviceTransform().m11());
        const double dotsPerUnit = scaleX > 0 ? scaleX : 1.0;
        const double modules = v->width / module;
        // A 300-unit box at 2 dots per unit is 600 dots. A 95-module symbol gets floor(600 / 95) =
        // 6 dots per module, so the bars span 570 dots and the other 30 are split between both
        // sides. The 1e-6 keeps a quotient such as 5.9999999 from dropping to 5.
        const int dotsPerModule = static_cast<int>(std::floor(target.width() * dotsPerUnit / modules + 1e-6));
        if (dotsPerModule < 1) {
            m_error = QStringLiteral("条码太长,%1个点宽的位置放不下%2个模块,请换大标签或缩短条码")
                          .arg(static_cast<int>(target.width() * dotsPerUnit))
                          .arg(static_cast<int>(std::lround(modules)));
            return false;
        }
        // sx is the scale that makes one zint module exactly dotsPerModule device dots; sy and oy
        // keep filling the full height.
        sx = dotsPerModule / dotsPerUnit / module;
        // ox is rounded to a whole dot so every bar edge falls on a dot boundary.
        ox = std::round((target.left() + (target.width() - v->width * sx) / 2) * dotsPerUnit) / dotsPerUnit;
    }
    painter.save();
    painter.setPen(Qt::NoPen);
    // Antialiasing off keeps bar edges from being painted grey.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const zint_vector_rect* r = v->rectangles; r; r = r->next) {
        painter.setBrush(r->colour == 8 ? Qt::white : Qt::black);
        painter.drawRect(QRectF(ox + r->x * sx, oy + r->y * sy, r->width * sx, r->height * sy));
    }
    painter.setPen(Qt::black);
    for (const zint_vector_string* s = v->strings; s; s = s->next) {
        QFont f(QStringLiteral("DejaVu Sans"));
        // Sized by the smaller scale: a barcode stretched taller than its proportions
        // keeps digits that fit between its guard bars.
        f.setPixelSize(std::max(1, static_cast<int>(s->fsize * std::min(sx, sy))));
        painter.setFont(f);
        const QString text = QString::fromUtf8(reinterpret_cast<const char*>(s->text), s->length);
        const double cx = ox + s->x * sx;
        const double baseline = oy + s->y * sy;
        const double w = painter.fontMetrics().horizontalAdvance(text);
        // halign 1 anchors the text at cx, 2 ends it at cx, and any other value centres it on cx.
        double x = cx - w / 2;
        if (s->halign == 1)
            x = cx;
        else if (s->halign == 2)
            x = cx - w;
        painter.drawText(QPointF(x, baseline), text);
    }
    painter.restore();
    return true;
}

QImage BarcodePainter::image(Kind kind, const QString& data, const QSize& size, bool humanReadable)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    // paint's result is not checked: on failure the image comes back all white and error() says
    // why.
    paint(p, QRectF(QPointF(0, 0), QSizeF(size)), kind, data, humanReadable);
    return img;
}
