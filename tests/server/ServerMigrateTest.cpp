// A shop run on its SQLite file moves to PostgreSQL with "tallyo-server migrate" and
// goes on there as it was: every row, the tills' sessions, the keys of repeated sales.
#include "PgTestCluster.h"
#include "ShopServerFixture.h"

using nlohmann::json;

namespace {
// Bar code of the one good these tests sell; an order names it as kWater + "x<count>", so kWater +
// "x3" is three of it.
const std::string kWater = "6901234567892";
// Phone of the member that each sale() is booked to, so points pile up across the move.
const std::string kVip = "13900000000";
}

// Runs the shop on its own SQLite file in the test directory, so that file can be the source of
// `migrate` while a fresh PostgreSQL database is the target.
class MigrateTest : public ShopServerTest {
protected:
    void SetUp() override
    {
        // The skip comes before the base SetUp, so a run without the PostgreSQL cluster opens
        // nothing at all.
        if (!onPostgres())
            GTEST_SKIP() << "needs the PostgreSQL server of the test program";
        ShopServerTest::SetUp();
        // The shop starts on a SQLite file, as shops did before.
        m_sqlite = (m_dir / "old.db").string();
        // From here on the service writes to m_sqlite, the file each test later hands to `migrate
        // --from`.
        restart([this](ShopOptions& o) { o.databasePath = m_sqlite; });
        auto db = m_service->storage().db();
        // The new file starts without the fixture's accounts, so the owner and the cashier are
        // added again with their PINs.
        accounts::add(*db, { kBoss, 1, 1, 1 }, "1234", m_now);
        accounts::add(*db, { kCashier, 0, 1, 0 }, "5678", m_now);
        // Session tokens held from before the restart belong to the earlier database, so they are
        // dropped.
        m_sessions.clear();
    }

    // Every row of the tables that a move must keep, in one text.
    std::string tables()
    {
        // Starts from the fixture's snapshot and appends tables that a move must also keep.
        std::string out = snapshot();
        auto db = m_service->storage().db();
        // Each query joins a row into one '|' text and orders by a stable key, so both databases
        // give the same text. COALESCE turns a NULL into '-', because concatenating NULL yields
        // NULL in both SQLite and PostgreSQL.
        for (const char* sql : {
                 "SELECT secret_hash || '|' || phone || '|' || created_ms FROM sessions ORDER BY secret_hash",
                 "SELECT at_ms || '|' || account || '|' || action || '|' || subject || '|' || details FROM audit "
                 "ORDER BY id",
                 "SELECT endpoint || '|' || key || '|' || account || '|' || reply || '|' || "
                 "COALESCE(request_hash, '-') FROM idempotency_keys ORDER BY key",
                 "SELECT order_id || '|' || bar_code || '|' || name || '|' || quantity FROM order_lines "
                 "ORDER BY order_id, bar_code",
                 "SELECT out_trade_no || '|' || total_fee || '|' || code_tail || '|' || COALESCE(sale_id, '-') "
                 "FROM payments ORDER BY out_trade_no",
                 "SELECT id || '|' || text FROM notices ORDER BY id",
                 "SELECT bar_code || '|' || quantity || '|' || in_price FROM stock_ins ORDER BY id",
             }) {
            // Only the first column is read, since each query returns its whole row as a single
            // text.
            auto q = db->prepare(sql);
            while (q.step())
                out += q.text(0) + "\n";
        }
        return out;
    }

    std::string sale(const std::string& key)
    {
        // A cashier sale of three kWater for 5.4 to kVip, under the given Idempotency-Key. Sending
        // the same key again must return the stored reply rather than sell again.
        auto res = rawAs(kCashier,
            target("pcPayOutStock",
                { { "phone", kCashier }, { "shop_id", "1" }, { "orderdesc", kWater + "x3" }, { "allprice", "5.4" },
                    { "viphone", kVip } }),
            { { "Idempotency-Key", key } });
        // With no reply this is an empty string, on which json::parse throws and fails the test.
        return res ? res->body : std::string();
    }

    // Path of the SQLite file the shop ran on before the move.
    std::string m_sqlite;
};

