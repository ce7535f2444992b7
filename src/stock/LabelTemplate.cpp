/*
 * Reads and writes the label template XML. fromXml needs a <label> root with a positive width and
 * height. It turns each child <text> or <barcode> into a LabelObject and throws TallyoError naming
 * the file at the first fault. The anonymous-namespace helpers parse and format attributes, so
 * toXml writes them in the form fromXml reads. find returns the first object with a given name.
 */
#include "stock/LabelTemplate.h"

#include "core/Errors.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {
// Because it is [[noreturn]], callers such as number() need no return after calling it.
[[noreturn]] void bad(const QString& fileName, const QString& what)
{
    throw TallyoError(QStringLiteral("标签模板 %1 无效: %2").arg(fileName, what));
}

// A missing or empty attribute is an error when required; otherwise the fallback is used, so an
// absent size gives 9. Text that is not a number, and negative values such as "-1", always throw.
double number(
    const QXmlStreamAttributes& attrs, const QString& key, const QString& fileName, bool required, double fallback = 0)
{
    const QString text = attrs.value(key).toString();
    if (text.isEmpty()) {
        if (required)
            bad(fileName, QStringLiteral("缺少属性 %1").arg(key));
        return fallback;
    }
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || v < 0)
        bad(fileName, QStringLiteral("属性 %1 的值 '%2' 不是有效的数字").arg(key, text));
    return v;
}

bool flag(const QXmlStreamAttributes& attrs, const QString& key, bool fallback)
{
    const QString text = attrs.value(key).toString();
    if (text.isEmpty())
        return fallback;
    // Only "true" or "1" count as true; any other non-empty text, such as "yes", is false.
    return text == u"true" || text == u"1";
}

Qt::Alignment alignment(const QString& text)
{
    if (text == u"center")
        return Qt::AlignHCenter;
    if (text == u"right")
        return Qt::AlignRight;
    // A missing or unknown align value means left.
    return Qt::AlignLeft;
}

// AlignHCenter is tested first; an alignment from alignment() holds only one of the three flags,
// so the order only matters for combined flags.
QString alignmentText(Qt::Alignment a)
{
    if (a & Qt::AlignHCenter)
        return QStringLiteral("center");
    if (a & Qt::AlignRight)
        return QStringLiteral("right");
    return QStringLiteral("left");
}

// Ten significant digits: 40 is written "40", and 0.1 + 0.2 is written "0.3" instead of carrying
// the binary rounding tail.
QString fmt(double v)
{
    return QString::number(v, 'g', 10);
}
} // namespace

LabelTemplate LabelTemplate::fromFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw TallyoError(QStringLiteral("无法读取标签模板 %1: %2").arg(path, f.errorString()));
    return fromXml(f.readAll(), path);
}

LabelTemplate LabelTemplate::fromXml(const QByteArray& xml, const QString& fileName)
{
    LabelTemplate t;
    QXmlStreamReader r(xml);
    // This also fails on an empty or unreadable document, since no start element is found.
    if (!r.readNextStartElement() || r.name() != u"label")
        bad(fileName, QStringLiteral("根元素不是 <label>"));
    const QXmlStreamAttributes page = r.attributes();
    t.m_pageSizeMm = QSizeF(
        number(page, QStringLiteral("width"), fileName, true), number(page, QStringLiteral("height"), fileName, true));
    // Negatives were already rejected by number(), so this catches a zero width or height.
    if (t.m_pageSizeMm.isEmpty())
        bad(fileName, QStringLiteral("标签尺寸为零"));
    // Each pass reads one direct child of <label>; the loop ends at </label> or at a reader error.
    while (r.readNextStartElement()) {
        LabelObject o;
        if (r.name() == u"text")
            o.kind = LabelObject::Kind::Text;
        else if (r.name() == u"barcode")
            o.kind = LabelObject::Kind::Barcode;
        else
            bad(fileName, QStringLiteral("未知的元素 <%1>").arg(r.name().toString()));
        const QXmlStreamAttributes a = r.attributes();
        o.name = a.value(QStringLiteral("name")).toString();
        o.rectMm = QRectF(number(a, QStringLiteral("x"), fileName, true),
            number(a, QStringLiteral("y"), fileName, true), number(a, QStringLiteral("width"), fileName, true),
            number(a, QStringLiteral("height"), fileName, true));
        o.fontFamily = a.value(QStringLiteral("font")).toString();
        o.fontSizePt = number(a, QStringLiteral("size"), fileName, false, 9);
        o.bold = flag(a, QStringLiteral("bold"), false);
        o.wrap = flag(a, QStringLiteral("wrap"), false);
        o.align = alignment(a.value(QStringLiteral("align")).toString());
        o.humanReadable = flag(a, QStringLiteral("human-readable"), true);
        // This reads up to the element's end tag, so the next readNextStartElement finds the
        // sibling. A nested element makes the reader fail, which ends the loop.
        o.text = r.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        t.m_objects << o;
    }
    // Markup faults met while reading stop the loop quietly, so they are reported here with the
    // reader's line number.
    if (r.hasError())
        bad(fileName, QStringLiteral("第 %1 行: %2").arg(r.lineNumber()).arg(r.errorString()));
    return t;
}

QByteArray LabelTemplate::toXml() const
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("label"));
    w.writeAttribute(QStringLiteral("width"), fmt(m_pageSizeMm.width()));
    w.writeAttribute(QStringLiteral("height"), fmt(m_pageSizeMm.height()));
    for (const LabelObject& o : m_objects) {
        const bool text = o.kind == LabelObject::Kind::Text;
        w.writeStartElement(text ? QStringLiteral("text") : QStringLiteral("barcode"));
        w.writeAttribute(QStringLiteral("name"), o.name);
        w.writeAttribute(QStringLiteral("x"), fmt(o.rectMm.x()));
        w.writeAttribute(QStringLiteral("y"), fmt(o.rectMm.y()));
        w.writeAttribute(QStringLiteral("width"), fmt(o.rectMm.width()));
        w.writeAttribute(QStringLiteral("height"), fmt(o.rectMm.height()));
        // Font attributes are written only for text, and human-readable only for barcodes; fromXml
        // gives defaults for the ones left out.
        if (text) {
            if (!o.fontFamily.isEmpty())
                w.writeAttribute(QStringLiteral("font"), o.fontFamily);
            w.writeAttribute(QStringLiteral("size"), fmt(o.fontSizePt));
            w.writeAttribute(QStringLiteral("bold"), o.bold ? QStringLiteral("true") : QStringLiteral("false"));
            w.writeAttribute(QStringLiteral("wrap"), o.wrap ? QStringLiteral("true") : QStringLiteral("false"));
            w.writeAttribute(QStringLiteral("align"), alignmentText(o.align));
        } else {
            w.writeAttribute(
                QStringLiteral("human-readable"), o.humanReadable ? QStringLiteral("true") : QStringLiteral("false"));
        }
        w.writeCharacters(o.text);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

const LabelObject* LabelTemplate::find(const QString& name) const
{
    // With duplicate names the first object wins. The pointer points into m_objects and is only
    // good while that list is unchanged.
    for (const LabelObject& o : m_objects)
        if (o.name == name)
            return &o;
    return nullptr;
}
