/*
 * Builds request text from a path and key/value pairs, percent-encoding each value as UTF-8 and
 * leaving the path and keys as given; the second form always starts with phone and shop_id=1.
 */
#include "core/RequestText.h"

#include <QUrl>

QString requestText(const QString& path, std::initializer_list<std::pair<QString, QString>> query)
{
    QString text = path;
    bool firstKey = true;
    for (const auto& [key, value] : query) {
        // The first pair opens the query with '?' and later pairs join with '&': ("p",
        // {{"a","1"},{"b","x y"}}) gives "p?a=1&b=x%20y".
        text += firstKey ? u'?' : u'&';
        firstKey = false;
        text += key + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    return text;
}

QString requestText(const QString& path, const QString& phone, std::initializer_list<std::pair<QString, QString>> more)
{
    QString text
        = requestText(path, { { QStringLiteral("phone"), phone }, { QStringLiteral("shop_id"), QStringLiteral("1") } });
    // Extra pairs always start with '&', because the base text already holds a query.
    for (const auto& [key, value] : more)
        text += u'&' + key + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
    return text;
}
