#pragma once

#include <QString>
#include <QStringList>

// The 90*30 label design kept in section "barcode" of the configuration file.
struct LabelDesign {
    QString title; // Edit_title
    QString retailPrice; // Edit_lingshoujia
    QString barcode; // Edit_barcode: written, never read back
    QStringList lines; // Edit1 .. Edit11

    static constexpr int kLineCount = 11;

    // Writes the fourteen keys in order: Edit_title, Edit_lingshoujia, Edit_barcode,
    // Edit1 .. Edit11.
    void save(const QString& configPath) const;
    // Everything but the barcode; a missing key reads as the empty text.
    static LabelDesign load(const QString& configPath);
};
