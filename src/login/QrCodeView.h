#pragma once

#include <QString>
#include <QWidget>

// A QR code control: paints its text as a QR code (libzint) stretched over its area,
// without human-readable text, sharp at any size.
class QrCodeView : public QWidget {
    Q_OBJECT
public:
    explicit QrCodeView(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    // The code as it is painted, on a white image of the given size.
    QImage render(const QSize& size) const;
    // Modules across the code (0 without a text).
    int modules() const { return m_modules; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    int m_modules = 0;
};
