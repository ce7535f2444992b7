#include "PayFixture.h"

#include "core/Clock.h"
#include "core/Outbox.h"
#include "core/OutboxWorker.h"
#include "core/ServerConfig.h"
#include "core/ServerLink.h"
#include "core/Session.h"
#include "sales/Cart.h"
#include "sales/LocalSalePosting.h"
#include "sales/RemoteSalePosting.h"
#include "sales/RemoteSaleJournal.h"
#include "sales/SoldLines.h"
#include "shift/RemoteShifts.h"
#include "shift/TillId.h"

#include <QRegularExpression>

#include <algorithm>
#include <deque>
#include <mutex>

#include <sys/wait.h>
#include <unistd.h>

class SalePostingTest : public PayFixture {
protected:
    void twoLineCart()
    {
        seed().cartLine("1001", "O'Brien 可乐", "3.5", "3", 2).cartLine("0000000000000", "无码商品", "19.5", "19.5");
    }
    LocalSalePosting local() { return LocalSalePosting(*dm->con_main, *dm->qry_pay, *dm->qry_chuku, *dm->qry_huiyuan); }
    RemoteSalePosting remote()
    {
        return RemoteSalePosting(session().user, *dm->qry_pay, *dm->con_main, dm->outbox.get());
    }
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
    seed().member("13912345678", "100");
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
    seed().member("13912345678", "100");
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
    seed().member("13912345678", "100");
    const QString file = dm->con_main->file();
    // A forked child inherits only the forking thread: no other thread of this process
    // may hold a lock (SQLite's, the allocator's) at that moment, so the outbox worker
    // stops first.
    dm->outbox->stop();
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

TEST_F(SalePostingTest, RemoteSaleSendsDescriptionTotalAndMemberWithItsSaleId)
{
    accountSession(QStringLiteral("13800005678"));
    twoLineCart();
    server->setReply("pcPayOutStock", R"({"status":"200"})");
    RemoteSalePosting posting = remote();

    const PostingResult member = posting.post({ QStringLiteral("13912345678"), Amount::parse(QStringLiteral("26.5")),
        Amount::parse(QStringLiteral("25.5")) });
    EXPECT_TRUE(member.posted);
    EXPECT_FALSE(member.kept);
    auto p = server->lastParams("pcPayOutStock");
    EXPECT_EQ(p["phone"], "13800005678");
    EXPECT_EQ(p["shop_id"], "1");
    EXPECT_EQ(p["orderdesc"], "1001x2*0000000000000x1");
    EXPECT_EQ(p["allprice"], "25.5");
    EXPECT_EQ(p["viphone"], "13912345678");

    EXPECT_FALSE(
        posting.post({ QString(), Amount::parse(QStringLiteral("26.5")), Amount::parse(QStringLiteral("25.5")) }).kept);
    p = server->lastParams("pcPayOutStock");
    EXPECT_EQ(p["allprice"], "26.5");
    EXPECT_EQ(p.count("viphone"), 0u);
    EXPECT_TRUE(server->targetsFor("pcPayOutStock")
                    .last()
                    .startsWith(QStringLiteral("/pcPayOutStock?phone=13800005678&shop_id=1&orderdesc="
                                               "1001x2%2A0000000000000x1&allprice=26.5")))
        << server->targetsFor("pcPayOutStock").last().toStdString();
    EXPECT_TRUE(chukuRows().empty());

    // Each sale has its own id of 128 random bits, sent as Idempotency-Key, and is on
    // record in the outbox as delivered.
    const auto keys = server->idempotencyKeys("pcPayOutStock");
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_NE(keys[0], keys[1]);
    const auto rows = Outbox(*dm->con_main).all();
    ASSERT_EQ(rows.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(rows[i].saleId).hasMatch());
        EXPECT_EQ(rows[i].saleId.toStdString(), keys[i]);
        EXPECT_EQ(rows[i].state, QStringLiteral("delivered"));
        EXPECT_EQ(rows[i].account, QStringLiteral("13800005678"));
    }
}

