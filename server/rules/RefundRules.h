#pragma once

#include "SaleRules.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What a sale's lines cost the customer, and what a refund may return and give back.
// Pure rules; the refund endpoint reads the sale and writes the refund.
namespace refundrules {

using salerules::Int128;

// A sold line with the prices it may have been charged at (the first is taken when several
// give the same total), or none for a line priced at the till.
struct SoldLine {
    std::vector<salerules::PricePoint> prices; // empty: priced at the till
    std::int64_t quantity = 0;
};

// The price each goods line was charged at and what every line cost, so that the amounts
// add up to the sale's total exactly: the goods lines at the prices whose sum is
// goodsPart (member prices when atMemberPrice), the rest of the total shared by the
// till-priced lines by their quantities (the last one takes what does not divide).
// Nothing when no choice of prices gives goodsPart.
struct Charged {
    std::vector<std::optional<salerules::PricePoint>> prices; // none for till-priced lines
    std::vector<std::int64_t> amounts;
};
std::optional<Charged> chargedLines(
    const std::vector<SoldLine>& lines, std::int64_t total, Int128 goodsPart, bool atMemberPrice);

// A line of a sale as a refund sees it.
struct RefundableLine {
    std::int64_t sold = 0;
    std::int64_t refunded = 0; // by earlier refunds
    std::optional<std::int64_t> amount; // what it cost; none for lines kept without prices
    std::int64_t refundedAmount = 0;
};

struct Asked {
    std::int64_t line = 0;
    std::int64_t quantity = 0;
};

// The quantities asked for each line, or why they cannot be returned: `invalid` (nothing
// asked, a quantity below one, a line the sale does not have) or the lines asked beyond
// what is left of them (sold less refunded). A line asked twice counts its quantities together.
struct Checked {
    bool invalid = false;
    std::vector<std::int64_t> overLimit;
    std::map<std::int64_t, std::int64_t> quantities; // line -> quantity, when neither
};
Checked check(const std::map<std::int64_t, RefundableLine>& lines, const std::vector<Asked>& asked);

// The money a line's returned pieces give back: their share of what the line cost, and
// the rest of it with the line's last pieces, so that all refunds of a line come to
// exactly what it cost.
std::int64_t lineRefund(const RefundableLine& line, std::int64_t quantity);

// The points the returned part of a member's sale earned: the points of what was left of
// the sale before, less those of what is left after, so that all refunds of a sale take
// back exactly the points it earned.
std::int64_t pointsEarned(std::int64_t total, std::int64_t refundedBefore, std::int64_t amount, bool member);

// The points taken back and those that could not be (the balance goes no lower than zero).
struct PointsBack {
    std::int64_t back = 0;
    std::int64_t kept = 0;
};
PointsBack pointsBack(std::int64_t earned, std::optional<std::int64_t> balance);

}
