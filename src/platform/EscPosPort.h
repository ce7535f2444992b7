#pragma once

#include "platform/PrinterAddress.h"

#include <QByteArray>
#include <QString>

// Raw bytes to an ESC/POS printer: a TCP connection, a device file or a raw CUPS queue.
// The till waits for the printer, so every step has a bounded time: connecting, and
// handing over the data until the printer has taken the last byte.
namespace EscPosPort {
struct Limits {
    int connectMs = 2000;
    int writeMs = 5000;
};

// Empty on success, else a short reason to show the cashier.
QString send(const PrinterAddress& printer, const QByteArray& data);

// Tests shorten the times; the defaults above suit a till.
void setLimits(const Limits& limits);
Limits limits();
}
