// The tills' shifts: the open shift and its figures so far, opening one with a float, cash
// put in or taken out and drawer openings, the close with the counted cash, and the owner's
// list of closes.
#include "Endpoints.h"

#include "PinHash.h"
#include "ShiftRules.h"

namespace shopendpoints {

namespace {
    // The refusal messages these endpoints send back to the till; kListRows is passed to
    // closedBetween by listShifts as the cap on the rows of one list.
    constexpr const char* kNoShift = "班次不存在";
    constexpr const char* kShiftClosed = "班次已结算";
    constexpr const char* kNoKey = "缺少请求编号";
    constexpr std::int64_t kListRows = 1000;

    std::string timeText(std::int64_t ms)
    {
        return shopdates::dayText(ms) + " " + shopdates::timeText(ms);
    }

    // Counted cash, left cash and variance are only set at the close, so an open shift sends ""
    // for them, as it does for its closed time; the running figures and the expected cash are sent
    // either way.
    json shiftJson(const shifts::Shift& s)
    {
        const auto& f = s.figures;
        const bool closed = s.closed();
        auto ifClosed = [closed](std::int64_t amount) { return closed ? money::format(amount) : std::string(); };
        return { { "number", s.id }, { "till", s.till }, { "account", s.account }, { "opened", timeText(s.openedMs) },
            { "closed", closed ? timeText(*s.closedMs) : std::string() }, { "closed_by", s.closedBy },
            { "opening_float", money::format(f.openingFloat) }, { "cash_sales", money::format(f.cashSales) },
            { "wechat_sales", money::format(f.wechatSales) }, { "cash_refunds", money::format(f.cashRefunds) },
            { "wechat_refunds", money::format(f.wechatRefunds) }, { "cash_in", money::format(f.cashIn) },
            { "cash_out", money::format(f.cashOut) }, { "sales", f.sales }, { "refunds", f.refunds },
            { "no_sale", f.noSale }, { "expected", money::format(s.expected) }, { "counted", ifClosed(s.counted) },
            { "left_cash", ifClosed(s.leftCash) }, { "variance", ifClosed(s.variance) }, { "note", s.note } };
    }

    // The parameter as sent, "" when it is missing; refused with `bad` when it is repeated.
    std::string param(const Context& c, const std::string& key, const char* bad)
    {
        // Params can hold one key more than once; the count of matches tells missing (none),
        // repeated (two or more) and single apart.
        const auto range = c.params.equal_range(key);
        if (range.first == range.second)
            return {};
        // A repeated key is refused outright rather than one of its values being picked.
        if (std::next(range.first) != range.second)
            refuse("400", bad, "parameter " + key + " repeated");
        return range.first->second;
    }

    // The till the request comes from: every shift request names it.
    std::string needTill(const Context& c)
    {
        const auto till = c.tillId();
        if (!till)
            refuse("400", shiftrules::kBadTillId, "no X-Till-Id");
        return *till;
    }

    std::int64_t needAmount(const Context& c, const std::string& key)
    {
        // A missing parameter reaches shiftrules::amount as "", and whatever it cannot read as an
        // amount is refused with kBadAmount.
        const auto amount = shiftrules::amount(param(c, key, shiftrules::kBadAmount));
        if (!amount)
            refuse("400", shiftrules::kBadAmount);
        return *amount;
    }

    // A shift's number as the till sends it; a number no shift can have when it is none.
    std::int64_t shiftNumber(const std::string& text)
    {
        // At most 18 digits always fits in int64, so parsing cannot overflow; text that is not
        // digits or is too long gives 0, which the callers never look up, since they only search
        // for numbers above 0.
        const auto n = text.size() <= 18 && shoptext::allDigits(text) ? parseWholeNumber(text) : std::nullopt;
        return n.value_or(0);
    }

    // A request of the till naming a shift that is not its open one: closed already, or
    // not the till's (or no shift at all).
    [[noreturn]] void refuseNamed(Db& db, const std::string& till, std::int64_t number, const std::string& what)
    {
        // Only a closed shift of this same till gets 409; an unknown number or another till's
        // shift, open or closed, gets the same 404, so a till learns nothing of other tills'
        // shifts.
        const auto named = number > 0 ? shifts::find(db, number) : std::nullopt;
        if (named && named->till == till && named->closed())
            refuse("409", kShiftClosed, what + " of the closed shift " + std::to_string(number) + " of till " + till);
        refuse("404", kNoShift, what + " of shift " + std::to_string(number) + ", not of till " + till);
    }

