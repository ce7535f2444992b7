// The shop's pure rules, without a server: what a sale must be, goods codes, money sums,
// a shift's expected cash and what a till may send to move cash or close a shift.
#include "GoodsCodes.h"
#include "Money.h"
#include "RefundRules.h"
#include "SaleRules.h"
#include "ShiftRules.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using salerules::GoodsSum;
using salerules::OrderLine;

namespace {
// Amounts are whole units of this constant, and the cases below show a unit is a ten-thousandth of
// a yuan: 30.5 yuan is 305000 and 10 yuan split three ways is 33333.
constexpr std::int64_t kYuan = money::kUnit;

// Builds an order description of n lines, each one piece of its own code, to reach the line limit
// of parseOrder.
std::string manyLines(int n)
{
    std::string desc;
    // The "*" goes before every line but the first, so n = 3 gives "A0x1*A1x1*A2x1".
    for (int i = 0; i < n; ++i)
        desc += (i ? "*" : "") + std::string("A") + std::to_string(i) + "x1";
    return desc;
}
}

// A description is lines "codexquantity" joined by "*"; one bad piece refuses the whole order and
// names that piece.
TEST(SaleRules, OrderDescriptionsParseWholeOrAreRefused)
{
    struct Case {
        std::string desc;
        std::vector<OrderLine> lines;
        // Empty when the order is taken; otherwise the exact refusal text.
        std::string refusal;
    };
    // Quantities run from 1 to 100000. An empty piece, from "**" or an empty description, is named
    // as an empty text after the colon.
    const std::vector<Case> cases = {
        { "6901234567892x2", { { "6901234567892", 2 } }, "" },
        { "6901234567892x2*0000000000000x1", { { "6901234567892", 2 }, { "0000000000000", 1 } }, "" },
        // The quantity follows the last "x": a code may hold an "x" itself.
        { "box-1x3", { { "box-1", 3 } }, "" },
        { "A1x100000", { { "A1", 100000 } }, "" },
        { "A1x100001", {}, "订单描述格式错误: A1x100001" },
        { "A1x0", {}, "订单描述格式错误: A1x0" },
        { "A1x-2", {}, "订单描述格式错误: A1x-2" },
        { "A1x1.5", {}, "订单描述格式错误: A1x1.5" },
        { "A1", {}, "订单描述格式错误: A1" },
        { "x3", {}, "订单描述格式错误: x3" },
        { "A 1x3", {}, "订单描述格式错误: A 1x3" },
        { "A1x1**B2x1", {}, "订单描述格式错误: " },
        { "", {}, "订单描述格式错误: " },
        { manyLines(1000), {}, "" },
        { manyLines(1001), {}, "订单行过多" },
    };
    for (const Case& c : cases) {
        const auto order = salerules::parseOrder(c.desc);
        EXPECT_EQ(order.refusal, c.refusal) << c.desc.substr(0, 40);
        // Only the two manyLines cases reach 100 bytes; for them just the count is checked, and
        // 1000 lines is the most accepted.
        if (c.desc.size() < 100) {
            EXPECT_EQ(order.lines, c.lines) << c.desc;
        } else if (c.refusal.empty()) {
            EXPECT_EQ(order.lines.size(), 1000u);
        }
        // A refused order keeps no lines from before its bad piece.
        if (!c.refusal.empty()) {
            EXPECT_TRUE(order.lines.empty()) << c.desc.substr(0, 40);
        }
    }
}

