#pragma once

#include <QImage>
#include <QString>

// The section "Receipt" of the configuration file: heading, closing line and the QR
// picture printed at the top of every receipt; the receipt printer, its paper width
// and whether a cash sale opens the drawer on it.
struct ReceiptSettings {
    static inline const QString kSection = QStringLiteral("Receipt");

    QString title;
    QString tip;
    QString imgcheck; // "1": print the picture; anything else: do not
    QString imgpath;
    QString printer; // empty: the system's default printer; see PrinterAddress
    QString paperwidth; // "80": 80 mm paper; anything else: 58 mm
    QString cashdrawer; // "1": a confirmed cash sale opens the drawer

    bool picture() const { return imgcheck == u"1"; }
    int paperWidthMm() const { return paperwidth.trimmed() == u"80" ? 80 : 58; }
    bool drawer() const { return cashdrawer == u"1"; }

    static ReceiptSettings load(const QString& configPath);
    // Writes one key of the section at once.
    static void write(const QString& configPath, const QString& key, const QString& value);
};

// The QR picture for the next receipt, as the settings give it. A picture that cannot be
// used is switched off in the file (imgcheck "0"), so it is reported once only.
struct ReceiptPicture {
    enum class Outcome {
        Off, // no picture asked for
        NoPath, // the path is empty: switched off
        Missing, // the file is not there or is no picture: switched off
        Loaded,
    };
    Outcome outcome = Outcome::Off;
    QImage image;

    static ReceiptPicture prepare(const QString& configPath);
};
