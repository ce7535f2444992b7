/*
 * Checks a sale's total against its goods. parseOrder reads an order description, and GoodsSum or
 * the price-history search gives the goods part the total must match. The other helpers split off
 * the till-priced amount, count points and pick the price versions a till may still have charged.
 */
#include "SaleRules.h"

#include "GoodsCodes.h"
#include "Text.h"

#include <algorithm>
#include <limits>
#include <set>

namespace salerules {

Order parseOrder(const std::string& description)
{
    Order order;
    for (const std::string_view part : shoptext::split(description, '*')) {
        const std::string item(part);
        // The last x splits code from quantity, so "boxx3" is code "box" with quantity 3.
        const std::size_t x = item.rfind('x');
        if (x == std::string::npos)
            return { {}, "订单描述格式错误: " + item };
        const std::string code = item.substr(0, x);
        const auto quantity = parseWholeNumber(item.substr(x + 1));
        if (!goodscodes::validCode(code) || !quantity || *quantity <= 0 || *quantity > kMaxLineQuantity)
            return { {}, "订单描述格式错误: " + item };
        order.lines.push_back({ code, *quantity });
        // The line is pushed before the count is tested, so the error comes at kMaxLines + 1.
        if (order.lines.size() > kMaxLines)
            return { {}, "订单行过多" };
    }
    return order;
}

void GoodsSum::add(std::int64_t price, const std::optional<std::int64_t>& memberPrice, std::int64_t quantity)
{
    // Int128 keeps price times quantity from overflowing.
    atPrice += static_cast<Int128>(price) * quantity;
    atMemberPrice += static_cast<Int128>(memberPrice.value_or(price)) * quantity;
}

std::optional<Int128> agreedGoodsPart(std::int64_t total, const GoodsSum& goods, bool member, bool phoneGiven)
{
    // With till-priced goods the total need only cover the known part; the rest belongs to the
    // till-priced lines.
    auto agrees = [&](Int128 known) { return goods.tillPriced ? total >= known : total == known; };
    if (member ? agrees(goods.atMemberPrice) : agrees(goods.atPrice))
        return member ? goods.atMemberPrice : goods.atPrice;
    // A non-member who gave a phone may have been charged member prices: with atPrice 1200,
    // atMemberPrice 1000 and total 1000, the part is 1000.
    if (!member && phoneGiven && agrees(goods.atMemberPrice))
        return goods.atMemberPrice;
    return std::nullopt;
}

std::int64_t expectedGoodsPart(const GoodsSum& goods, bool member)
{
    // A sum beyond the int64 range is clamped to its maximum.
    return static_cast<std::int64_t>(
        std::min<Int128>(member ? goods.atMemberPrice : goods.atPrice, std::numeric_limits<std::int64_t>::max()));
}

std::int64_t tillPricedAmount(std::int64_t total, Int128 goodsPart, bool tillPriced)
{
    return tillPriced ? static_cast<std::int64_t>(total - goodsPart) : 0;
}

std::int64_t pointsFor(std::int64_t total, bool member)
{
    // Integer division floors, so a total below one kUnit earns nothing.
    return member ? total / money::kUnit : 0;
}

std::vector<PricePoint> acceptablePrices(const std::vector<PricePoint>& history, std::int64_t version)
{
    std::vector<PricePoint> out;
    for (std::size_t i = 0; i < history.size(); ++i) {
        const bool later = history[i].version > version;
        // The entry in effect is the last one not above version. With history versions 1, 3, 5 in
        // ascending order, version 4 gives 3 and 5, and version 0 gives all three.
        const bool inEffect = !later && (i + 1 == history.size() || history[i + 1].version > version);
        if (later || inEffect)
            out.push_back(history[i]);
    }
    return out;
}

namespace {
    // The largest sum of the lines at one of their prices each that is not above the
    // total (the total itself when the sum must be exact), or none.
    std::optional<Int128> reachable(
        std::int64_t total, const std::vector<PricedLine>& lines, bool tillPriced, bool atMemberPrice)
    {
        // A line with no prices leaves no sums, which ends in none.
        std::set<Int128> sums { 0 };
        for (const auto& line : lines) {
            std::set<Int128> next;
            for (const auto& p : line.prices) {
                const Int128 amount
                    = static_cast<Int128>(atMemberPrice ? p.memberPrice.value_or(p.price) : p.price) * line.quantity;
                for (const Int128 sum : sums)
                    if (sum + amount <= total)
                        next.insert(sum + amount);
            }
            if (next.size() > kMaxPriceSums)
                return std::nullopt;
            sums = std::move(next);
        }
        if (sums.empty())
            return std::nullopt;
        // The till-priced lines take what the largest sum leaves of the total.
        if (tillPriced)
            return *sums.rbegin();
        if (sums.count(total))
            return Int128(total);
        return std::nullopt;
    }
}

std::optional<Int128> agreedGoodsPart(
    std::int64_t total, const std::vector<PricedLine>& lines, bool tillPriced, bool member, bool phoneGiven)
{
    if (auto part = reachable(total, lines, tillPriced, member))
        return part;
    // Retry at member prices for a non-member who gave a phone.
    if (!member && phoneGiven)
        return reachable(total, lines, tillPriced, true);
    return std::nullopt;
}

}
