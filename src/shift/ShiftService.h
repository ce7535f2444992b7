#pragma once

#include "core/Errors.h"
#include "shift/ShiftFigures.h"
#include "shift/ShiftMessages.h"

#include <memory>
#include <optional>

// The shifts of this till for the windows: the open shift and its figures, opening,
// cash put in and taken out, drawer openings and the close. Chosen once per session mode.
class ShiftService {
public:
    virtual ~ShiftService() = default;

    // The most cash one float, count or move may name, as on the shop server: more is a
    // typing slip (or a barcode scanned into the field), and a closed shift is never
    // changed again.
    static Amount mostCash() { return Amount::fromInt(1000000); }

    virtual std::optional<Shift> openShift() = 0;
    virtual Amount lastLeftCash() = 0;
    virtual Shift open(Amount openingFloat) = 0;
    // Done, or (account mode) Kept on the till until the server has it, or Refused.
    virtual ShiftOutcome moveCash(bool in, Amount amount, const QString& reason) = 0;
    virtual ShiftOutcome drawerOpened() = 0;
    virtual ShiftClosed close(qint64 number, const ShiftCount& count) = 0;

    // The implementation of the session's mode; nothing where the mode keeps no shifts
    // on this till.
    static std::unique_ptr<ShiftService> forSession();
};

// A request of the shop server's shifts or overview that got no answer (NoAnswer) or was
// refused (Refused, `why` the server's word): nothing changed. The windows show it with
// shiftMessage; anywhere else the application's handler shows the text.
class ShiftRequestFailed : public TallyoError {
public:
    ShiftRequestFailed(ShiftOutcome outcome, const QString& why);
    ShiftOutcome outcome;
    QString why;
};
