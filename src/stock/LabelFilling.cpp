/*
 * Fills one label object's text from the label form's choices: the small sizes "25*15" and
 * "40*30", and the large label. Only the barcode object "BarCode1" is touched. Where both the
 * small and the large labels are checked, the large label's values are assigned last and win.
 */
#include "stock/LabelFilling.h"

namespace {
const QString kYen = QStringLiteral("\uFFE5");
}

void LabelFilling::apply(LabelObject& o) const
{
    // A size counts only while the small label is checked.
    const bool small2515 = smallChecked && smallSize == u"25*15";
    const bool small4030 = smallChecked && smallSize == u"40*30";
    if (o.kind == LabelObject::Kind::Barcode) {
        if (o.name != u"BarCode1")
            return;
        if (small2515 || small4030)
            o.text = barcode;
        if (largeChecked)
            o.text = labelBarcode;
        return;
    }
    if (small4030 && o.name == u"Memo1")
        o.text = name;
    if (small4030 && o.name == u"Memo2")
        o.text = kYen + price;
    if (small2515 && o.name == u"Memo1")
        o.text = kYen + price;
    if (!largeChecked)
        return;
    if (o.name == u"Memotitle") {
        o.text = title;
    } else if (o.name == u"Memormb") {
        o.text = QStringLiteral("RMB ") + retailPrice;
    } else if (o.name.startsWith(u"Memo")) {
        bool ok = false;
        const int n = o.name.mid(4).toInt(&ok);
        // The round trip rejects names such as "Memo01", which parses as 1 but differs from
        // "Memo1"; a number past the loaded lines gives empty text.
        if (ok && n >= 1 && n <= 11 && o.name == QStringLiteral("Memo%1").arg(n))
            o.text = n <= lines.size() ? lines[n - 1] : QString();
    }
}