TEST_F(SalePostingTest, RemoteSaleIsAlwaysTakenAndKeptUntilTheServerAcknowledgesIt)
{
    accountSession();
    twoLineCart();
    const SaleFacts sale { QString(), Amount::fromInt(26), Amount::fromInt(25) };
    struct Case {
        const char* body; // nullptr: no reply at all
        const char* state;
        bool kept;
        bool refused;
        int http = 200;
        const char* why = nullptr; // the server's word kept for the owner, when checked
    };
    const Case cases[] = {
        { nullptr, "pending", true, false },
        { R"({"status":"500"})", "pending", true, false },
        { R"({"msg":"ok"})", "pending", true, false },
        { "<html>502</html>", "pending", true, false },
        { R"({"status":200})", "delivered", false, false },
        { R"({"status":"200"})", "delivered", false, false },
        { R"({"status":"202","msg":"等待付款"})", "pending", true, false },
        { R"({"status":"403","msg":"账号不存在"})", "refused", true, true, 200, "账号不存在" },
        { R"({"status":"402","msg":"付款被拒绝"})", "refused", true, true, 200, "付款被拒绝" },
        { R"({"status":"429","msg":"请求过多"})", "pending", true, false },
        // A request too long for the server (a very large cart) is refused again on every
        // repeat: it waits for the owner instead of being sent for ever.
        { R"({"status":"414","msg":"请求过长"})", "refused", true, true, 414, "请求过长" },
        // A 4xx status is the server's refusal, with its word where it sent one.
        { R"({"status":"422","msg":"请求编号已用于另一笔不同的请求"})", "refused", true, true, 422,
            "请求编号已用于另一笔不同的请求" },
        { R"({"status":"404","msg":"未知的接口"})", "refused", true, true, 404, "未知的接口" },
        { R"({"status":"400","msg":"请求无效"})", "refused", true, true, 400, "请求无效" },
        { "", "refused", true, true, 413, "HTTP 413" },
        // A session the server no longer knows (the till logs in again), a request that
        // took too long or came too often, and the server's own failures pass.
        { R"({"status":"401","msg":"登录已失效,请重新登录"})", "pending", true, false, 401 },
        { R"({"status":"408"})", "pending", true, false, 408 },
        { R"({"status":"429"})", "pending", true, false, 429 },
        { R"({"status":"500","msg":"服务器内部错误"})", "pending", true, false, 500, "HTTP 500" },
        { R"({"status":"503"})", "pending", true, false, 503 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.body ? c.body : "no reply") + " http " + std::to_string(c.http));
        dm->con_main->exec(QStringLiteral("delete from outbox"));
        if (c.body)
            server->setReply("pcPayOutStock", c.body);
        else
            server->setMode(FakeShopServer::Mode::Http500);
        server->setHttpStatus(c.http);
        const PostingResult r = remote().post(sale);
        server->setMode(FakeShopServer::Mode::Normal);
        server->setHttpStatus(200);
        EXPECT_TRUE(r.posted);
        EXPECT_EQ(r.kept, c.kept);
        EXPECT_EQ(r.refused, c.refused);
        const auto rows = Outbox(*dm->con_main).all();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].state, QString::fromLatin1(c.state));
        EXPECT_EQ(rows[0].request.section(u'?', 0, 0), QStringLiteral("pcPayOutStock"));
        if (c.why) {
            EXPECT_EQ(r.why, QString::fromUtf8(c.why));
            EXPECT_EQ(rows[0].lastError, QString::fromUtf8(c.why));
        }
        // A refused sale counts its attempt; one kept to retry waits for its next.
        EXPECT_EQ(rows[0].attempts, c.kept ? 1 : 0);
    }
}

