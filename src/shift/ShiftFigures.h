#pragma once

#include "core/Amount.h"

#include <QString>

// What a shift took in and paid out, as its report and its close show it.
struct ShiftFigures {
    Amount openingFloat; // "备用金"
    Amount cashSales;
    Amount wechatSales;
    Amount cashRefunds;
    Amount wechatRefunds;
    Amount cashIn; // "存取款": put into the drawer
    Amount cashOut; // taken out of it
    int sales = 0;
    int refunds = 0;
    int noSale = 0; // drawer openings without a sale
    bool operator==(const ShiftFigures&) const = default;
};

// "应有现金": what the drawer should hold. The report and the close both use this one
// rule: float + cash sales - cash refunds + cash in - cash out. WeChat money never
// passes through the drawer.
Amount expectedCash(const ShiftFigures& f);

// One shift of one till: open while `closed` is empty; once closed, a record that is
// never changed again.
struct Shift {
    qint64 number = 0;
    QString till;
    QString account;
    QString opened; // "yyyy/MM/dd HH:mm:ss"
    QString closed; // empty: still open
    ShiftFigures figures;
    // Set at the close.
    Amount counted; // "实点现金"
    Amount leftCash; // left in the drawer for the next shift
    Amount variance; // "差额": counted - expected
    QString note;

    bool isClosed() const { return !closed.isEmpty(); }
    Amount expected() const { return expectedCash(figures); }
};

// What a close takes from the cashier.
struct ShiftCount {
    Amount counted;
    Amount leftCash;
    QString note;
};

// How a close ended: closed (the record as stored), the shift was not open any more, or
// (account mode) the close waits until the till has uploaded what it keeps: `waiting`
// sales, refunds or cash moves not yet on the shop server.
struct ShiftClosed {
    enum class Outcome { Done, NotOpen, Waiting };
    Outcome outcome = Outcome::Done;
    Shift shift;
    int waiting = 0;
};
