#pragma once

#include "core/UserMessage.h"

#include <QStringList>

// The operations of the shift windows and the cashier's "存取款" and "开钱箱".
enum class ShiftOperation {
    Open,
    CashMove,
    Drawer,
    Close,
    ClockOut,
    Report, // reading the open shift for the window "交班结算" or its interim report
    Overview, // the owner's "经营概览"
};
enum class ShiftOutcome {
    Done,
    BadAmount, // an amount field that holds no amount, or a negative one
    NotOpen, // the shift was closed meanwhile: nothing changed
    Unavailable, // the session's mode keeps no shifts on this till
    StillOpen, // clocking out while the account's shift is open
    NoAnswer, // account mode: the shop server did not answer; nothing changed
    Refused, // account mode: the shop server refused; argument: its word
    Kept, // account mode: recorded on the till, uploaded once the server answers
    Waiting, // account mode: the close waits for the till's uploads; argument: how many
    NotAllowed, // an account that is not the owner's
    LeftOverCounted, // the cash left for the next shift is more than was counted
};

// What the window shows; `args` fill the text's %1 and %2.
UserMessage shiftMessage(ShiftOperation op, ShiftOutcome outcome, const QStringList& args = {});