TEST_F(SalePostingTest, KeptSalesAreDeliveredLaterWithTheirOwnKeys)
{
    accountSession();
    twoLineCart();
    QList<std::pair<int, int>> counts;
    QObject::connect(dm->outbox.get(), &OutboxWorker::countsChanged,
        [&](int waiting, int refused) { counts << std::make_pair(waiting, refused); });
    server->setMode(FakeShopServer::Mode::Http500);
    const PostingResult first = remote().post({ QString(), Amount::fromInt(26), Amount::fromInt(25) });
    const PostingResult second = remote().post({ QString(), Amount::fromInt(26), Amount::fromInt(25) });
    ASSERT_TRUE(first.kept && second.kept);
    QTRY_VERIFY(!counts.isEmpty() && counts.last() == std::make_pair(2, 0));
    const auto kept = Outbox(*dm->con_main).all();
    ASSERT_EQ(kept.size(), 2u);

    // The server comes back: the worker retries on its own, oldest first.
    server->clearLog();
    server->setMode(FakeShopServer::Mode::Normal);
    server->setReply("pcPayOutStock", R"({"status":"200"})");
    QTRY_VERIFY(Outbox(*dm->con_main).waitingCount() == 0);
    auto keys = server->idempotencyKeys("pcPayOutStock");
    std::sort(keys.begin(), keys.end());
    auto expected = std::vector<std::string> { kept[0].saleId.toStdString(), kept[1].saleId.toStdString() };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
    // Told as they go through: together, or one by one.
    const auto deliveredLater = [] {
        int sales = 0;
        for (const auto& tip : tips())
            if (tip.caption == u"销售已上传")
                sales += tip.text.section(u' ', 0, 0).toInt();
        return sales;
    };
    QTRY_COMPARE(deliveredLater(), 2);
    QTRY_VERIFY(counts.last() == std::make_pair(0, 0));
    // Each was tried while the server was away, each on its own back-off.
    const auto delivered = Outbox(*dm->con_main).all();
    EXPECT_GE(delivered[0].attempts, 1);
    EXPECT_GE(delivered[1].attempts, 1);
}

// A sale the server keeps failing (500 for that sale alone) waits on its own back-off;
// the sales after it go through, when the window waits for them and when the worker
// sends them on its own.
TEST_F(SalePostingTest, ASaleTheServerKeepsFailingHoldsBackNoOther)
{
    accountSession();
    twoLineCart();
    server->setHandler("pcPayOutStock", [](const std::map<std::string, std::string>& p) {
        return std::string(p.count("viphone") ? R"({"status":"500","msg":"服务器内部错误"})" : R"({"status":"200"})");
    });
    const PostingResult failing
        = remote().post({ QStringLiteral("13912345678"), Amount::fromInt(26), Amount::fromInt(25) });
    EXPECT_TRUE(failing.kept && failing.tried && failing.answered && !failing.refused);
    EXPECT_EQ(failing.why, QStringLiteral("服务器内部错误"));

    const PostingResult next = remote().post({ QString(), Amount::fromInt(26), Amount::fromInt(25) });
    EXPECT_FALSE(next.kept);

    // Made while nothing answered, sent by the worker once the server is back.
    ServerConfig::setBaseUrl(QStringLiteral("http://127.0.0.1:1/"));
    const PostingResult unanswered = remote().post({ QString(), Amount::fromInt(26), Amount::fromInt(25) });
    ServerConfig::setBaseUrl(server->baseUrl());
    EXPECT_TRUE(unanswered.kept && unanswered.tried && !unanswered.answered);
    dm->outbox->nudge();
    Outbox box(*dm->con_main);
    QTRY_VERIFY(box.waitingCount() == 1);
    const auto rows = box.all();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].state, QStringLiteral("pending"));
    EXPECT_EQ(rows[0].lastError, QStringLiteral("服务器内部错误"));
    EXPECT_EQ(rows[1].state, QStringLiteral("delivered"));
    EXPECT_EQ(rows[2].state, QStringLiteral("delivered"));
}

