#pragma once

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

// One object of a label: a text or a barcode, placed in millimetres from the label's
// top left corner.
struct LabelObject {
    enum class Kind { Text, Barcode };
    Kind kind = Kind::Text;
    QString name;
    QRectF rectMm;
    QString text; // text shown, or the code a barcode encodes
    QString fontFamily; // text objects
    double fontSizePt = 9;
    bool bold = false;
    bool wrap = false;
    Qt::Alignment align = Qt::AlignLeft;
    bool humanReadable = true; // barcodes: digits printed under the bars
};

// A label template: page size and objects, kept as a small XML file:
//
//   <label width="40" height="30">
//     <text name="Memo1" x="1" y="1" width="38" height="6" font="Noto Sans CJK SC"
//           size="9" bold="true" align="center" wrap="true">商品名称</text>
//     <barcode name="BarCode1" x="2" y="14" width="36" height="15">6901234567892</barcode>
//   </label>
//
// Lengths are millimetres, font sizes points; align is left, center or right.
class LabelTemplate {
public:
    // Raises TallyoError naming the file and the fault for a file that is not a template.
    static LabelTemplate fromXml(const QByteArray& xml, const QString& fileName = QString());
    static LabelTemplate fromFile(const QString& path);
    QByteArray toXml() const;

    QSizeF pageSizeMm() const { return m_pageSizeMm; }
    void setPageSizeMm(QSizeF size) { m_pageSizeMm = size; }
    QList<LabelObject>& objects() { return m_objects; }
    const QList<LabelObject>& objects() const { return m_objects; }
    // The object of that name, or nullptr.
    const LabelObject* find(const QString& name) const;

private:
    QSizeF m_pageSizeMm;
    QList<LabelObject> m_objects;
};
