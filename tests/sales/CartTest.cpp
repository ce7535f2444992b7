/*
 * Exercises Cart and the goods and member lookups it uses when scanning, all on the test database.
 * Every Cart made by cart() works on the same pay query, so tests clear it before relying on what
 * it holds. Amounts are compared as decimal text to show that subtotals and sums are exact. The
 * tests also check that totals past the Amount range are refused before any write, and that cart
 * writes leave the connection's sync setting as they found it.
 */
#include "SalesTestSupport.h"

#include "sales/GoodsLookup.h"
#include "sales/MemberLookup.h"

class CartLogic : public TestEnv {
protected:
    // Carts made here all see the same stored lines, so lines written by one are read by the next.
    Cart cart() { return Cart(*dm->qry_pay); }
};

TEST_F(CartLogic, QuantityChangesRecomputeBothSubtotalsExactly)
{
    struct Case {
        const char* price;
        const char* memberPrice;
        int raises;
        const char* subtotal;
        const char* memberSubtotal;
        // After lowering by one again.
        const char* loweredSubtotal;
        const char* loweredMemberSubtotal;
    };
    // Example: 19.99 raised nine times is quantity 10, subtotal 199.9 and member subtotal 188.888;
    // lowered once, it is 179.91 and 169.9992. In binary floating point, 0.1 times 3 would not
    // print as 0.3.
    const Case cases[] = {
        { "2.5", "2", 2, "7.5", "6", "5", "4" },
        { "0.1", "0.1", 2, "0.3", "0.3", "0.2", "0.2" },
        { "19.99", "18.8888", 9, "199.9", "188.888", "179.91", "169.9992" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.price);
        Cart k = cart();
        // Clears the lines the previous case left in the shared storage.
        k.clear();
        k.addLine("1", "x", Amount::parse(c.price), Amount::parse(c.memberPrice));
        for (int i = 0; i < c.raises; ++i)
            k.raiseQuantity("1");
        auto line = k.lines().at(0);
        EXPECT_EQ(line.shuliang, c.raises + 1);
        EXPECT_EQ(line.xiaoji.toString(), c.subtotal);
        EXPECT_EQ(line.vipxiaoji.toString(), c.memberSubtotal);
        k.lowerQuantity("1");
        line = k.lines().at(0);
        EXPECT_EQ(line.shuliang, c.raises);
        EXPECT_EQ(line.xiaoji.toString(), c.loweredSubtotal);
        EXPECT_EQ(line.vipxiaoji.toString(), c.loweredMemberSubtotal);
    }
}

TEST_F(CartLogic, TotalsAndEmptying)
{
    Cart k = cart();
    EXPECT_TRUE(k.isEmpty());
    EXPECT_EQ(k.sumOfSubtotals(), Amount());
    EXPECT_EQ(k.sumOfMemberPriceTimesQuantity(), Amount());
    // Sums: 0.1 + 0.2*2 + 3.3 = 3.8 at the price and 0.05 + 0.4 + 3.3 = 3.75 at the member price,
    // so the no-code line counts its price as its member price too.
    k.addLine("1", "a", Amount::parse("0.1"), Amount::parse("0.05"));
    k.addLine("2", "b", Amount::parse("0.2"), Amount::parse("0.2"));
    k.raiseQuantity("2");
    k.addNoCodeLine("3.3");
    EXPECT_EQ(k.sumOfSubtotals().toString(), "3.8");
    EXPECT_EQ(k.sumOfPriceTimesQuantity().toString(), "3.8");
    EXPECT_EQ(k.sumOfMemberSubtotals().toString(), "3.75");
    EXPECT_EQ(k.sumOfMemberPriceTimesQuantity().toString(), "3.75");
    k.clear();
    EXPECT_TRUE(k.isEmpty());
}

TEST_F(CartLogic, NoCodePriceMustBeANumber)
{
    Cart k = cart();
    // A lone point, an empty text and two points are all refused, and none leaves a line behind.
    for (const char* bad : { ".", "", "1.2.3" }) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(k.addNoCodeLine(bad), ConversionError);
    }
    EXPECT_TRUE(k.isEmpty());
    // A point at either end alone still makes a number: 12. is 12 and .5 is 0.5.
    k.addNoCodeLine("12.");
    k.addNoCodeLine(".5");
    const auto lines = k.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].shoujia.toString(), "12");
    EXPECT_EQ(lines[1].shoujia.toString(), "0.5");
}

