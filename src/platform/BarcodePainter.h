#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

// Barcodes and QR codes encoded by libzint and painted as vector rectangles, so they
// stay sharp at any size and resolution.
class BarcodePainter {
public:
    enum class Kind { Ean13, Code128, QrCode };

    // EAN-13 when the code is 13 digits with a valid check digit, Code 128 otherwise.
    static Kind kindForCode(const QString& code);
    static bool isValidEan13(const QString& code);

    // Paints the symbol scaled into `target` (keeping its proportions for QR codes).
    // With humanReadable the digits are printed under a linear barcode. Returns false
    // (and paints nothing) when the data cannot be encoded; error() then says why.
    bool paint(QPainter& painter, const QRectF& target, Kind kind, const QString& data, bool humanReadable = true);
    // Convenience: the symbol on a white image of the given size.
    QImage image(Kind kind, const QString& data, const QSize& size, bool humanReadable = true);
    QString error() const { return m_error; }

private:
    QString m_error;
};
