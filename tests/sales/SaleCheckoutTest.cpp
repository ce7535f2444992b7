/*
 * Checks that SaleCheckout::forSession fixes the session mode when it is made and derives from
 * that mode whether payment codes are taken and sale ids issued. Charging also depends on the
 * current phone. The tests also check that receipt() merges the cart, the sale facts, the receipt
 * settings, the operator and the pinned clock into one ReceiptData.
 */
#include "PayFixture.h"

#include "core/Clock.h"
#include "core/Session.h"
#include "sales/SaleCheckout.h"

#include <QRegularExpression>

class SaleCheckoutTest : public PayFixture { };

TEST_F(SaleCheckoutTest, TheSessionModeDecidesPaymentCodesAndSaleIdsOnce)
{
    localSession();
    const auto local = SaleCheckout::forSession();
    EXPECT_EQ(local->mode(), SessionMode::Local);
    EXPECT_FALSE(local->takesWeChat());
    EXPECT_FALSE(local->canCharge());
    // A local checkout issues an empty sale id instead of a generated one.
    EXPECT_TRUE(local->newSaleId().isEmpty());

    accountSession(QStringLiteral("13800000000"));
    const auto account = SaleCheckout::forSession();
    EXPECT_EQ(account->mode(), SessionMode::Account);
    EXPECT_TRUE(account->takesWeChat());
    EXPECT_TRUE(account->canCharge());
    const QString id = account->newSaleId();
    // Ids are 32 lowercase hex digits, and each call yields a new one.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch()) << id.toStdString();
    EXPECT_NE(account->newSaleId(), id);

    // An account whose phone is not 11 digits takes codes but cannot have one charged.
    accountSession(QStringLiteral("1380000"));
    // Same checkout object: canCharge follows the current session's phone, while the mode and
    // takesWeChat do not change.
    EXPECT_TRUE(account->takesWeChat());
    EXPECT_FALSE(account->canCharge());
    // The mode stays what it was when the checkout was made.
    EXPECT_EQ(local->mode(), SessionMode::Local);
    EXPECT_FALSE(local->takesWeChat());
}

TEST_F(SaleCheckoutTest, TheReceiptCarriesTheCartTheSaleAndTheOperator)
{
    // The first line is 3 at 2.5, so its subtotal is 7.5. The second line passes no quantity and
    // counts as 1, which makes the total quantity 3 + 1 = 4.
    seed().cartLine("1001", "苹果", "2.5", "2", 3).cartLine("0000000000000", "无码商品", "4", "4");
    // The clock is pinned so printedAt can be compared exactly.
    Clock::pin(QDateTime(QDate(2024, 3, 7), QTime(18, 5, 9)));
    ReceiptSettings settings;
    settings.title = QStringLiteral("小店");
    settings.tip = QStringLiteral("谢谢惠顾");
    // The string "1" in the settings must become picture = true in the receipt.
    settings.imgcheck = QStringLiteral("1");
    const SaleFacts sale { QStringLiteral("13911112222"), Amount::parse("11.5"), Amount::parse("10") };

    struct Case {
        bool local;
        QString user;
    };
    for (const Case& c : { Case { true, kLocalUser }, Case { false, QStringLiteral("13812345678") } }) {
        if (c.local)
            localSession();
        else
            accountSession(c.user);
        // The amount due is passed as text and must come back unchanged as "10".
        const ReceiptData data = SaleCheckout::forSession()->receipt(sale, QStringLiteral("10"), settings);
        EXPECT_EQ(data.localMode, c.local);
        EXPECT_EQ(data.user, c.user);
        EXPECT_EQ(data.title, QStringLiteral("小店"));
        EXPECT_EQ(data.tip, QStringLiteral("谢谢惠顾"));
        EXPECT_TRUE(data.picture);
        EXPECT_EQ(data.vipPhone, sale.vipPhone);
        EXPECT_EQ(data.saleTotal, sale.saleTotal);
        EXPECT_EQ(data.vipTotal, sale.vipTotal);
        EXPECT_EQ(data.amountDue, QStringLiteral("10"));
        EXPECT_EQ(data.totalQuantity, QStringLiteral("4"));
        EXPECT_EQ(data.printedAt, QDateTime(QDate(2024, 3, 7), QTime(18, 5, 9)));
        ASSERT_EQ(data.lines.size(), 2u);
        EXPECT_EQ(data.lines[0].bianma, QStringLiteral("1001"));
        EXPECT_EQ(data.lines[0].shuliang, 3);
        EXPECT_EQ(data.lines[0].xiaoji, Amount::parse("7.5"));
        EXPECT_EQ(data.lines[1].mingcheng, QStringLiteral("无码商品"));
    }
}