// Totals that would not fit in an Amount are refused before anything is written:
// the cart never shows a total that has wrapped around to a negative number.
TEST_F(CartLogic, TotalsBeyondTheAmountRangeAreRefusedAndNothingIsWritten)
{
    Cart k = cart();
    k.addNoCodeLine("900000000000000");
    // 900000000000000 twice, or plus 100000000000000, passes the range, so each is refused and the
    // first line stays as written.
    EXPECT_THROW(k.addNoCodeLine("900000000000000"), AmountRangeError);
    EXPECT_THROW(k.addLine("1", "x", Amount::parse("100000000000000"), Amount::parse("1")), AmountRangeError);
    ASSERT_EQ(k.lines().size(), 1u);
    EXPECT_EQ(k.sumOfSubtotals().toString(), "900000000000000");

    k.clear();
    k.addLine("2", "y", Amount::parse("500000000000000"), Amount::parse("1"));
    // Doubling 500000000000000 passes the range too, so the quantity stays 1 and the sum
    // unchanged.
    EXPECT_THROW(k.raiseQuantity("2"), AmountRangeError);
    EXPECT_EQ(k.quantityOf("2"), 1);
    EXPECT_EQ(k.sumOfSubtotals().toString(), "500000000000000");
    // The member total is checked as well.
    k.clear();
    k.addLine("3", "z", Amount::parse("1"), Amount::parse("900000000000000"));
    // The price sum would be only 2, but the member sum 900000000000000 + 100000000000000 does not
    // fit.
    EXPECT_THROW(k.addLine("4", "w", Amount::parse("1"), Amount::parse("100000000000000")), AmountRangeError);
    EXPECT_EQ(k.lines().size(), 1u);
    // A price typed beyond the range is named as such.
    try {
        k.addNoCodeLine("922337203685477.9999");
        ADD_FAILURE() << "no error";
    } catch (const AmountRangeError& e) {
        // The message quotes the text as typed.
        EXPECT_EQ(e.message(), QStringLiteral("无码商品价格\"922337203685477.9999\"超出范围,请重新输入"));
    }
}

// Cart writes skip the disk sync, and leave the connection syncing every other commit
// (a posted sale) as before.
TEST_F(CartLogic, CartWritesLeaveTheConnectionSyncingFully)
{
    Cart k = cart();
    const auto synchronous = [this] {
        Query q(dm->con_main.get());
        q.setSql(QStringLiteral("pragma synchronous"));
        q.open();
        return q.fieldAt(0, 0).asInteger();
    };
    // FULL before any cart write, so the check afterwards shows it was put back.
    EXPECT_EQ(synchronous(), 2);
    k.addLine("1", "a", Amount::parse("1"), Amount::parse("1"));
    k.raiseQuantity("1");
    k.addNoCodeLine("2");
    k.removeNoCodeLine(Cart::kNoCodeName, Amount::parse("2"), 1, Amount::parse("2"));
    k.removeByCode("1");
    k.clear();
    EXPECT_EQ(synchronous(), 2); // FULL
}

TEST_F(CartLogic, LocalScanRaisesALineWithoutAskingTheStock)
{
    seed().goods(SeedGoods("690", "可乐", "2.5").memberPrice("2"));
    Cart k = cart();
    LocalGoodsLookup lookup(*dm->qry_ruku);
    EXPECT_EQ(k.scan("690", lookup), GoodsLookupResult::Kind::Found);
    // Gone from stock: the line in the cart is still counted up.
    dm->qry_ruku->setSql("delete from ruku");
    dm->qry_ruku->execute();
    EXPECT_EQ(k.scan("690", lookup), GoodsLookupResult::Kind::Found);
    EXPECT_EQ(k.lines().at(0).shuliang, 2);
    // A code that is neither in the cart nor in stock adds nothing.
    EXPECT_EQ(k.scan("691", lookup), GoodsLookupResult::Kind::NotInStock);
    EXPECT_EQ(k.lines().size(), 1u);
}

TEST_F(CartLogic, RemoteScanKeepsTheStoredPricesOfALineInTheCart)
{
    // The second reply's higher prices must not replace those stored with the line: 2 times 4 is 8
    // and 2 times 3 is 6.
    server->setReplies("pcBarSearch",
        { R"({"status":"200","data":{"name":"茶","price":"4","vip_price":"3"}})",
            R"({"status":"200","data":{"name":"茶","price":"9","vip_price":"8"}})" });
    Cart k = cart();
    RemoteGoodsLookup lookup("13800000000");
    EXPECT_EQ(k.scan("7", lookup), GoodsLookupResult::Kind::Found);
    EXPECT_EQ(k.scan("7", lookup), GoodsLookupResult::Kind::Found);
    const auto line = k.lines().at(0);
    EXPECT_EQ(line.shuliang, 2);
    EXPECT_EQ(line.xiaoji.toString(), "8");
    EXPECT_EQ(line.vipxiaoji.toString(), "6");
}

TEST_F(CartLogic, MemberLookupReadsPointsAsText)
{
    server->setReply("pcIntegralQuery", R"({"status":"200","msg":{"inttegral":120}})");
    // The remote reply gives the points as a JSON number; the result holds its text.
    EXPECT_EQ(RemoteMemberLookup("13800000000").find("139").points, "120");
    seed().member("139", "25.5");
    const MemberLookupResult local = LocalMemberLookup(*dm->qry_huiyuan).find("139");
    EXPECT_EQ(local.kind, MemberLookupResult::Kind::Exists);
    EXPECT_EQ(local.points, "25.5");
    // A code holding quotes is looked up as written and matches no member.
    EXPECT_EQ(LocalMemberLookup(*dm->qry_huiyuan).find("1' or '1'='1").kind, MemberLookupResult::Kind::Unknown);
}
