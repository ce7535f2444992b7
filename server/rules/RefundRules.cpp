/*
 * Pure arithmetic over sale and refund lines: rebuilding per-line charges from a sale's total,
 * checking asked quantities, pricing returned pieces, and taking earned points back against a
 * balance.
 */
#include "RefundRules.h"

#include <algorithm>
#include <set>

namespace refundrules {

namespace {
    std::int64_t unitOf(const salerules::PricePoint& p, bool atMemberPrice)
    {
        // A missing member price means the normal price applied.
        return atMemberPrice ? p.memberPrice.value_or(p.price) : p.price;
    }
}

std::optional<Charged> chargedLines(
    const std::vector<SoldLine>& lines, std::int64_t total, Int128 goodsPart, bool atMemberPrice)
{
    // The sums each prefix of the goods lines can reach, kept to walk back from goodsPart.
    std::vector<std::set<Int128>> reach { { 0 } };
    for (const auto& line : lines) {
        if (line.prices.empty()) {
            // A till-priced line adds nothing, so its prefix reaches the same sums as the one
            // before.
            reach.push_back(reach.back());
            continue;
        }
        std::set<Int128> next;
        for (const auto& p : line.prices)
            for (const Int128 sum : reach.back())
                if (sum + Int128(unitOf(p, atMemberPrice)) * line.quantity <= goodsPart)
                    next.insert(sum + Int128(unitOf(p, atMemberPrice)) * line.quantity);
        // Too many distinct sums gives up rather than growing without bound.
        if (next.size() > salerules::kMaxPriceSums)
            return std::nullopt;
        reach.push_back(std::move(next));
    }
    if (!reach.back().count(goodsPart))
        return std::nullopt;
    Charged out;
    out.prices.resize(lines.size());
    out.amounts.resize(lines.size());
    Int128 left = goodsPart;
    // Walking back, reach[i] holds what the lines before i can reach, and the first price that
    // leaves such a remainder is chosen. With goodsPart 500 and a last line of quantity 2 at 200
    // or 150, 400 is taken if the earlier lines reach 100, else 300 if they reach 200.
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (lines[i].prices.empty())
            continue;
        for (const auto& p : lines[i].prices) {
            const Int128 amount = Int128(unitOf(p, atMemberPrice)) * lines[i].quantity;
            if (amount <= left && reach[i].count(left - amount)) {
                out.prices[i] = p;
                out.amounts[i] = static_cast<std::int64_t>(amount);
                left -= amount;
                break;
            }
        }
    }
    // The till-priced part, shared by quantity.
    const Int128 tillPart = Int128(total) - goodsPart;
    std::int64_t tillPieces = 0;
    std::size_t lastTill = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].prices.empty()) {
            tillPieces += lines[i].quantity;
            lastTill = i;
        }
    if (lastTill == lines.size())
        return tillPart == 0 ? std::optional<Charged>(out) : std::nullopt;
    Int128 given = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].prices.empty())
            continue;
        // tillPart 100 over quantities 1 and 2 gives 100*1/3 = 33 to the first line and the
        // remaining 67 to the last.
        const Int128 share = i == lastTill ? tillPart - given : tillPart * lines[i].quantity / tillPieces;
        out.amounts[i] = static_cast<std::int64_t>(share);
        given += share;
    }
    return out;
}

Checked check(const std::map<std::int64_t, RefundableLine>& lines, const std::vector<Asked>& asked)
{
    Checked out;
    if (asked.empty()) {
        out.invalid = true;
        return out;
    }
    std::map<std::int64_t, std::int64_t> wanted;
    for (const auto& a : asked) {
        if (a.quantity < 1 || a.quantity > salerules::kMaxLineQuantity || !lines.count(a.line)) {
            out.invalid = true;
            return out;
        }
        wanted[a.line] += a.quantity;
    }
    for (const auto& [line, quantity] : wanted) {
        const auto& l = lines.at(line);
        // With sold 5 and refunded 2, asking 2 and 2 for the same line makes 4, which exceeds the
        // 3 left.
        if (quantity > l.sold - l.refunded)
            out.overLimit.push_back(line);
    }
    if (out.overLimit.empty())
        out.quantities = std::move(wanted);
    return out;
}

std::int64_t lineRefund(const RefundableLine& line, std::int64_t quantity)
{
    const std::int64_t cost = line.amount.value_or(0);
    // The pieces that finish the line return whatever of its cost is still unrefunded. Cost 1000
    // and sold 3, returned one at a time, give 333, 333, then 334.
    if (line.refunded + quantity >= line.sold)
        return std::max<std::int64_t>(0, cost - line.refundedAmount);
    if (line.sold <= 0)
        return 0;
    return static_cast<std::int64_t>(Int128(cost) * quantity / line.sold);
}

std::int64_t pointsEarned(std::int64_t total, std::int64_t refundedBefore, std::int64_t amount, bool member)
{
    // Both amounts are floored at zero, so refunding more than is left takes no further points.
    const std::int64_t before = std::max<std::int64_t>(0, total - refundedBefore);
    const std::int64_t after = std::max<std::int64_t>(0, before - amount);
    return salerules::pointsFor(before, member) - salerules::pointsFor(after, member);
}

PointsBack pointsBack(std::int64_t earned, std::optional<std::int64_t> balance)
{
    // An absent or negative balance takes back nothing. With earned 50 and balance 30, back is 30
    // and kept is 20.
    const std::int64_t back = std::clamp<std::int64_t>(balance.value_or(0), 0, earned);
    return { back, earned - back };
}

}
