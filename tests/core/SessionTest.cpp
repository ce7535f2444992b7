/*
 * Checks the session helpers: how roleFromRights turns the admin, sell and purchase rights into a
 * role, how the user line masks the middle of an 11-digit phone, and the length and alphabet of
 * RandomString.
 */
#include "core/Session.h"
#include "core/UDm.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

TEST(Session, RoleFromRightsFirstMatchWins)
{
    // Rights are tried in the order admin, sell, purchase, and only the value 1 counts, so an
    // admin value of 2 gives no role.
    const struct {
        int admin, sell, purchase;
        const char* role;
    } cases[] = {
        { 1, 1, 0, "boss" },
        { 1, 0, 0, "boss" },
        { 0, 1, 1, "pay" },
        { 0, 0, 1, "enter" },
        { 0, 0, 0, "" },
        { 2, 0, 0, "" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(roleFromRights(c.admin, c.sell, c.purchase), QString::fromUtf8(c.role))
            << c.admin << c.sell << c.purchase;
        // Only the admin right makes the session the owner's.
        Session s;
        s.role = roleFromRights(c.admin, c.sell, c.purchase);
        EXPECT_EQ(s.isOwner(), c.admin == 1) << c.admin << c.sell << c.purchase;
    }
}

TEST(Session, UserDisplay)
{
    // Only an 11-digit phone or kLocalUser gets a display text; 10 digits, 12 digits or empty give
    // a false value.
    EXPECT_EQ(userDisplayText("12345678901"), QStringLiteral("当前用户名:123####8901"));
    EXPECT_EQ(userDisplayText(kLocalUser), QStringLiteral("当前用户名:单机用户"));
    EXPECT_FALSE(userDisplayText("1234567890"));
    EXPECT_FALSE(userDisplayText("123456789012"));
    EXPECT_FALSE(userDisplayText(""));
}

TEST(Session, RandomStringLengthAndAlphabet)
{
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString s = RandomString(11);
        ASSERT_EQ(s.size(), 11);
        for (QChar c : s)
            EXPECT_TRUE(alphabet.contains(c)) << int(c.unicode());
        seen.insert(s);
    }
    // 50 draws with no repeat; a length of zero or below gives an empty string.
    EXPECT_EQ(seen.size(), 50);
    EXPECT_EQ(RandomString(0), QString());
    EXPECT_EQ(RandomString(-3), QString());
}