// Each sale's retry time is its own, kept in the database; a time further away than
// the longest back-off (the clock was set back) does not strand the sale.
TEST_F(SalePostingTest, EachSaleKeepsItsOwnBackOffInTheDatabase)
{
    const QString file = appDir() + QStringLiteral("/other.db");
    const qint64 now = 1'700'000'000'000;
    const QString a = Outbox::newSaleId(), b = Outbox::newSaleId();
    const auto ids = [](const std::vector<Outbox::Entry>& rows) {
        QStringList out;
        for (const auto& e : rows)
            out << e.saleId;
        return out;
    };
    {
        Database db(file);
        Outbox box(db);
        for (const QString& id : { a, b })
            box.put(id, QStringLiteral("13800000000"), QStringLiteral("pcPayOutStock?phone=1"), Amount::fromInt(5),
                QStringLiteral("pending"));
        EXPECT_EQ(ids(box.pendingDue(now)), (QStringList { a, b }));
        const qint64 waits[] = { 1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000 };
        qint64 at = now;
        for (qint64 wait : waits) {
            box.recordFailedAttempt(a, QStringLiteral("服务器无回应"), at);
            EXPECT_EQ(box.find(a)->nextTry, at + wait);
            EXPECT_EQ(ids(box.pendingDue(at + wait - 1)), QStringList { b });
            EXPECT_EQ(ids(box.pendingDue(at + wait)), (QStringList { a, b }));
            at += wait;
        }
        EXPECT_EQ(box.find(a)->attempts, 8);
        EXPECT_EQ(box.find(b)->attempts, 0);
    }
    Database reopened(file);
    Outbox box(reopened);
    const qint64 last = box.find(a)->nextTry;
    EXPECT_EQ(ids(box.pendingDue(last - 1)), QStringList { b });
    EXPECT_EQ(ids(box.pendingDue(last - Outbox::kMaxRetryMs - 1)), (QStringList { a, b }));
}

