#pragma once

#include "core/UserMessage.h"

#include <QStringList>

// The operations of the shift windows and the cashier's "存取款" and "开钱箱".
enum class ShiftOperation { Open, CashMove, Drawer, Close, ClockOut };
enum class ShiftOutcome {
    Done,
    BadAmount, // an amount field that holds no amount, or a negative one
    NotOpen, // the shift was closed meanwhile: nothing changed
    Unavailable, // the session's mode keeps no shifts on this till
    StillOpen, // clocking out while the account's shift is open
};

// What the window shows; `args` fill the text's %1 and %2.
UserMessage shiftMessage(ShiftOperation op, ShiftOutcome outcome, const QStringList& args = {});