// agreedGoodsPart takes a total only if it equals a sum the prices allow, and returns the goods'
// part of it.
TEST(SaleRules, TheTotalMustAgreeWithThePricesItIsFor)
{
    // Two goods at 10 (member 8) and one at 5 without a member price: 25, members 21.
    GoodsSum goods;
    // add(price, member price, quantity): 2 x 10 gives 20 at full prices, 16 at member prices; the
    // 5-yuan line with no member price adds 5 to both, so 25 and 21.
    goods.add(10 * kYuan, 8 * kYuan, 2);
    goods.add(5 * kYuan, std::nullopt, 1);
    // The copy adds lines priced at the till: the cases show a total may then exceed the goods'
    // part (30 is taken as 25), but never fall below it (24 is refused).
    GoodsSum tillPriced = goods;
    tillPriced.addTillPriced();
    struct Case {
        const char* what;
        const GoodsSum& goods;
        std::int64_t total;
        bool member;
        bool phoneGiven;
        // None means the total is refused.
        std::optional<std::int64_t> agreed;
    };
    // A member must pay member prices (25 is refused), while a phone given without membership may
    // pay either sum.
    const std::vector<Case> cases = {
        { "at prices", goods, 25 * kYuan, false, false, 25 * kYuan },
        { "member prices without a member", goods, 21 * kYuan, false, false, std::nullopt },
        { "member at member prices", goods, 21 * kYuan, true, true, 21 * kYuan },
        { "member at full prices", goods, 25 * kYuan, true, true, std::nullopt },
        { "a phone no longer a member, member prices", goods, 21 * kYuan, false, true, 21 * kYuan },
        { "a phone no longer a member, full prices", goods, 25 * kYuan, false, true, 25 * kYuan },
        { "a cent short", goods, 25 * kYuan - 100, false, false, std::nullopt },
        { "a cent more", goods, 25 * kYuan + 100, false, false, std::nullopt },
        { "till-priced lines add to the sum", tillPriced, 30 * kYuan, false, false, 25 * kYuan },
        { "till-priced lines add nothing", tillPriced, 25 * kYuan, false, false, 25 * kYuan },
        { "till-priced below the goods", tillPriced, 24 * kYuan, false, false, std::nullopt },
        { "till-priced with a member", tillPriced, 22 * kYuan, true, true, 21 * kYuan },
    };
    for (const Case& c : cases) {
        const auto agreed = salerules::agreedGoodsPart(c.total, c.goods, c.member, c.phoneGiven);
        ASSERT_EQ(agreed.has_value(), c.agreed.has_value()) << c.what;
        if (agreed) {
            // The agreed part may be held wider than 64 bits, so it is cast to compare with the
            // expected value.
            EXPECT_EQ(static_cast<std::int64_t>(*agreed), *c.agreed) << c.what;
        }
    }
    EXPECT_EQ(salerules::expectedGoodsPart(goods, false), 25 * kYuan);
    EXPECT_EQ(salerules::expectedGoodsPart(goods, true), 21 * kYuan);
    // With till-priced lines the till's amount is the rest of the total: 30 - 25 = 5 yuan.
    EXPECT_EQ(salerules::tillPricedAmount(30 * kYuan, 25 * kYuan, true), 5 * kYuan);
    EXPECT_EQ(salerules::tillPricedAmount(25 * kYuan, 25 * kYuan, false), 0);
}

