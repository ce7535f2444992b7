#pragma once

#include "stock/LabelTemplate.h"

#include <QString>
#include <QStringList>

// What the stock-in window puts into a label's named objects before they are output.
// The radio buttons decide, not the button that started the report.
struct LabelFilling {
    bool largeChecked = false; // "选择90*30标签打印"
    bool smallChecked = false; // "选择小标签打印"
    QString smallSize; // "25*15" or "40*30"
    // Entry fields of the stock-in window.
    QString barcode;
    QString name;
    QString price;
    // The 90*30 label design.
    QString labelBarcode;
    QString title;
    QString retailPrice;
    QStringList lines; // line 1 to 11

    void apply(LabelObject& object) const;
};