TEST_F(MigrateTest, EveryRowMovesAndTheShopGoesOnWhereItWas)
{
    // 50 in stock; after the two sales below, 50 - 3 - 3 = 44 are left.
    addGoods(kWater, "矿泉水", "2", 50, "1.8");
    // Registers kVip as a member, so both sales earn points.
    ASSERT_EQ(statusOf(call("pcSetAddUser", kCashier, { { "viphone", kVip } })), "200");
    // Kept so the replay of "sale-1" after the move can be compared byte for byte.
    const std::string first = sale("sale-1");
    ASSERT_EQ(statusOf(json::parse(first)), "200") << first;
    ASSERT_EQ(statusOf(json::parse(sale("sale-2"))), "200");
    // pcGoClick and pcGoPay fill the payments table, so the move must carry it too.
    ASSERT_EQ(statusOf(call("pcGoClick", kCashier)), "200");
    ASSERT_EQ(
        statusOf(call("pcGoPay", kCashier, { { "total_feel", "5.4" }, { "auth_code", "134567890123456789" } })), "200");
    // Gives the notices table a row to carry over.
    ASSERT_EQ(command("notice 今日盘点").exitCode, 0);
    const std::string before = tables();
    // This token is used again after the move, to show the session itself moved.
    const std::string session = sessionOf(kCashier);

    const std::string uri = PgTestCluster::shared().freshDatabase();
    // The server and the service are dropped before the copy, so nothing writes to the SQLite file
    // while it is read.
    m_server.reset();
    m_service.reset();
    const CommandOutcome moved = command("migrate --from " + m_sqlite + " --to " + uri);
    ASSERT_EQ(moved.exitCode, 0) << moved.output;
    // `migrate` prints a count per table; 2 orders means both sales were copied.
    EXPECT_NE(moved.output.find("orders: 2\n"), std::string::npos) << moved.output;

    restart([&](ShopOptions& o) { o.databasePath = uri; });
    EXPECT_EQ(tables(), before);
    // The till's session goes on; its repeated sale gets the reply it got before.
    int http = 0;
    EXPECT_EQ(statusOf(getWith(session, "pcGetAccess", { { "phone", kCashier } }, &http)), "200");
    EXPECT_EQ(http, 200);
    // The replay returns the stored reply. The counts below show it sold nothing: still 2 orders,
    // stock still 44.
    EXPECT_EQ(sale("sale-1"), first);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders"), 2);
    EXPECT_EQ(stockOf(kWater), 44);
    const json points = call("pcIntegralQuery", kCashier, { { "viphone", kVip } });
    EXPECT_EQ(points["data"]["points"], 10) << points.dump(); // 5 + 5
    // New rows are numbered after the moved ones.
    const json third = json::parse(sale("sale-3"));
    ASSERT_EQ(statusOf(third), "200") << third.dump();
    // The 2 moved orders push the next number to 3, so the sequence carried over. The member's
    // points go from 10 to 15.
    EXPECT_EQ(third["data"]["order_id"], 3);
    EXPECT_EQ(third["data"]["member_points"], 15);
}

TEST_F(MigrateTest, ADatabaseThatHoldsAShopAlreadyIsRefusedAndLeftAsItWas)
{
    // The only good in the SQLite file when it is first moved.
    addGoods(kWater, "矿泉水", "2", 50);
    const std::string uri = PgTestCluster::shared().freshDatabase();
    // This move runs while the shop is still serving from SQLite.
    ASSERT_EQ(command("migrate --from " + m_sqlite + " --to " + uri).exitCode, 0);
    // Added to the SQLite file only, after the move, so a second move would carry it over if it
    // ran.
    addGoods("6901234567908", "面包", "3", 5);

    const CommandOutcome again = command("migrate --from " + m_sqlite + " --to " + uri);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.output.find("not empty"), std::string::npos) << again.output;
    restart([&](ShopOptions& o) { o.databasePath = uri; });
    // One good, not two: the refused move wrote nothing to the target.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM goods"), 1);

    // A missing source file is refused with its own message, even with a valid target.
    const CommandOutcome missing = command("migrate --from " + (m_dir / "none.db").string() + " --to " + uri);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.output.find("no SQLite shop"), std::string::npos) << missing.output;
}

