/*
 * Checks what a till sends about its shift and works out the cash its drawer should hold. Every
 * amount goes through amount(), which parses it with money::parse and bounds it. move() and
 * closeRefusal() both rely on it, so any amount they accept lies between 0 and kMaxAmount.
 */
#include "ShiftRules.h"

#include "Money.h"
#include "Text.h"

namespace shiftrules {

bool validTillId(std::string_view id)
{
    return !id.empty() && id.size() <= 64 && shoptext::lettersDigitsOr(id, "-_");
}

std::int64_t expectedCash(const Figures& f)
{
    return f.openingFloat + f.cashSales - f.cashRefunds + f.cashIn - f.cashOut;
}

std::optional<std::int64_t> amount(std::string_view text)
{
    const auto units = money::parse(text);
    if (!units || *units < 0 || *units > kMaxAmount)
        return std::nullopt;
    return units;
}

std::optional<MoveKind> moveKind(std::string_view text)
{
    if (text == "in")
        return MoveKind::In;
    if (text == "out")
        return MoveKind::Out;
    if (text == "drawer")
        return MoveKind::Drawer;
    return std::nullopt;
}

const char* kindText(MoveKind kind)
{
    switch (kind) {
    case MoveKind::In:
        return "in";
    case MoveKind::Out:
        return "out";
    case MoveKind::Drawer:
        // Drawer, and any value outside the three kinds, falls through to the last return.
        break;
    }
    return "drawer";
}

std::optional<Move> move(std::string_view kind, std::string_view amountText)
{
    const auto k = moveKind(kind);
    const auto a = amount(amountText);
    if (!k || !a)
        return std::nullopt;
    // Only a drawer opening moves nothing, so "drawer" with "5" and "in" with "0" are both
    // refused.
    if ((*k == MoveKind::Drawer) != (*a == 0))
        return std::nullopt;
    return Move { *k, *a };
}

bool validReason(std::string_view reason)
{
    return shoptext::validUtf8(reason) && shoptext::characters(reason) <= kMaxReasonCharacters;
}

bool validNote(std::string_view note)
{
    return shoptext::validUtf8(note) && shoptext::characters(note) <= kMaxNoteCharacters;
}

std::string closeRefusal(std::string_view countedText, std::string_view leftCashText)
{
    const auto counted = amount(countedText);
    const auto left = amount(leftCashText);
    // Malformed text is refused before the comparison, so only parsed amounts are compared; equal
    // amounts pass.
    if (!counted || !left)
        return kBadAmount;
    if (*left > *counted)
        return kLeftOverCounted;
    return {};
}

}
