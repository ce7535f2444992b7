/*
 * Tests a fixed-point money type through its public calls: parsing text into an Amount, printing
 * it back in its shortest form, refusing text that is not a number or lies past the signed 64-bit
 * range, arithmetic that throws instead of wrapping around, and rounding to whole units with ties
 * going to the even neighbour. tryParse reports failure by returning false and can flag a range
 * failure; parse throws. Each table-driven loop streams the input after the check, so a failing
 * row names itself.
 */
#include "core/Amount.h"
#include "core/Convert.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

// Trailing zeros go, blanks are trimmed and a bare leading dot gains a 0. Digits past the fourth
// decimal are rounded half to even: 1.0000|5 keeps the even 1.0000 and prints "1", while 1.0001|5
// goes up to 1.0002.
TEST(Amount, ParsesAndPrintsInTheGeneralFormat)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        { "12.50", "12.5" },
        { "3", "3" },
        { "0.35", "0.35" },
        { " 7 ", "7" },
        { ".5", "0.5" },
        { "-0.1", "-0.1" },
        { "1.00005", "1" },
        { "1.00015", "1.0002" },
        { "123456789.1234", "123456789.1234" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Amount::parse(QString::fromUtf8(c.in)).toString(), QString::fromUtf8(c.out)) << c.in;
}

TEST(Amount, RefusesWhatIsNotANumber)
{
    // Each bad input must fail both ways: tryParse returns false and parse throws ConversionError.
    // The last input is a digit string too long for 64 bits, which the range test below expects to
    // throw AmountRangeError.
    for (const char* bad : { "", ".", "abc", "1.2.3", "1,5", "--1", "12a", "99999999999999999999" }) {
        EXPECT_FALSE(Amount::tryParse(QString::fromUtf8(bad))) << bad;
        EXPECT_THROW(Amount::parse(QString::fromUtf8(bad)), ConversionError) << bad;
    }
}

// The largest amount is 922337203685477.5807 (the signed 64-bit limit in
// ten-thousandths). Beyond it there is a clear error, never a wrapped-around value.
TEST(Amount, BeyondTheRangeIsAnErrorNotAWrongNumber)
{
    // The edges are ±(2^63 − 1) ten-thousandths: 9223372036854775807 / 10000 =
    // 922337203685477.5807.
    EXPECT_EQ(Amount::parse("922337203685477.5807").toString(), "922337203685477.5807");
    EXPECT_EQ(Amount::parse("-922337203685477.5807").toString(), "-922337203685477.5807");
    // A fifth decimal is rounded before the range check, so .5807|5 rounds half to even up to
    // .5808 and is out of range rather than truncated back in.
    for (const char* big : { "922337203685477.9999", "-922337203685477.9999", "922337203685477.58075",
             "922337203685478", "99999999999999999999", "-99999999999999999999.5" }) {
        bool outOfRange = false;
        EXPECT_FALSE(Amount::tryParse(QString::fromUtf8(big), &outOfRange)) << big;
        EXPECT_TRUE(outOfRange) << big;
        EXPECT_THROW(Amount::parse(QString::fromUtf8(big)), AmountRangeError) << big;
    }
    // Starts true to show that tryParse clears the flag when the failure is not about range.
    bool outOfRange = true;
    EXPECT_FALSE(Amount::tryParse("12a", &outOfRange));
    EXPECT_FALSE(outOfRange);
    try {
        Amount::parse("922337203685478");
        ADD_FAILURE() << "no error";
    } catch (const AmountRangeError& e) {
        // The error from parse carries the offending text after a fixed prefix.
        EXPECT_EQ(e.message(), QStringLiteral("金额超出范围: 922337203685478"));
    }

    const Amount max = Amount::parse("922337203685477.5807");
    // −max − 0.0001 = −922337203685477.5808, the one value whose negation has no positive
    // counterpart, so −min below must throw.
    const Amount min = -max - Amount::parse("0.0001");
    const Amount big = Amount::parse("900000000000000");
    const Amount tiny = Amount::parse("0.0001");
    EXPECT_THROW(big + big, AmountRangeError);
    EXPECT_THROW(max + tiny, AmountRangeError);
    EXPECT_THROW(min - tiny, AmountRangeError);
    EXPECT_THROW(-min, AmountRangeError);
    // Both the integer and the Amount multiplications are checked; 900000000000000 × 1.1 =
    // 990000000000000, which is past max.
    EXPECT_THROW(big * 2, AmountRangeError);
    EXPECT_THROW(big * -2, AmountRangeError);
    EXPECT_THROW(big * Amount::parse("1.1"), AmountRangeError);
    Amount sum = big;
    EXPECT_THROW(sum += big, AmountRangeError);
    // A failed += leaves its left side as it was.
    EXPECT_EQ(sum.toString(), "900000000000000");
    EXPECT_THROW(sum -= -big, AmountRangeError);
    // Right at the edges it still works.
    EXPECT_EQ((max - tiny + tiny).toString(), "922337203685477.5807");
    EXPECT_EQ(min.toString(), "-922337203685477.5808");
    // 461168601842738.79 × 2 = 922337203685477.58, which is just under max, so it still works.
    EXPECT_EQ((Amount::parse("461168601842738.79") * 2).toString(), "922337203685477.58");
    try {
        (void)(big + big);
    } catch (const AmountRangeError& e) {
        // Errors from the operators carry only the prefix, without the operands.
        EXPECT_EQ(e.message(), QStringLiteral("金额超出范围"));
    }
}

TEST(Amount, ArithmeticIsExact)
{
    EXPECT_EQ((Amount::parse("2.5") * 3).toString(), "7.5");
    EXPECT_EQ((Amount::parse("0.1") * 3).toString(), "0.3");
    EXPECT_EQ((Amount::parse("0.1") + Amount::parse("0.2")).toString(), "0.3");
    EXPECT_EQ((Amount::parse("100") - Amount::parse("88.5")).toString(), "11.5");
    EXPECT_EQ((Amount::parse("1.5") * Amount::parse("1.5")).toString(), "2.25");
}

// roundedUnits rounds to a whole unit: 2.5 → 2 and 3.5 → 4 (ties go to the even neighbour), −2.5 →
// −2, and 2.5001 is past the half, so it gives 3.
TEST(Amount, RoundsHalvesToEven)
{
    const struct {
        const char* in;
        long long units;
    } cases[] = { { "2.5", 2 }, { "3.5", 4 }, { "12.5", 12 }, { "-2.5", -2 }, { "2.5001", 3 }, { "0.4", 0 } };
    for (const auto& c : cases)
        EXPECT_EQ(Amount::parse(c.in).roundedUnits(), c.units) << c.in;
}

TEST(Convert, StrictIntegers)
{
    EXPECT_EQ(toInt32(" 42 "), 42);
    EXPECT_EQ(toInt32("-7"), -7);
    // "2147483648" is one past the largest 32-bit int, so toInt32 refuses it rather than wrapping
    // around.
    for (const char* bad : { "", "4.2", "x", "2147483648" })
        EXPECT_THROW(toInt32(bad), ConversionError) << bad;
}