    // The till's open shift, or one opened when the request was made with the float (the
    // cash the till's last shift left when none is given), in the audit with what opened it.
    shifts::OpenShift joinOrOpen(Context& c, Db& db, const std::string& till, std::optional<shifts::OpenShift> open,
        std::optional<std::int64_t> openingFloat, const std::string& openedBy)
    {
        // Opened by another request of the till in the meantime: that one is joined.
        for (int attempt = 0; !open && attempt < 8; ++attempt) {
            // An empty result means another request of the till opened a shift first; the loop
            // then reads that shift and joins it. With no float given, the audit detail reads e.g.
            // "till T1, float 20.00 left at the last close, by a cash move".
            if (const auto opened = shifts::open(db, till, c.sessionPhone, c.madeAt(0), openingFloat)) {
                audit::record(db, c.now, c.sessionPhone, "shift opened", std::to_string(opened->shift.id),
                    "till " + till + ", float " + money::format(opened->openingFloat)
                        + (openingFloat ? std::string() : " left at the last close") + (openedBy.empty() ? "" : ", ")
                        + openedBy);
                return opened->shift;
            }
            // If the open shift cannot be read yet either, the next attempt tries to open again,
            // for at most 8 attempts.
            open = shifts::openOfTillLater(db, till).get();
        }
        // Neither opening nor finding a shift in 8 attempts is a storage failure, which handle
        // answers with a 500.
        if (!open)
            throw DbError("no shift of till " + till + " could be opened or found");
        return *open;
    }

    void currentShift(Context& c)
    {
        // Any account may read the current shift; no transaction is taken, so the figures are as
        // of this read.
        c.account(AnyAccount);
        const std::string till = needTill(c);
        auto& db = c.db();
        // With no open shift, "shift" is null, but last_left_cash is still sent.
        const auto shift = shifts::openOf(db, till);
        c.ok();
        c.reply["data"] = { { "shift", shift ? shiftJson(*shift) : json(nullptr) },
            { "last_left_cash", money::format(shifts::lastLeftCash(db, till)) } };
    }

    void openShift(Context& c)
    {
        const Account acc = c.account(Admin | Sell);
        const std::string till = needTill(c);
        // openShift always passes a float to joinOrOpen, so its audit never says the float was
        // left at the last close.
        const std::int64_t openingFloat = needAmount(c, "opening_float");
        auto& db = c.db();
        DbTransaction tx(db);
        // If the till already has an open shift, it is joined and returned unchanged and the float
        // sent here is not used; the full Shift is read again with find because shiftJson needs
        // more than the id.
        const std::int64_t id = joinOrOpen(c, db, till, shifts::openOfTillLater(db, till).get(), openingFloat, "").id;
        const auto shift = shifts::find(db, id);
        tx.commit();
        c.ok();
        c.reply["data"] = { { "shift", shiftJson(*shift) } };
    }

    void moveCash(Context& c)
    {
        // The idempotency key is required before anything else is checked, so a request without
        // one is refused even before its account is.
        const auto key = c.idempotencyKey();
        if (!key)
            refuse("400", kNoKey);
        const Account acc = c.account(Admin | Sell);
        const std::string till = needTill(c);
        const std::string kindText = param(c, "kind", shiftrules::kBadAmount);
        std::string amountText = param(c, "amount", shiftrules::kBadAmount);
        // A drawer opening may come without an amount; it is read as "0" so that shiftrules::move
        // can still accept it.
        if (kindText == "drawer" && amountText.empty())
            amountText = "0";
        const auto move = shiftrules::move(kindText, amountText);
        if (!move)
            refuse("400", shiftrules::kBadAmount);
        const std::string reason = param(c, "reason", shiftrules::kBadReason);
        if (!shiftrules::validReason(reason))
            refuse("400", shiftrules::kBadReason);
        const std::string namedText = param(c, "shift", kNoShift);
        const std::int64_t named = shiftNumber(namedText);
        // What makes the move: a key used again must come with the same one.
        const std::string requestHash = pinhash::sha256Hex("till=" + till + "\nkind=" + kindText
            + "\namount=" + money::format(move->amount) + "\nreason=" + reason + "\nshift=" + namedText);
        auto& db = c.db();
        // Old keys are pruned outside the transaction below, before this request's key is looked
        // up.
        c.pruneKeys(db);
        DbTransaction tx(db);
        // The named lock is held until the transaction ends, so two sends of the same key run one
        // after the other and the second sees the first one's stored answer.
        db.lockName("pcShiftMove " + *key);
        auto seen = idempotency::findLater(db, "pcShiftMove", *key);
        auto open = shifts::openOfTillLater(db, till);
        // When the key was answered before, that earlier answer stands and no second move is
        // recorded.
        if (c.answeredBefore(seen.get(), acc.phone, requestHash, "pcShiftMove key " + *key))
            return;
        const auto openShift = open.get();
        // A named shift must be the till's open one; sending no shift lets the move go into
        // whatever shift is open, or into one opened for it.
        if (!namedText.empty() && (!openShift || named != openShift->id))
            refuseNamed(db, till, named, "cash move");
        // With no float passed, a shift opened here starts with the cash the till's last close
        // left.
        const shifts::OpenShift within = shiftOfTill(c, db, till, openShift, "by a cash move");
        const std::int64_t shift = within.id;
        const std::int64_t id
            = shifts::recordMove(db, shift, acc.phone, move->kind, move->amount, reason, c.madeAt(within.openedMs));
        const char* action = move->kind == shiftrules::MoveKind::In ? "cash put in"
            : move->kind == shiftrules::MoveKind::Out               ? "cash taken out"
                                                                    : "drawer opened without a sale";
        audit::record(db, c.now, c.sessionPhone, action, std::to_string(shift),
            "move " + std::to_string(id) + ", " + money::format(move->amount) + ", till " + till
                + ", reason: " + reason);
        c.ok();
        c.reply["data"] = { { "shift", shift }, { "id", id } };
        // The key's answer is written in the same transaction as the move, so both commit or
        // neither does.
        idempotency::record(db, "pcShiftMove", *key, acc.phone, c.body(), requestHash, c.now);
        tx.commit();
    }

