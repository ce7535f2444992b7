#include "PayFixture.h"

#include "core/Clock.h"
#include "core/Session.h"
#include "sales/LocalSalePosting.h"
#include "sales/RemoteSalePosting.h"
#include "sales/SoldLines.h"

#include <sys/wait.h>
#include <unistd.h>

class SalePostingTest : public PayFixture {
protected:
    void twoLineCart()
    {
        addCartLine(
            QStringLiteral("1001"), QStringLiteral("O'Brien 可乐"), QStringLiteral("3.5"), QStringLiteral("3"), 2);
        addCartLine(QStringLiteral("0000000000000"), QStringLiteral("无码商品"), QStringLiteral("19.5"),
            QStringLiteral("19.5"));
    }
    LocalSalePosting local() { return LocalSalePosting(*dm->con_main, *dm->qry_pay, *dm->qry_chuku, *dm->qry_huiyuan); }
};

TEST_F(SalePostingTest, OrderDescriptionJoinsCodesAndQuantitiesInTableOrder)
{
    twoLineCart();
    EXPECT_EQ(orderDescription(readSoldLines(*dm->qry_pay)), QStringLiteral("1001x2*0000000000000x1"));
    EXPECT_EQ(cartQuantityText(*dm->qry_pay), QStringLiteral("3"));
}

TEST_F(SalePostingTest, LocalSaleWritesOneRowPerLineEachWithItsOwnTime)
{
    twoLineCart();
    addMember(QStringLiteral("13912345678"), QStringLiteral("100"));
    Clock::pin(QDateTime(QDate(2024, 3, 7), QTime(18, 5, 9)));
    struct Case {
        QString vipPhone;
        Amount firstPrice;
        std::optional<Amount> points;
    };
    const Case cases[] = {
        { QString(), Amount::parse(QStringLiteral("3.5")), std::nullopt },
        { QStringLiteral("13912345678"), Amount::parse(QStringLiteral("3")), Amount::parse(QStringLiteral("125.5")) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vipPhone.toStdString());
        dm->con_main->exec(QStringLiteral("delete from chuku"));
        Clock::pin(QDateTime(QDate(2024, 3, 7), QTime(18, 5, 9)));
        LocalSalePosting posting = local();
        // The second insert happens a second after the first.
        posting.setStepHook([](int step) {
            if (step == 1)
                Clock::advance(1000);
        });
        const PostingResult r = posting.post(
            { c.vipPhone, Amount::parse(QStringLiteral("26.5")), Amount::parse(QStringLiteral("25.5")) });
        EXPECT_TRUE(r.posted);
        EXPECT_EQ(r.memberPoints, c.points);
        const auto rows = chukuRows();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].mingcheng, QStringLiteral("O'Brien 可乐"));
        EXPECT_EQ(rows[0].bianma, QStringLiteral("1001"));
        EXPECT_EQ(rows[0].huiyuan, c.vipPhone);
        EXPECT_EQ(rows[0].shuliang, 2);
        EXPECT_EQ(rows[0].shoujia, c.firstPrice);
        EXPECT_EQ(rows[0].riqi, QStringLiteral("2024/03/07 18:05:09"));
        EXPECT_EQ(rows[1].bianma, QStringLiteral("0000000000000"));
        EXPECT_EQ(rows[1].shoujia, Amount::parse(QStringLiteral("19.5")));
        EXPECT_EQ(rows[1].riqi, QStringLiteral("2024/03/07 18:05:10"));
    }
    EXPECT_EQ(memberPoints(QStringLiteral("13912345678")), QStringLiteral("125.5"));
}

TEST_F(SalePostingTest, FailureInTheMiddleLeavesNoPartialSale)
{
    twoLineCart();
    addMember(QStringLiteral("13912345678"), QStringLiteral("100"));
    const SaleFacts sale { QStringLiteral("13912345678"), Amount::parse(QStringLiteral("26.5")),
        Amount::parse(QStringLiteral("25.5")) };
    // After the first row, and after the points were written but before the commit.
    for (int breakAt : { 1, 3 }) {
        LocalSalePosting posting = local();
        posting.setStepHook([breakAt](int step) {
            if (step == breakAt)
                throw TallyoError(QStringLiteral("power cut"));
        });
        EXPECT_THROW(posting.post(sale), TallyoError);
        EXPECT_TRUE(chukuRows().empty());
        EXPECT_EQ(memberPoints(QStringLiteral("13912345678")), QStringLiteral("100"));
        EXPECT_FALSE(dm->con_main->inTransaction());
    }
    // Damaged points are found after the rows were inserted: none of them stays.
    damageMemberPoints(QStringLiteral("13912345678"));
    EXPECT_THROW(local().post(sale), ConversionError);
    EXPECT_TRUE(chukuRows().empty());
    // A member who has disappeared since the member step.
    EXPECT_THROW(local().post({ QStringLiteral("13000000000"), sale.saleTotal, sale.vipTotal }), TallyoError);
    EXPECT_TRUE(chukuRows().empty());
}