// A PricePoint is a version, a price and an optional member price; a till on an older version may
// use the price in force then or any later one.
TEST(SaleRules, ATillPricingFromAnEarlierGoodsVersionMaySellAtThePricesOfThatVersionOrLater)
{
    using salerules::PricePoint;
    // 2 yuan from version 3 (member 1.8), 2.5 from version 7 (no member price), 3 from 12.
    const std::vector<PricePoint> history
        = { { 3, 2 * kYuan, 18000 }, { 7, 25000, std::nullopt }, { 12, 3 * kYuan, std::nullopt } };
    struct Case {
        std::int64_t version;
        std::vector<PricePoint> acceptable;
    };
    // Version 6 falls under the point of version 3, so all three prices count; version 7 starts at
    // its own point. A version before the first point gets every price.
    const std::vector<Case> cases = {
        { 0, history }, // before the goods were known: any price they have had since
        { 3, history },
        { 6, history },
        { 7, { history[1], history[2] } },
        { 11, { history[1], history[2] } },
        { 12, { history[2] } },
        { 40, { history[2] } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(salerules::acceptablePrices(history, c.version), c.acceptable) << "version " << c.version;
    // With no history no price is acceptable.
    EXPECT_TRUE(salerules::acceptablePrices({}, 5).empty());

    // Two lines: 2 x the goods above from version 7 on, 1 x goods of 4 (member 3) throughout.
    const std::vector<salerules::PricedLine> lines
        = { { { history[1], history[2] }, 2 }, { { { 1, 4 * kYuan, 3 * kYuan } }, 1 } };
    struct Sale {
        std::int64_t total;
        bool tillPriced;
        bool member;
        bool phoneGiven;
        std::optional<salerules::Int128> agreed;
    };
    // The non-member sums are 2 x 2.5 + 4 = 9 and 2 x 3 + 4 = 10; a member pays 3 on the second
    // line, giving 8 or 9. With till-priced lines the agreed part is the largest such sum not
    // above the total: 12 gives 10, 9.5 gives 9, 8 gives none.
    const std::vector<Sale> sales = {
        { 9 * kYuan, false, false, false, 9 * kYuan }, // at 2.5
        { 10 * kYuan, false, false, false, 10 * kYuan }, // at 3
        { 8 * kYuan, false, false, false, std::nullopt }, // at 2: before version 7
        { 95000, false, false, false, std::nullopt }, // made up
        { 8 * kYuan, false, true, true, 8 * kYuan }, // a member: 2.5 and the member price 3
        { 9 * kYuan, false, true, true, 9 * kYuan },
        { 10 * kYuan, false, true, true, std::nullopt }, // a member never pays the price
        { 8 * kYuan, false, false, true, 8 * kYuan }, // a phone that is no member: member prices
        { 9 * kYuan, true, false, false, 9 * kYuan }, // till-priced lines: the largest goods' part
        { 12 * kYuan, true, false, false, 10 * kYuan },
        { 95000, true, false, false, 9 * kYuan },
        { 8 * kYuan, true, false, false, std::nullopt },
    };
    for (const auto& s : sales)
        EXPECT_EQ(salerules::agreedGoodsPart(s.total, lines, s.tillPriced, s.member, s.phoneGiven), s.agreed)
            << "total " << s.total << (s.tillPriced ? " till-priced" : "") << (s.member ? " member" : "");

    // One price per line is the rule without a version.
    const std::vector<salerules::PricedLine> current = { { { history[2] }, 2 } };
    // A line with one price point allows one sum only: 2 x 3 = 6.
    EXPECT_EQ(salerules::agreedGoodsPart(6 * kYuan, current, false, false, false), 6 * kYuan);
    EXPECT_EQ(salerules::agreedGoodsPart(5 * kYuan, current, false, false, false), std::nullopt);
}

// The test relies on these 1000 lines of the largest price and quantity adding beyond 64 bits; the
// total is refused and the expected part is clamped to the int64 maximum instead of wrapping.
TEST(SaleRules, SumsBeyondSixtyFourBitsAreHeldAndShownAtTheLimit)
{
    GoodsSum goods;
    for (int i = 0; i < 1000; ++i)
        goods.add(salerules::kMaxPrice, std::nullopt, salerules::kMaxLineQuantity);
    EXPECT_FALSE(salerules::agreedGoodsPart(salerules::kMaxSaleTotal, goods, false, false));
    EXPECT_EQ(salerules::expectedGoodsPart(goods, false), std::numeric_limits<std::int64_t>::max());
}

TEST(SaleRules, MembersEarnAPointPerWholeYuan)
{
    struct Case {
        std::int64_t total;
        bool member;
        std::int64_t points;
    };
    // Points are whole yuan of the total, rounded down: 25.9999 yuan earns 25. Non-members earn
    // none.
    for (const Case& c : std::vector<Case> { { 25 * kYuan, true, 25 }, { 25 * kYuan + 9999, true, 25 },
             { 9999, true, 0 }, { 25 * kYuan, false, 0 }, { 0, true, 0 } })
        EXPECT_EQ(salerules::pointsFor(c.total, c.member), c.points) << c.total << " " << c.member;
}

TEST(GoodsCodes, CodesAndCheckDigits)
{
    // ean13 appends the check digit to twelve digits.
    EXPECT_EQ(goodscodes::ean13("690123456789"), "6901234567892");
    EXPECT_EQ(goodscodes::ean13("200000000000"), "2000000000008");
    EXPECT_EQ(goodscodes::ean13("400638133393"), "4006381333931");
    // Valid codes are 1 to 32 characters of ASCII letters, digits, "-", "." and "_"; a space, "/",
    // a non-ASCII character or a 33rd character refuses one.
    for (const std::string& good : std::vector<std::string> { "A", "6901234567892", "a-b.c_d", std::string(32, '9') })
        EXPECT_TRUE(goodscodes::validCode(good)) << good;
    for (const std::string& bad : std::vector<std::string> { "", "a b", "a/b", "码", std::string(33, '9') })
        EXPECT_FALSE(goodscodes::validCode(bad)) << bad;
}

TEST(MoneyText, SumsOfYuanAndTenThousandthsJoinExactly)
{
    struct Case {
        std::int64_t yuan;
        std::int64_t tenThousandths;
        const char* text;
    };
    // The second value is added as ten-thousandths and carried into yuan, so 12 and 25000 give
    // 14.5; trailing zeros are dropped, and the sign follows the sum.
    const std::vector<Case> cases = {
        { 0, 0, "0" },
        { 12, 5000, "12.5" },
        { 12, 25000, "14.5" },
        { -3, -3500, "-3.35" },
        { 0, -1, "-0.0001" },
        { std::numeric_limits<std::int64_t>::max(), 9999, "9223372036854775807.9999" },
        { std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(),
            "9224294374058461284.5807" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(money::sumText(c.yuan, c.tenThousandths), c.text) << c.yuan << " " << c.tenThousandths;
    EXPECT_EQ(money::priceText(std::nullopt), "no");
    EXPECT_EQ(money::priceText(35000), "3.5");
}

TEST(ShopText, SplittingTrimmingAndCharacters)
{
    using V = std::vector<std::string_view>;
    // Empty fields are kept, so n separators always give n + 1 fields, even on empty input.
    EXPECT_EQ(shoptext::split("a,,b", ','), (V { "a", "", "b" }));
    EXPECT_EQ(shoptext::split("", ','), (V { "" }));
    EXPECT_EQ(shoptext::split("a,", ','), (V { "a", "" }));
    // trimmed removes spaces and tabs from both ends; all blanks leave "".
    EXPECT_EQ(shoptext::trimmed(" \t10.0.0.1 "), "10.0.0.1");
    EXPECT_EQ(shoptext::trimmed("  "), "");
    EXPECT_TRUE(shoptext::allDigits("0123"));
    // Empty text is not all digits, and lettersDigitsOr likewise refuses empty text.
    EXPECT_FALSE(shoptext::allDigits(""));
    EXPECT_FALSE(shoptext::allDigits("12a"));
    EXPECT_TRUE(shoptext::allLowerHex("09af"));
    EXPECT_FALSE(shoptext::allLowerHex("09AF"));
    // The second argument lists extra allowed characters; letters are ASCII only, so a lone high
    // byte fails.
    EXPECT_TRUE(shoptext::lettersDigitsOr("aZ09"));
    EXPECT_TRUE(shoptext::lettersDigitsOr("a-b_c", "-_"));
    EXPECT_FALSE(shoptext::lettersDigitsOr("a.b", "-_"));
    EXPECT_FALSE(shoptext::lettersDigitsOr("", "-_"));
    EXPECT_FALSE(shoptext::lettersDigitsOr("a\xe6", "-_"));
    EXPECT_TRUE(shoptext::validUtf8("收银 ok"));
    // characters counts characters rather than bytes: two Chinese characters, a space and "ok"
    // make 5.
    EXPECT_EQ(shoptext::characters("收银 ok"), 5u);
    // Control characters and malformed byte sequences are all refused.
    for (const std::string& bad : { std::string("a\nb"), std::string("\xc0\xaf"), std::string("\xed\xa0\x80"),
             std::string("\xe6\x94"), std::string("\x7f") })
        EXPECT_FALSE(shoptext::validUtf8(bad));
}

// chargedLines picks, for each line, one of its price points so that the lines add to the goods'
// part, and splits the rest of the total over lines without prices.
TEST(RefundRules, EachLineCostsWhatTheCustomerWasChargedAndTheLinesAddUpToTheTotal)
{
    using refundrules::SoldLine;
    const salerules::PricePoint now { 9, 3 * kYuan, std::nullopt }, before { 4, 2 * kYuan, 18000 };
    struct Case {
        const char* name;
        std::vector<SoldLine> lines;
        std::int64_t total;
        std::int64_t goodsPart;
        bool atMemberPrice;
        std::vector<std::int64_t> amounts; // none: no choice of prices gives the goods' part
    };
    // In the second case 7 = 2 x 2 + 3, so the first line must take the earlier price. In the
    // fourth, 13 - 3 = 10 yuan goes to the priceless lines by quantity, 1:2, as 33333 and 66667.
    const std::vector<Case> cases {
        { "the current price", { { { now, before }, 2 } }, 6 * kYuan, 6 * kYuan, false, { 6 * kYuan } },
        { "an earlier price of the till's version", { { { now, before }, 2 }, { { now }, 1 } }, 7 * kYuan, 7 * kYuan,
            false, { 4 * kYuan, 3 * kYuan } },
        { "member prices", { { { before }, 2 } }, 36000, 36000, true, { 36000 } },
        { "till-priced lines share the rest by quantity", { { { now }, 1 }, { {}, 1 }, { {}, 2 } }, 13 * kYuan,
            3 * kYuan, false, { 3 * kYuan, 33333, 66667 } },
        { "no prices reach the part", { { { now }, 1 } }, 5 * kYuan, 5 * kYuan, false, {} },
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // No result means no choice of prices reaches the goods' part.
        const auto charged = refundrules::chargedLines(tc.lines, tc.total, tc.goodsPart, tc.atMemberPrice);
        if (tc.amounts.empty()) {
            EXPECT_FALSE(charged);
            continue;
        }
        ASSERT_TRUE(charged);
        EXPECT_EQ(charged->amounts, tc.amounts);
    }
    // A goods' part of 4 can only be 2 x 2, so prices[0] reports the earlier point.
    const auto earlier = refundrules::chargedLines({ { { now, before }, 2 } }, 4 * kYuan, 4 * kYuan, false);
    ASSERT_TRUE(earlier && earlier->prices[0]);
    EXPECT_EQ(earlier->prices[0]->price, 2 * kYuan);
}

TEST(RefundRules, RefundsOfALineGiveBackExactlyWhatItCostAndThePointsItEarned)
{
    // Three pieces that cost 10 together, returned one by one: 3.3333 twice, then the rest.
    refundrules::RefundableLine line { 3, 0, 10 * kYuan, 0 };
    std::int64_t back = 0;
    for (int i = 0; i < 3; ++i) {
        // Each piece refunds a rounded-down share until the last piece, which takes what is left,
        // so the three refunds add to exactly 10.
        const std::int64_t part = refundrules::lineRefund(line, 1);
        EXPECT_EQ(part, i < 2 ? 33333 : 33334);
        back += part;
        // The caller records each refund in the line; lineRefund computes the next share from
        // these two fields.
        line.refunded += 1;
        line.refundedAmount += part;
    }
    EXPECT_EQ(back, 10 * kYuan);
    // A sale of 13.6 earned 13 points: 5 back for 5 yuan, 3 for the 3.6 after, 5 for the rest.
    EXPECT_EQ(refundrules::pointsEarned(136000, 0, 50000, true), 5);
    EXPECT_EQ(refundrules::pointsEarned(136000, 50000, 36000, true), 3);
    EXPECT_EQ(refundrules::pointsEarned(136000, 86000, 50000, true), 5);
    EXPECT_EQ(refundrules::pointsEarned(136000, 0, 50000, false), 0);
    // Only as many points come back as the member still holds; kept is what cannot be taken back,
    // all of it when there is no member.
    EXPECT_EQ(refundrules::pointsBack(3, 2).back, 2);
    EXPECT_EQ(refundrules::pointsBack(3, 2).kept, 1);
    EXPECT_EQ(refundrules::pointsBack(3, std::nullopt).kept, 3); // no member any more
    EXPECT_EQ(refundrules::pointsBack(3, 10).kept, 0);
}

// Of the fields in order, the first (the float), second and sixth add to the drawer, and the
// fourth and seventh subtract; the third, fifth and the counts after them change nothing.
TEST(ShiftRules, TheDrawerShouldHoldTheFloatAndTheCashThatCameAndWent)
{
    struct Case {
        const char* name;
        shiftrules::Figures f;
        std::int64_t expected;
    };
    // The last case is 200 + 25 - 5 + 100 - 30.5 = 289.5 yuan. The expected cash may go negative,
    // as -15 shows.
    const std::vector<Case> cases {
        { "nothing happened", { 200 * kYuan }, 200 * kYuan },
        { "cash sales", { 200 * kYuan, 35 * kYuan + 5000 }, 235 * kYuan + 5000 },
        { "WeChat never passes the drawer", { 0, 10 * kYuan, 99 * kYuan, 0, 7 * kYuan }, 10 * kYuan },
        { "a cash refund goes out of it", { 50 * kYuan, 20 * kYuan, 0, 8 * kYuan }, 62 * kYuan },
        { "cash put in and taken out", { 0, 0, 0, 0, 0, 100 * kYuan, 30 * kYuan + 5000 }, 69 * kYuan + 5000 },
        { "counts change nothing", { 1 * kYuan, 0, 0, 0, 0, 0, 0, 40, 3, 7 }, 1 * kYuan },
        { "more out than there was", { 0, 0, 0, 5 * kYuan, 0, 0, 10 * kYuan }, -15 * kYuan },
        { "all at once", { 200 * kYuan, 250000, 60000, 50000, 20000, 100 * kYuan, 305000 }, 2895000 },
    };
    for (const Case& tc : cases)
        EXPECT_EQ(shiftrules::expectedCash(tc.f), tc.expected) << tc.name;
}

TEST(ShiftRules, MovesClosesAndTillIdsAreTakenOnlyAsTheyMayBe)
{
    using shiftrules::MoveKind;
    struct MoveCase {
        const char* kind;
        const char* amount;
        std::optional<MoveKind> taken; // none: refused
        std::int64_t units = 0;
    };
    // Kinds are lower case. "in" and "out" need an amount above 0 and at most 1000000 yuan, with
    // up to four decimals; "drawer" takes only 0.
    const std::vector<MoveCase> moves {
        { "in", "100", MoveKind::In, 100 * kYuan },
        { "out", "30.5", MoveKind::Out, 305000 },
        { "drawer", "0", MoveKind::Drawer, 0 },
        { "in", "1000000", MoveKind::In, 1000000 * kYuan },
        { "in", "1000000.0001", std::nullopt },
        { "in", "0", std::nullopt },
        { "out", "-5", std::nullopt },
        { "out", "", std::nullopt },
        { "drawer", "1", std::nullopt },
        { "IN", "1", std::nullopt },
        { "", "1", std::nullopt },
    };
    for (const MoveCase& tc : moves) {
        const auto m = shiftrules::move(tc.kind, tc.amount);
        EXPECT_EQ(m.has_value(), tc.taken.has_value()) << tc.kind << " " << tc.amount;
        if (m && tc.taken) {
            EXPECT_EQ(m->kind, *tc.taken) << tc.kind;
            EXPECT_EQ(m->amount, tc.units) << tc.amount;
        }
    }
    struct CloseCase {
        const char* counted;
        const char* left;
        std::string refusal;
    };
    // Amounts must be non-negative dot decimals of at most 1000000 yuan, and what is left in the
    // drawer may not exceed what was counted.
    const std::vector<CloseCase> closes {
        { "120.5", "100", "" },
        { "100", "100", "" },
        { "0", "0", "" },
        { "99.99", "100", shiftrules::kLeftOverCounted },
        { "-1", "0", shiftrules::kBadAmount },
        { "1,5", "0", shiftrules::kBadAmount },
        { "10", "", shiftrules::kBadAmount },
        { "1000000.5", "0", shiftrules::kBadAmount },
    };
    for (const CloseCase& tc : closes)
        EXPECT_EQ(shiftrules::closeRefusal(tc.counted, tc.left), tc.refusal) << tc.counted << " " << tc.left;
    // A till id is 1 to 64 ASCII letters, digits, "-" or "_".
    for (const char* id : { "3f2a9c1e-0b7d-4e55-9a61-2c8d0f4b7a10", "till_1", "A" })
        EXPECT_TRUE(shiftrules::validTillId(id)) << id;
    for (const std::string& id : { std::string(), std::string(65, 'a'), std::string("a b"), std::string("a/b"),
             std::string("收银台"), std::string("a\nb") })
        EXPECT_FALSE(shiftrules::validTillId(id)) << id;
    EXPECT_TRUE(shiftrules::validTillId(std::string(64, 'a')));
    // A reason is at most 100 of the x's used here and a note at most 200; a byte that is not
    // valid UTF-8 refuses a reason.
    EXPECT_TRUE(shiftrules::validReason(std::string(100, 'x')));
    EXPECT_TRUE(shiftrules::validReason("存银行"));
    EXPECT_FALSE(shiftrules::validReason(std::string(101, 'x')));
    EXPECT_FALSE(shiftrules::validReason("\xff"));
    EXPECT_TRUE(shiftrules::validNote(std::string(200, 'x')));
    EXPECT_FALSE(shiftrules::validNote(std::string(201, 'x')));
}