TEST_F(MigrateTest, TheTillsShiftsMoveAndTheOpenOneGoesOn)
{
    addGoods(kWater, "矿泉水", "2", 50);
    // Sent as X-Till-Id on every request, so all shifts and cash moves belong to this till.
    const std::string till = "till-1";
    auto send = [&](const std::string& path, std::vector<std::pair<std::string, std::string>> fields,
                    const std::string& key = {}) {
        // phone and shop_id go first and the caller's fields follow. With allow_exceptions off, a
        // body that does not parse yields a discarded json rather than throwing.
        fields.insert(fields.begin(), { { "phone", kCashier }, { "shop_id", "1" } });
        httplib::Headers headers { { "X-Till-Id", till } };
        if (!key.empty())
            headers.emplace("Idempotency-Key", key);
        auto res = rawAs(kCashier, target(path, fields), headers);
        return res ? json::parse(res->body, nullptr, false) : json();
    };
    // Each sale is one kWater for 2.
    auto sell = [&] { return send("pcPayOutStock", { { "orderdesc", kWater + "x1" }, { "allprice", "2" } }); };
    ASSERT_EQ(statusOf(sell()), "200");
    ASSERT_EQ(statusOf(send("pcShiftMove", { { "kind", "in" }, { "amount", "10" } }, "move-1")), "200");
    // Counted 12 is the sale's 2 plus the 10 paid in. The 5 left in the drawer becomes the next
    // shift's opening float, as checked below.
    const json closed = send("pcShiftClose", { { "shift", "1" }, { "counted", "12" }, { "left_cash", "5" } }, "c-1");
    ASSERT_EQ(statusOf(closed), "200") << closed.dump();
    // This sale opens shift 2.
    ASSERT_EQ(statusOf(sell()), "200");
    ASSERT_EQ(statusOf(send("pcShiftMove", { { "kind", "out" }, { "amount", "1" } }, "move-2")), "200");
    const json open = send("pcShiftCurrent", {})["data"]["shift"];
    ASSERT_EQ(open["number"], 2) << open.dump();
    ASSERT_EQ(open["opening_float"], "5");

    const std::string uri = PgTestCluster::shared().freshDatabase();
    m_server.reset();
    m_service.reset();
    const CommandOutcome moved = command("migrate --from " + m_sqlite + " --to " + uri);
    ASSERT_EQ(moved.exitCode, 0) << moved.output;
    // Two shifts, the closed one and the open one, and two cash moves (move-1 and move-2).
    EXPECT_NE(moved.output.find("shifts: 2\n"), std::string::npos) << moved.output;
    EXPECT_NE(moved.output.find("cash_moves: 2\n"), std::string::npos) << moved.output;
    restart([&](ShopOptions& o) { o.databasePath = uri; });

    // The open shift reads back field for field as it was before the move.
    EXPECT_EQ(send("pcShiftCurrent", {})["data"]["shift"], open);
    // Only closed shifts are listed; on the fixture's day that is shift 1, identical to the
    // close's reply.
    const json listed = call("pcShiftList", kBoss, { { "from", "2026-05-20" }, { "to", "2026-05-20" } });
    ASSERT_EQ(listed["data"]["rows"].size(), 1u) << listed.dump();
    EXPECT_EQ(listed["data"]["rows"][0], closed["data"]["shift"]);
    // The open shift goes on, and new shifts and moves are numbered after the moved ones.
    ASSERT_EQ(statusOf(sell()), "200");
    // A drawer move is sent with no amount. It lands in shift 2 and gets id 3, after the two moved
    // moves.
    const json move = send("pcShiftMove", { { "kind", "drawer" } }, "move-3");
    EXPECT_EQ(move["data"]["shift"], 2) << move.dump();
    EXPECT_EQ(move["data"]["id"], 3);
    ASSERT_EQ(
        statusOf(send("pcShiftClose", { { "shift", "2" }, { "counted", "8" }, { "left_cash", "8" } }, "c-2")), "200");
    ASSERT_EQ(statusOf(sell()), "200");
    // The sale after shift 2 is closed opens shift 3.
    EXPECT_EQ(send("pcShiftCurrent", {})["data"]["shift"]["number"], 3);
}
