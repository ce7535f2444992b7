#pragma once

#include <QString>

// The section "Receipt" of the configuration file: heading, closing line and the QR
// picture printed at the top of every receipt.
struct ReceiptSettings {
    static inline const QString kSection = QStringLiteral("Receipt");

    QString title;
    QString tip;
    QString imgcheck; // "1": print the picture; anything else: do not
    QString imgpath;

    bool picture() const { return imgcheck == u"1"; }

    static ReceiptSettings load(const QString& configPath);
    // Writes one key of the section at once.
    static void write(const QString& configPath, const QString& key, const QString& value);
};