TEST_F(SalePostingTest, ProcessDyingMidPostingLeavesNoPartialSale)
{
    twoLineCart();
    addMember(QStringLiteral("13912345678"), QStringLiteral("100"));
    const QString file = dm->con_main->file();
    // The posting runs in a child process on its own connection, which dies with the
    // points written but before the commit.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            Database db(file);
            Query pay(&db), chuku(&db), huiyuan(&db);
            LocalSalePosting posting(db, pay, chuku, huiyuan);
            posting.setStepHook([](int step) {
                if (step == 3)
                    _exit(42);
            });
            posting.post({ QStringLiteral("13912345678"), Amount::fromInt(26), Amount::fromInt(25) });
        } catch (...) {
        }
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 42);
    EXPECT_TRUE(chukuRows().empty());
    EXPECT_EQ(memberPoints(QStringLiteral("13912345678")), QStringLiteral("100"));
    // The database is usable afterwards.
    EXPECT_TRUE(local().post({ QString(), Amount::fromInt(26), Amount::fromInt(25) }).posted);
    EXPECT_EQ(chukuRows().size(), 2u);
}

TEST_F(SalePostingTest, RemoteSaleSendsDescriptionTotalAndMember)
{
    accountSession(QStringLiteral("13800005678"));
    twoLineCart();
    server->setReply("pcPayOutStock", R"({"status":"200"})");
    RemoteSalePosting posting(session().user, *dm->qry_pay);

    EXPECT_TRUE(posting
                    .post({ QStringLiteral("13912345678"), Amount::parse(QStringLiteral("26.5")),
                        Amount::parse(QStringLiteral("25.5")) })
                    .posted);
    auto p = server->lastParams("pcPayOutStock");
    EXPECT_EQ(p["phone"], "13800005678");
    EXPECT_EQ(p["shop_id"], "1");
    EXPECT_EQ(p["orderdesc"], "1001x2*0000000000000x1");
    EXPECT_EQ(p["allprice"], "25.5");
    EXPECT_EQ(p["viphone"], "13912345678");

    EXPECT_TRUE(
        posting.post({ QString(), Amount::parse(QStringLiteral("26.5")), Amount::parse(QStringLiteral("25.5")) })
            .posted);
    p = server->lastParams("pcPayOutStock");
    EXPECT_EQ(p["allprice"], "26.5");
    EXPECT_EQ(p.count("viphone"), 0u);
    EXPECT_TRUE(server->targetsFor("pcPayOutStock")
                    .last()
                    .startsWith(QStringLiteral("/pcPayOutStock?phone=13800005678&shop_id=1&orderdesc="
                                               "1001x2%2A0000000000000x1&allprice=26.5")))
        << server->targetsFor("pcPayOutStock").last().toStdString();
    EXPECT_TRUE(chukuRows().empty());
}

TEST_F(SalePostingTest, RemoteSaleCountsOnlyAnAcceptedReplyAsPosted)
{
    accountSession();
    twoLineCart();
    RemoteSalePosting posting(session().user, *dm->qry_pay);
    const SaleFacts sale { QString(), Amount::fromInt(26), Amount::fromInt(25) };
    struct Case {
        const char* body; // nullptr: no reply at all
        bool posted;
    };
    const Case cases[] = {
        { nullptr, false },
        { R"({"status":"500"})", false },
        { R"({"msg":"ok"})", false },
        { "<html>502</html>", false },
        { R"({"status":200})", true },
        { R"({"status":"200"})", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body ? c.body : "no reply");
        if (c.body)
            server->setReply("pcPayOutStock", c.body);
        else
            server->setMode(FakeShopServer::Mode::Http500);
        EXPECT_EQ(posting.post(sale).posted, c.posted);
        server->setMode(FakeShopServer::Mode::Normal);
    }
}
