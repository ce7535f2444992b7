#pragma once

#include <QDateTime>

// The one clock the program reads. Tests pin "now" and move it forward by hand, so
// day, month and quarter boundaries, generated codes and time-outs are reproducible.
class Clock {
public:
    static QDateTime now();
    // Milliseconds on a monotonic counter (the tick counter), moved along with a pin.
    static qint64 tickMs();

    static void pin(const QDateTime& at);
    static void advance(qint64 ms);
    static void unpin();
    static bool isPinned();
};