// A cash sale over a WeChat charge whose outcome was not known: the outbox cancels the
// charge, or refunds it when it completed, also after a restart.
TEST_F(SalePostingTest, OpenChargeUnderACashSaleIsCancelledOrRefundedByTheOutbox)
{
    accountSession(QStringLiteral("13800005678"));
    twoLineCart();
    server->setReply("pcPayOutStock", R"({"status":"200"})");
    struct Case {
        const char* name;
        std::deque<std::string> replies; // to "pcCancelPay", one per request, the last repeats
        const char* undo;
        std::vector<std::string> refundParams; // "refund" of each request ("" when absent)
        bool refunded;
    };
    const Case cases[] = {
        { "pending charge cancelled", { R"({"status":"200","data":{"state":"cancelled"}})" }, "cancelled", { "" },
            false },
        { "completed charge refunded",
            { R"({"status":"200","data":{"state":"paid","out_trade_no":"WX1","total_fee":"26"}})",
                R"({"status":"200","data":{"state":"refunded"}})" },
            "refunded", { "", "1" }, true },
        { "tried again after an error", { R"({"status":"500"})", R"({"status":"200","data":{"state":"cancelled"}})" },
            "cancelled", { "", "" }, false },
    };
    std::mutex m;
    std::deque<std::string> replies;
    std::vector<std::string> refunds, keys, phones;
    server->setHandler("pcCancelPay", [&](const std::map<std::string, std::string>& p) {
        std::lock_guard lock(m);
        refunds.push_back(p.count("refund") ? p.at("refund") : "");
        keys.push_back(p.at("out_trade_no"));
        phones.push_back(p.at("phone"));
        const std::string body = replies.front();
        if (replies.size() > 1)
            replies.pop_front();
        return body;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TipManager::instance()->clearHistory();
        {
            std::lock_guard lock(m);
            replies = c.replies;
            refunds.clear();
            keys.clear();
            phones.clear();
        }
        // Written while the worker is stopped: what a restart finds.
        dm->outbox->stop();
        const QString saleId = Outbox::newSaleId();
        RemoteSalePosting(session().user, *dm->qry_pay, *dm->con_main, nullptr)
            .post({ QString(), Amount::fromInt(26), Amount::fromInt(25), saleId, true });
        Outbox box(*dm->con_main);
        EXPECT_EQ(box.find(saleId)->undo, QStringLiteral("cancel"));
        EXPECT_EQ(box.undoCount(), 1);
        dm->outbox->start();
        QTRY_VERIFY(box.find(saleId)->undo == QString::fromLatin1(c.undo));
        QTRY_VERIFY(box.find(saleId)->state == u"delivered");
        EXPECT_EQ(box.undoCount(), 0);
        QTRY_VERIFY(c.refunded ? hasTip(QStringLiteral("微信付款已退款"), QStringLiteral("收款26元已退回顾客的微信"))
                               : hasTip(QStringLiteral("微信付款已撤销"),
                                   QStringLiteral("一笔现金销售未完成的微信付款已撤销,顾客未被扣款")));
        for (const std::string& key : server->idempotencyKeys("pcCancelPay"))
            EXPECT_EQ(key, saleId.toStdString());
        server->clearLog();
        std::lock_guard lock(m);
        EXPECT_EQ(refunds, c.refundParams);
        for (size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(keys[i], saleId.toStdString());
            EXPECT_EQ(phones[i], "13800005678");
        }
    }
}

TEST_F(SalePostingTest, RetriesComeWithinSecondsAndNeverWaitMoreThanAMinute)
{
    const std::pair<int, int> cases[]
        = { { 0, 0 }, { 1, 1000 }, { 2, 2000 }, { 3, 4000 }, { 6, 32000 }, { 7, 60000 }, { 40, 60000 } };
    for (const auto& [failures, ms] : cases)
        EXPECT_EQ(OutboxWorker::retryDelayMs(failures), ms) << failures;
}

TEST_F(SalePostingTest, OpenWeChatChargeIsAskedAfterAndPostedOnlyWhenPaid)
{
    accountSession(QStringLiteral("13800005678"));
    twoLineCart();
    Outbox box(*dm->con_main);
    const QString paidLater = Outbox::newSaleId();
    const QString declined = Outbox::newSaleId();
    const QString held = Outbox::newSaleId();
    dm->outbox->hold(held);
    for (const QString& id : { paidLater, declined, held })
        remote().prepareCharge({ QString(), Amount::fromInt(26), Amount::fromInt(25), id });
    box.setPayOrder(paidLater, QStringLiteral("WX1"));
    // `declined` never got its order number: it is asked after by its sale id.
    std::map<std::string, std::deque<std::string>> replies {
        { "WX1", { R"({"status":"202"})", R"({"status":"200"})" } },
        { declined.toStdString(), { R"({"status":"402","msg":"付款被拒绝"})" } },
    };
    std::mutex m;
    QStringList asked;
    server->setHandler("pcQueryOrder", [&](const std::map<std::string, std::string>& p) {
        std::lock_guard lock(m);
        const std::string no = p.at("out_trade_no");
        asked << QString::fromStdString(no);
        auto& queue = replies[no];
        if (queue.empty())
            return std::string(R"({"status":"401"})");
        const std::string body = queue.front();
        if (queue.size() > 1)
            queue.pop_front();
        return body;
    });
    server->setReply("pcPayOutStock", R"({"status":"200"})");
    dm->outbox->nudge();

    QTRY_VERIFY(box.find(paidLater)->state == u"delivered");
    EXPECT_EQ(box.find(declined)->state, QStringLiteral("unpaid"));
    EXPECT_EQ(box.find(held)->state, QStringLiteral("charging"));
    EXPECT_EQ(server->idempotencyKeys("pcPayOutStock"), std::vector<std::string> { paidLater.toStdString() });
    QTRY_VERIFY(hasTip(QStringLiteral("微信付款已到账"), QStringLiteral("收款26元,销售记录将上传到服务器")));
    {
        std::lock_guard lock(m);
        EXPECT_FALSE(asked.contains(held));
    }

    // Released by its window, the held charge is asked after too.
    dm->outbox->release(held);
    QTRY_VERIFY(box.find(held)->state == u"unpaid");
}

// The goods version the cart was priced from goes with the sale into the outbox, and every
// attempt, a resend after a failure too, carries it as X-Goods-Version; a cart of goods
// priced without a known version (no-code goods, a server answer before any copy) sends none.
TEST_F(SalePostingTest, EveryAttemptCarriesTheGoodsVersionTheSaleWasPricedFrom)
{
    accountSession();
    seed().tillGoods("6901", "可乐", "3.5", 4).tillGoods("6902", "茶", "4", 7);
    Cart cart(*dm->qry_pay);
    cart.clear();
    AccountGoodsLookup lookup(session().user, *dm->con_main);
    ServerLink::instance()->lost(); // priced from the till's copy, which holds version 7
    ASSERT_EQ(cart.scan("6901", lookup), GoodsLookupResult::Kind::Found);
    ASSERT_EQ(cart.scan("6902", lookup), GoodsLookupResult::Kind::Found);
    ServerLink::instance()->answered();
    server->setReplies("pcPayOutStock", { R"({"status":"500","msg":"busy"})", R"({"status":"200"})" });
    const PostingResult kept = remote().post({ QString(), Amount::parse("7.5"), Amount::parse("7.5") });
    EXPECT_TRUE(kept.kept);
    QTRY_VERIFY(Outbox(*dm->con_main).waitingCount() == 0);
    EXPECT_EQ(Outbox(*dm->con_main).all().at(0).goodsVersion, 7);
    EXPECT_EQ(server->headerValues("pcPayOutStock", "X-Goods-Version"), (std::vector<std::string> { "7", "7" }));

    // Emptied, the cart starts again: goods without a code carry no version.
    cart.clear();
    cart.addNoCodeLine("5");
    server->clearLog();
    EXPECT_FALSE(remote().post({ QString(), Amount::fromInt(5), Amount::fromInt(5) }).kept);
    EXPECT_EQ(server->headerValues("pcPayOutStock", "X-Goods-Version"), (std::vector<std::string> { "" }));
}

// Sales kept while the till was offline go as soon as it is back online, not after the
// back-off their failed attempts built up.
TEST_F(SalePostingTest, BackOnlineKeptSalesAreDueAtOnce)
{
    accountSession();
    twoLineCart();
    server->setMode(FakeShopServer::Mode::Http500);
    ASSERT_TRUE(remote().post({ QString(), Amount::fromInt(26), Amount::fromInt(25) }).kept);
    const QString saleId = Outbox(*dm->con_main).all().at(0).saleId;
    for (int i = 0; i < 10; ++i)
        Outbox(*dm->con_main)
            .recordFailedAttempt(saleId, QStringLiteral("HTTP 500"), QDateTime::currentMSecsSinceEpoch());
    EXPECT_GT(Outbox(*dm->con_main).find(saleId)->nextTry, QDateTime::currentMSecsSinceEpoch());
    ServerLink::instance()->lost();
    server->setMode(FakeShopServer::Mode::Normal);
    server->setReply("pcPayOutStock", R"({"status":"200"})");
    ServerLink::instance()->answered();
    EXPECT_EQ(Outbox(*dm->con_main).find(saleId)->nextTry, 0);
    QTRY_VERIFY(Outbox(*dm->con_main).waitingCount() == 0);
}

// Every outbox send names the till by the id kept beside its database (X-Till-Id), a
// sale's, a refund's and a cash move's alike, its resend after a failure too; refunds and
// cash moves go as a POST of their form.
TEST_F(SalePostingTest, EveryOutboxSendNamesTheTill)
{
    accountSession();
    const std::string till = TillId::forDatabase(dm->con_main->file()).toStdString();
    ASSERT_FALSE(till.empty());
    const struct {
        std::string path;
        QString request;
    } cases[] = {
        { "pcPayOutStock",
            RemoteSalePosting::requestFor(
                session().user, QStringLiteral("6901,1,3.5"), { {}, Amount::fromInt(3), Amount::fromInt(3) }) },
        { "pcSaleRefund",
            RemoteSaleJournal::refundRequest(session().user, QStringLiteral("17"), { { 1, 1 } }, QString()) },
        { "pcShiftMove",
            RemoteShifts::moveRequest(
                session().user, QStringLiteral("out"), Amount::fromInt(30), QStringLiteral("存入银行")) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        server->setReplies(c.path, { R"({"status":"500","msg":"busy"})", R"({"status":"200","data":{}})" });
        Outbox(*dm->con_main)
            .put(Outbox::newSaleId(), session().user, c.request, Amount::fromInt(3), QStringLiteral("pending"));
        dm->outbox->nudge();
        QTRY_VERIFY(Outbox(*dm->con_main).waitingCount() == 0);
        EXPECT_EQ(server->headerValues(c.path, "X-Till-Id"), (std::vector<std::string> { till, till }));
        // A POST's form is not in its address.
        EXPECT_EQ(server->targetsFor(c.path).first().contains(QLatin1Char('?')), c.path == "pcPayOutStock");
    }
    EXPECT_EQ(Outbox::kindOf(cases[2].request), Outbox::Kind::ShiftMove);
}
