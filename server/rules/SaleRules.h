#pragma once

#include "Money.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a sale must be before it is recorded: its order lines, a total that agrees with
// the shop's prices, and the member points it earns. Pure rules; the sale endpoint reads
// the goods and the member and writes the sale.
namespace salerules {

// 128-bit integers for sums that must not overflow (an extension of GCC and Clang).
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// A sale is at most 10,000,000 yuan; with at most 100,000 pieces a line, any sum of
// totals over the years stays far from the 64-bit limits (see money::sumText).
constexpr std::int64_t kMaxSaleTotal = 10000000LL * money::kUnit;
constexpr std::int64_t kMaxPrice = kMaxSaleTotal;
constexpr std::int64_t kMaxLineQuantity = 100000;
constexpr std::size_t kMaxLines = 1000;

struct OrderLine {
    std::string code;
    std::int64_t quantity = 0;
    bool operator==(const OrderLine&) const = default;
};

// An order description parsed whole, or the reason it is refused.
struct Order {
    std::vector<OrderLine> lines;
    std::string refusal; // empty when the description is good
};

// "code x quantity" lines joined by "*" ("6901234567892x2*0000000000000x1"): the code up
// to the line's last "x", a valid goods code; the quantity a whole number from 1 to
// kMaxLineQuantity; at most kMaxLines lines.
Order parseOrder(const std::string& description);

// The goods of a sale summed at their prices and at member prices (a member price where
// the goods have one). Lines priced at the till (the no-code code) add nothing here.
struct GoodsSum {
    Int128 atPrice = 0;
    Int128 atMemberPrice = 0;
    bool tillPriced = false;

    void add(std::int64_t price, const std::optional<std::int64_t>& memberPrice, std::int64_t quantity);
    void addTillPriced() { tillPriced = true; }
};

// The goods' part of the total, at the prices the total agrees with; nothing when it
// agrees with none. A member pays member prices. A phone that is no member (or no longer
// one: it may have been one when the till read it) pays either. The total is the goods'
// sum exactly, or with till-priced lines at least that sum.
std::optional<Int128> agreedGoodsPart(std::int64_t total, const GoodsSum& goods, bool member, bool phoneGiven);
// The goods' sum the total is held to, for the refusal's detail (at most the 64-bit limit).
std::int64_t expectedGoodsPart(const GoodsSum& goods, bool member);
// What the till priced itself: the rest of the total beyond the goods' part.
std::int64_t tillPricedAmount(std::int64_t total, Int128 goodsPart, bool tillPriced);
// One point per whole yuan paid by a member; none for anyone else.
std::int64_t pointsFor(std::int64_t total, bool member);

// A price of goods and the goods version from which it held.
struct PricePoint {
    std::int64_t version = 0;
    std::int64_t price = 0;
    std::optional<std::int64_t> memberPrice;
    bool operator==(const PricePoint&) const = default;
};

// The prices a till that knew the goods at `version` may have sold them at: the one in
// effect at that version and every later one (the current price last). `history` is
// oldest first.
std::vector<PricePoint> acceptablePrices(const std::vector<PricePoint>& history, std::int64_t version);

// A line of goods with the prices it may be at.
struct PricedLine {
    std::vector<PricePoint> prices;
    std::int64_t quantity = 0;
};

// As agreedGoodsPart above, for a sale priced from an earlier goods version: each line
// may be at any of its prices. A member pays member prices on every line; a phone that
// is no member pays prices on every line or member prices on every line. With till-priced
// lines the goods' part is the largest sum of the goods' prices not above the total.
// Sales whose lines allow more than kMaxPriceSums different sums agree with none.
constexpr std::size_t kMaxPriceSums = 100000;
std::optional<Int128> agreedGoodsPart(
    std::int64_t total, const std::vector<PricedLine>& lines, bool tillPriced, bool member, bool phoneGiven);

}
