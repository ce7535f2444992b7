/*
 * Turns the configured printer text into a kind plus a host and port, a device path or a queue
 * name, and back into a short label for tips. Empty text means the system printer; any other text
 * that fits none of the forms is Invalid.
 */
#include "platform/PrinterAddress.h"

namespace {
const QString kNetwork = QStringLiteral("escpos://");
const QString kDevice = QStringLiteral("escpos:");
const QString kCups = QStringLiteral("escpos-cups:");
} // namespace

PrinterAddress PrinterAddress::parse(const QString& text)
{
    PrinterAddress a;
    const QString t = text.trimmed();
    if (t.isEmpty())
        return a;
    a.kind = Kind::Invalid;
    if (t.startsWith(kNetwork, Qt::CaseInsensitive)) {
        QString rest = t.mid(kNetwork.size());
        if (rest.endsWith(QLatin1Char('/')))
            rest.chop(1);
        QString host = rest;
        int port = kDefaultPort;
        // [v6]:port, host:port or a bare host.
        if (rest.startsWith(QLatin1Char('['))) {
            const int close = rest.indexOf(QLatin1Char(']'));
            if (close < 0)
                return a;
            host = rest.mid(1, close - 1);
            const QString tail = rest.mid(close + 1);
            if (!tail.isEmpty()) {
                bool ok = false;
                port = tail.startsWith(QLatin1Char(':')) ? tail.mid(1).toInt(&ok) : 0;
                if (!ok)
                    return a;
            }
        } else if (const int colon = rest.lastIndexOf(QLatin1Char(':')); colon >= 0) {
            bool ok = false;
            host = rest.left(colon);
            port = rest.mid(colon + 1).toInt(&ok);
            if (!ok)
                return a;
        }
        if (host.isEmpty() || host.contains(QLatin1Char('/')) || port < 1 || port > 65535)
            return a;
        a.kind = Kind::Network;
        a.host = host;
        a.port = port;
        return a;
    }
    if (t.startsWith(kCups, Qt::CaseInsensitive)) {
        a.queue = t.mid(kCups.size());
        if (!a.queue.isEmpty())
            a.kind = Kind::CupsQueue;
        return a;
    }
    if (t.startsWith(kDevice, Qt::CaseInsensitive)) {
        a.path = t.mid(kDevice.size());
        // A path that does not start with a slash, such as "escpos:lp0", leaves the address
        // Invalid.
        if (a.path.startsWith(QLatin1Char('/')))
            a.kind = Kind::Device;
        return a;
    }
    return a;
}

QString PrinterAddress::display() const
{
    switch (kind) {
    case Kind::Network:
        // A host containing a colon gets its brackets back, so the label reads "[fe80::1]:9101".
        return (host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2") : QStringLiteral("%1:%2"))
            .arg(host)
            .arg(port);
    case Kind::Device:
        return path;
    case Kind::CupsQueue:
        return QStringLiteral("CUPS 队列 %1").arg(queue);
    case Kind::System:
        return QStringLiteral("默认打印机");
    case Kind::Invalid:
        break;
    }
    return QString();
}
