#pragma once

// The tills' shifts and the cash moved in and out of their drawers. A shift belongs to one
// till; at most one of a till's shifts is open (a unique index on either engine). Sales and
// refunds name their shift (orders.shift_id, refunds.shift_id). A closed shift keeps the
// figures it was closed with.
#include "Database.h"
#include "Schema.h"
#include "ShiftRules.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// shifts, cash_moves
const SubjectSchema& shiftSchema();

namespace shifts {

struct Shift {
    std::int64_t id = 0;
    std::string till;
    std::string account; // who opened it
    std::int64_t openedMs = 0;
    std::optional<std::int64_t> closedMs; // none while open
    std::string closedBy;
    // What was recorded in it: stored at the close, read from its rows while it is open.
    shiftrules::Figures figures;
    std::int64_t expected = 0;
    // Set at the close.
    std::int64_t counted = 0;
    std::int64_t leftCash = 0;
    std::int64_t variance = 0;
    std::string note;
    bool closed() const { return closedMs.has_value(); }
};

// A till's open shift: its number and when it was opened.
struct OpenShift {
    std::int64_t id = 0;
    std::int64_t openedMs = 0;
};
// The till's open shift, its row locked until the end of the transaction (a close of it
// waits, and a sale that waited for a close finds it closed), sent ahead (see DbLater).
DbLater<std::optional<OpenShift>> openOfTillLater(Db& db, const std::string& till);
// Opens a shift for the till at `atMs`, but not before the till's last close, with the
// float, or with the cash the till's last closed shift left when none is given; nothing
// when the till has an open shift already (opened by another transaction meanwhile).
struct Opened {
    OpenShift shift;
    std::int64_t openingFloat = 0;
};
std::optional<Opened> open(Db& db, const std::string& till, const std::string& account, std::int64_t atMs,
    std::optional<std::int64_t> openingFloat = std::nullopt);
// The cash the till's last closed shift left in the drawer; 0 when none was closed.
std::int64_t lastLeftCash(Db& db, const std::string& till);

// The shift with its figures: as closed, or as recorded so far. `lock`: its row locked
// until the end of the transaction.
std::optional<Shift> find(Db& db, std::int64_t id, bool lock = false);
// The till's open shift with its figures so far.
std::optional<Shift> openOf(Db& db, const std::string& till);
// What was recorded in the shift: its sales, refunds and moves.
shiftrules::Figures recorded(Db& db, std::int64_t id, std::int64_t openingFloat);

// Closes the open shift with its figures and count; false when it was not open.
bool close(Db& db, const Shift& closed);

// A move of cash in or out of the drawer, or an opening of it without a sale; its number.
std::int64_t recordMove(Db& db, std::int64_t shiftId, const std::string& account, shiftrules::MoveKind kind,
    std::int64_t amount, const std::string& reason, std::int64_t nowMs);

// The shifts closed from fromMs (included) to toMs (excluded), by number, at most limit.
std::vector<Shift> closedBetween(Db& db, std::int64_t fromMs, std::int64_t toMs, std::int64_t limit);

}
