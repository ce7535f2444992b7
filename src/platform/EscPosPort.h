#pragma once

#include "platform/PrinterAddress.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Raw bytes to an ESC/POS printer: a TCP connection, a device file or a raw CUPS queue.
// The till waits for the printer, so every step has a bounded time: connecting, and
// handing over the data until the printer has taken the last byte.
namespace EscPosPort {
struct Limits {
    int connectMs = 2000;
    int writeMs = 5000;
};

// Empty on success, else a short reason to show the cashier. Waits for the printer.
QString send(const PrinterAddress& printer, const QByteArray& data);

// What became of a queued job: send()'s answer.
using Done = std::function<void(const QString& error)>;
// Sends from the program's one printing thread (PrintThread), in the order queued, so
// that the caller's thread never waits for a printer and two jobs never mix their bytes
// on one. `done` runs on the application's thread once the job is over.
void queue(const PrinterAddress& printer, const QByteArray& data, Done done = {});
// The printing thread's jobs queued or running, these among them (PrintThread::pending).
int pending();
// PrintThread::finish: at the program's end.
bool finish(int waitMs);

// Tests shorten the times; the defaults above suit a till.
void setLimits(const Limits& limits);
Limits limits();
}
