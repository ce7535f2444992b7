#include "core/Amount.h"
#include "core/Convert.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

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
    for (const char* bad : { "", ".", "abc", "1.2.3", "1,5", "--1", "12a", "99999999999999999999" }) {
        EXPECT_FALSE(Amount::tryParse(QString::fromUtf8(bad))) << bad;
        EXPECT_THROW(Amount::parse(QString::fromUtf8(bad)), ConversionError) << bad;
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
    for (const char* bad : { "", "4.2", "x", "2147483648" })
        EXPECT_THROW(toInt32(bad), ConversionError) << bad;
}
