#pragma once

#include "shift/ShiftFigures.h"

#include <memory>
#include <optional>

// The shifts of this till for the windows: the open shift and its figures, opening,
// cash put in and taken out, drawer openings and the close. Chosen once per session mode.
class ShiftService {
public:
    virtual ~ShiftService() = default;

    virtual std::optional<Shift> openShift() = 0;
    virtual Amount lastLeftCash() = 0;
    virtual Shift open(Amount openingFloat) = 0;
    virtual void moveCash(bool in, Amount amount, const QString& reason) = 0;
    virtual void drawerOpened() = 0;
    virtual ShiftClosed close(qint64 number, const ShiftCount& count) = 0;

    // The implementation of the session's mode; nothing where the mode keeps no shifts
    // on this till.
    static std::unique_ptr<ShiftService> forSession();
};
