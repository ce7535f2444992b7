/*
 * Wraps QString's base-10 toInt and toLongLong with trimming. ConversionError, quoting the
 * untrimmed text, is thrown whenever Qt reports failure, which includes values out of range.
 */
#include "core/Convert.h"

int toInt32(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok)
        throw ConversionError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}

qint64 toInt64(const QString& text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        throw ConversionError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}
