#pragma once

#include "shift/ShiftService.h"

#include <QString>

#include <optional>
#include <vector>

class Database;

// The shifts of this till in its local database. Every write is one transaction; a
// closed shift is refused any change by the database itself.
class LocalShifts : public ShiftService {
public:
    // `till`: TillId of this database; `account`: who works the shift.
    LocalShifts(Database& db, QString till, QString account);
    // This till's shifts (TillId beside the database) for the session's user.
    static LocalShifts ofThisTill(Database& db);

    // The till's open shift with its figures so far, or nothing.
    std::optional<Shift> openShift() override;
    // The cash left in the drawer at the last close: the next shift's float (0 before
    // the first close).
    Amount lastLeftCash() override;
    // Opens a shift with this float; an open shift is kept as it is and returned.
    Shift open(Amount openingFloat) override;
    // The open shift's number; when none is open, one is opened at once with the cash
    // left at the last close as its float. Joins the caller's transaction.
    qint64 ensureOpen();

    // Cash put into the drawer (`in`) or taken out, with its reason; recorded in the
    // open shift (opened at once when none is).
    ShiftOutcome moveCash(bool in, Amount amount, const QString& reason) override;
    // The drawer opened without a sale.
    ShiftOutcome drawerOpened() override;

    // Closes shift `number` with the count: its figures, expected cash and variance are
    // computed and stored in the same transaction. A shift that is not open (closed by
    // now, or unknown) is left alone: NotOpen.
    ShiftClosed close(qint64 number, const ShiftCount& count) override;

    std::optional<Shift> shift(qint64 number);
    // Closed shifts of every till in this database whose close lies in [from, to), by number.
    std::vector<Shift> closedBetween(const QString& from, const QString& to);
    // The figures of a shift from what was recorded in it.
    ShiftFigures figures(qint64 number, Amount openingFloat);

private:
    Shift read(qint64 number);

    Database& m_db;
    QString m_till;
    QString m_account;
};