    void closeShift(Context& c)
    {
        const Account acc = c.account(Admin | Sell);
        const std::string till = needTill(c);
        const std::string numberText = param(c, "shift", kNoShift);
        const std::string countedText = param(c, "counted", shiftrules::kBadAmount);
        const std::string leftText = param(c, "left_cash", shiftrules::kBadAmount);
        // closeRefusal checks both amounts before they are parsed, which is why they are
        // dereferenced further down without a check.
        if (const std::string refusal = shiftrules::closeRefusal(countedText, leftText); !refusal.empty())
            refuse("400", refusal);
        const std::string note = param(c, "note", shiftrules::kBadNote);
        if (!shiftrules::validNote(note))
            refuse("400", shiftrules::kBadNote);
        const std::int64_t counted = *shiftrules::amount(countedText);
        const std::int64_t left = *shiftrules::amount(leftText);
        const std::int64_t number = shiftNumber(numberText);
        const auto write = c.keyedWrite("pcShiftClose",
            "till=" + till + "\nshift=" + numberText + "\ncounted=" + money::format(counted)
                + "\nleft_cash=" + money::format(left) + "\nnote=" + note);
        auto& db = c.db();
        DbTransaction tx(db);
        if (c.answeredBefore(db, acc, write))
            return;
        // The shift's row stays locked to the end: a sale or move of the till waits for the
        // close and then finds the shift closed; one that came first is in the figures.
        auto shift = number > 0 ? shifts::find(db, number, true) : std::nullopt;
        // Unlike refuseNamed, any shift of another till, closed or not, is reported as not found.
        if (!shift || shift->till != till)
            refuse("404", kNoShift, "close of shift " + numberText + ", not of till " + till);
        if (shift->closed())
            refuse("409", kShiftClosed, "close of the closed shift " + numberText);
        shift->closedMs = c.now;
        shift->closedBy = acc.phone;
        shift->counted = counted;
        shift->leftCash = left;
        // For example, expected 50000 and counted 49500 give a variance of -500; a positive
        // variance means more cash than expected.
        shift->variance = counted - shift->expected;
        shift->note = note;
        // A false result means the row was already closed by the time of the write, which is
        // reported like any closed shift.
        if (!shifts::close(db, *shift))
            refuse("409", kShiftClosed, "close of shift " + numberText + " that closed meanwhile");
        audit::record(db, c.now, c.sessionPhone, "shift closed", std::to_string(shift->id),
            "till " + till + ", expected " + money::format(shift->expected) + ", counted " + money::format(counted)
                + ", variance " + money::format(shift->variance) + ", left " + money::format(left)
                + (note.empty() ? std::string() : ", note: " + note));
        c.ok();
        c.reply["data"] = { { "shift", shiftJson(*shift) } };
        // The answer is kept before the commit, so a resend of the same close gets this reply
        // again instead of a 409.
        c.keepAnswer(db, acc, write);
        tx.commit();
    }

    void listShifts(Context& c)
    {
        c.account(Admin);
        // Both days are required; a missing one arrives as "" and is refused along with unreadable
        // ones.
        const auto from = shopdates::parseDay(param(c, "from", "日期无效"));
        const auto to = shopdates::parseDay(param(c, "to", "日期无效"));
        if (!from || !to)
            refuse("400", "日期无效");
        auto& db = c.db();
        json rows = json::array();
        // The end is the start of the day after `to`, so both days are included; from and to on
        // the same day cover that whole day.
        for (const auto& s : shifts::closedBetween(db, *from, shopdates::nextDayMs(*to), kListRows))
            rows.push_back(shiftJson(s));
        c.ok();
        c.reply["data"] = { { "count", rows.size() }, { "rows", rows } };
    }
}

// Other endpoints use this to get the till's open shift, opening one with the last left cash when
// the till has none.
shifts::OpenShift shiftOfTill(
    Context& c, Db& db, const std::string& till, std::optional<shifts::OpenShift> open, const std::string& openedBy)
{
    return joinOrOpen(c, db, till, open, std::nullopt, openedBy);
}

// handle looks up these names as request paths, so each name is the path a till calls.
void registerShiftEndpoints(EndpointTable& e)
{
    e["pcShiftCurrent"] = currentShift;
    e["pcShiftOpen"] = openShift;
    e["pcShiftMove"] = moveCash;
    e["pcShiftClose"] = closeShift;
    e["pcShiftList"] = listShifts;
}

} // namespace shopendpoints
