// Sessions and rights: every request but the login's carries the session made at pairing,
// and the session's account, not the phone a request names, decides what it may do.
#include "ShopServerFixture.h"

#include "PinHash.h"
#include "Postgres.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>

using nlohmann::json;

namespace {
// Times are in milliseconds, the unit of m_now and advance(). The session tests show that a used
// session's last_used_ms is rewritten only once a full minute has passed since the last write.
constexpr long long kMinuteMs = 60 * 1000;
// 24 * 60 * 60,000 = 86,400,000 ms. A session left unused this long is refused, and the thirty-day
// test steps the clock by nearly this much.
constexpr long long kDayMs = 24 * 60 * kMinuteMs;
// SetUp stocks 10 pieces of these goods at price 2. The search tests expect that name and a stock
// of 10 back for this code.
const std::string kWater = "6901234567892";
// SetUp adds this member and sets the balance to 100 points. The point and deletion attacks aim at
// it, so any of them that went through would show in the snapshot.
const std::string kVip = "13900000000";
// A refused session gets exactly this body together with HTTP 401. The tests parse both sides as
// JSON, so key order and spacing do not matter.
const std::string kSessionEnded = R"({"msg":"登录已失效,请重新登录","status":"401"})";

using Query = std::vector<std::pair<std::string, std::string>>;

// Holds one entry of the attack list: a label for failure messages, the endpoint path, and the
// query that target() turns into a request URL.
struct Attack {
    const char* what;
    std::string path;
    Query query;
};
}

// The fixture's setup leaves data that refused requests must not change. Each test takes
// snapshot() before and after and compares the two.
class SessionTest : public ShopServerTest {
protected:
    // Water at 2, a member with 100 points, cashier and owner clocked in.
    void SetUp() override
    {
        // The base setup runs first so that the server, the clock and the accounts exist before
        // goods and members are added.
        ShopServerTest::SetUp();
        addGoods(kWater, "矿泉水", "2", 10);
        ASSERT_EQ(statusOf(call("pcSetAddUser", kBoss, { { "viphone", kVip } })), "200");
        // The owner raises the balance from 0 to 100. Staff may only lower it, so a "points up"
        // attack to 999 or a "points down" attack to 0 would each show as a change.
        ASSERT_EQ(statusOf(call("pcSetIntegral", kBoss, { { "viphone", kVip }, { "integral", "100" } })), "200");
        // Both accounts clock in so that the clock-out and attendance attacks have records they
        // could alter.
        ASSERT_EQ(statusOf(call("pcGoClick", kCashier)), "200");
        ASSERT_EQ(statusOf(call("pcGoClick", kBoss)), "200");
    }

    // The requests of someone who should not get anywhere, each naming `phone`.
    static std::vector<Attack> attacks(const std::string& phone, const std::string& colleague)
    {
        // The list mixes writes (sale, both point changes, repricing the existing code through
        // pcAddGoods, member add and delete, clock-out, payment, new code) with reads (staff list,
        // a colleague's attendance, statistics, rights). Every entry names the given phone.
        return {
            { "sale", "pcPayOutStock", { { "phone", phone }, { "orderdesc", kWater + "x1" }, { "allprice", "2" } } },
            { "points up", "pcSetIntegral", { { "phone", phone }, { "viphone", kVip }, { "integral", "999" } } },
            { "points down", "pcSetIntegral", { { "phone", phone }, { "viphone", kVip }, { "integral", "0" } } },
            { "reprice", "pcAddGoods",
                { { "phone", phone }, { "name", "矿泉水" }, { "TypeId", "11" }, { "in_price", "1" },
                    { "price", "0.01" }, { "unit", "个" }, { "stock", "1" }, { "bar_code", kWater } } },
            { "member delete", "pcSetDelUser", { { "phone", phone }, { "viphone", kVip } } },
            { "member add", "pcSetAddUser", { { "phone", phone }, { "viphone", "13911111111" } } },
            { "staff list", "pcGetSalePhone", { { "phone", phone } } },
            { "attendance of others", "pcQueryLog", { { "phone", phone }, { "queryphone", colleague } } },
            { "clock-out", "pcLoginOut", { { "phone", phone } } },
            { "payment", "pcGoPay",
                { { "phone", phone }, { "total_feel", "2" }, { "auth_code", "134567890123456789" } } },
            { "new code", "pcGetBarCode", { { "phone", phone } } },
            { "statistics", "pcDsale", { { "phone", phone } } },
            { "rights", "pcGetAccess", { { "phone", phone } } },
        };
    }
};

// Each credential is tried against every attack. None may reach a handler, so the HTTP status
// itself is 401, not just the status field of a normal JSON reply.
TEST_F(SessionTest, RequestsWithoutAValidSessionGetHttp401AndChangeNothing)
{
    // The snapshot is taken after SetUp, so any attack that wrote something would show as a
    // difference at the end.
    const std::string before = snapshot();
    // This is a random hex secret that no session was made for. Unlike the malformed and
    // upper-case secrets below, it can only be refused by lookup, not by its shape.
    const std::string unknown = pinhash::randomHex(32);
    const std::string valid = sessionOf(kBoss);
    // The two-header case sends a valid Bearer header followed by an unknown one and still expects
    // 401. A valid secret works only as the sole Bearer value.
    const std::vector<std::pair<const char*, httplib::Headers>> credentials = {
        { "none", {} },
        { "unknown secret", { { "Authorization", "Bearer " + unknown } } },
        { "malformed secret", { { "Authorization", "Bearer xyz" } } },
        { "upper-case secret", { { "Authorization", "Bearer " + std::string(64, 'A') } } },
        { "other scheme", { { "Authorization", "Basic " + valid } } },
        { "bare secret", { { "Authorization", valid } } },
        { "two headers", { { "Authorization", "Bearer " + valid }, { "Authorization", "Bearer " + unknown } } },
    };
    for (const auto& [credential, headers] : credentials) {
        for (const Attack& a : attacks(kBoss, kCashier)) {
            // raw() returns the HTTP response itself, so the test can check both the status code
            // and the body.
            auto res = raw(target(a.path, a.query), headers);
            ASSERT_TRUE(res) << a.what;
            EXPECT_EQ(res->status, 401) << credential << ", " << a.what;
            EXPECT_EQ(json::parse(res->body), json::parse(kSessionEnded)) << credential << ", " << a.what;
        }
    }
    EXPECT_EQ(snapshot(), before);
    // The log says why; it never holds a secret.
    const auto log = logLines();
    ASSERT_FALSE(log.empty());
    for (const auto& line : log) {
        // The valid secret and the unknown one were both sent in headers, yet neither may appear
        // in any log line.
        EXPECT_EQ(line.find(valid), std::string::npos) << line;
        EXPECT_EQ(line.find(unknown), std::string::npos) << line;
    }
    // The login's own requests need no session.
    EXPECT_EQ(statusOf(getWith("", "pcNotice", {})), "200");
    // pcIsLogin is answered without a session. An unpaired token gets status 401 inside a normal
    // reply.
    EXPECT_EQ(statusOf(getWith("", "pcIsLogin", { { "token", "NotPairedYet1" } })), "401");
}

TEST_F(SessionTest, ASessionActsOnlyForItsOwnAccount)
{
    // The cashier's session naming the owner (or nobody the server knows) is refused with
    // one generic answer, whatever the owner himself would be allowed.
    const std::string before = snapshot();
    // This one valid cashier session sends every attack, first with phone set to the owner and
    // then to a number that has no account.
    const std::string cashier = sessionOf(kCashier);
    for (const std::string& phone : { std::string(kBoss), std::string("13999999999") }) {
        for (const Attack& a : attacks(phone, kCashier)) {
            if (a.path == "pcPayOutStock")
                continue; // a kept sale of another account: see the delivery test
            int http = 0;
            // getWith stores the HTTP code in http. A missing right gives HTTP 200 with status 403
            // in the body, while a refused session gives HTTP 401.
            const json r = getWith(cashier, a.path, a.query, &http);
            EXPECT_EQ(http, 200) << phone << ", " << a.what;
            // The whole body is compared. The reply is therefore identical for the owner and for
            // the unknown number, and it does not reveal whether the account exists.
            EXPECT_EQ(r, (json { { "status", "403" }, { "msg", "权限不足" } })) << phone << ", " << a.what;
        }
    }
    EXPECT_EQ(snapshot(), before);
}

TEST_F(SessionTest, EachRoleIsRefusedWhatItsWindowsDoNotOffer)
{
    const std::string before = snapshot();
    // who is the account whose session call() uses; more holds the query parameters beyond that.
    struct Case {
        const char* who;
        const char* what;
        std::string path;
        Query more;
    };
    // The cashier cases are owner or purchase windows, and the clerk cases are the till's sale,
    // payment and member windows. The checks after the loop show that the clerk may still read a
    // category and take a new code.
    const std::vector<Case> cases = {
        { kCashier, "adds goods", "pcAddGoods",
            { { "name", "饼干" }, { "TypeId", "11" }, { "in_price", "1" }, { "price", "3" }, { "unit", "个" },
                { "stock", "5" }, { "bar_code", "6900000000011" } } },
        { kCashier, "takes a new code", "pcGetBarCode", {} },
        { kCashier, "reads a category of goods", "pcList", { { "bar_code", kWater } } },
        { kCashier, "raises points", "pcSetIntegral", { { "viphone", kVip }, { "integral", "150" } } },
        { kCashier, "deletes a member", "pcSetDelUser", { { "viphone", kVip } } },
        { kCashier, "lists the staff", "pcGetSalePhone", {} },
        { kCashier, "reads the owner's attendance", "pcQueryLog", { { "queryphone", kBoss } } },
        { kCashier, "reads the day's totals", "pcDsale", {} },
        { kCashier, "reads the month's totals", "pcMsale", {} },
        { kCashier, "reads the quarter's totals", "pcqsale", {} },
        { kCashier, "reads the best sellers", "pcTopsale", {} },
        { kCashier, "reads the worst sellers", "pcLowsale", {} },
        { kClerk, "sells", "pcPayOutStock", { { "orderdesc", kWater + "x1" }, { "allprice", "2" } } },
        { kClerk, "takes a payment", "pcGoPay", { { "total_feel", "2" }, { "auth_code", "134567890123456789" } } },
        { kClerk, "asks for a payment", "pcQueryOrder", { { "out_trade_no", "SANDBOX1" } } },
        { kClerk, "adds a member", "pcSetAddUser", { { "viphone", "13911111111" } } },
        { kClerk, "redeems points", "pcSetIntegral", { { "viphone", kVip }, { "integral", "50" } } },
        { kClerk, "reads points", "pcIntegralQuery", { { "viphone", kVip } } },
        { kClerk, "reads the day's totals", "pcDsale", {} },
    };
    for (const Case& c : cases) {
        const json r = call(c.path, c.who, c.more);
        EXPECT_EQ(statusOf(r), "403") << c.who << " " << c.what << ": " << r.dump();
        // rfind with position 0 matches only a prefix, so the message must start with the refusal
        // text and may carry detail after it.
        EXPECT_EQ(r.value("msg", "").rfind("权限不足", 0), 0u) << c.who << " " << c.what;
    }
    // The refusals must have written nothing. This is checked before the allowed calls below
    // change data.
    EXPECT_EQ(snapshot(), before);

    // What the windows of each role do need.
    EXPECT_EQ(statusOf(call("pcSetIntegral", kCashier, { { "viphone", kVip }, { "integral", "70" } })), "200");
    // The cashier may add a member, the same call the clerk was refused above.
    EXPECT_EQ(statusOf(call("pcSetAddUser", kCashier, { { "viphone", "13911111111" } })), "200");
    EXPECT_EQ(statusOf(call("pcList", kClerk, { { "bar_code", kWater } })), "200");
    EXPECT_EQ(statusOf(call("pcGetBarCode", kClerk)), "200");
    EXPECT_EQ(statusOf(call("pcBarSearch", kClerk, { { "bar_code", kWater } })), "200");
    // Clock-in and the rights query are open to every role.
    for (const char* who : { kBoss, kCashier, kClerk }) {
        EXPECT_EQ(statusOf(call("pcSaleClick", who)), "200") << who;
        EXPECT_EQ(statusOf(call("pcGetAccess", who)), "200") << who;
    }
    // Clocking out comes first. The cashier may then read its own attendance, though not the
    // owner's.
    EXPECT_EQ(statusOf(call("pcLoginOut", kCashier)), "200");
    EXPECT_EQ(statusOf(call("pcQueryLog", kCashier)), "200");
    EXPECT_EQ(statusOf(call("pcDsale", kBoss)), "200");
}

TEST_F(SessionTest, RightsAreToldOnlyForTheSessionsOwnAccount)
{
    const std::string cashier = sessionOf(kCashier);
    // A query for the session's own account returns its rights flags. The cashier has only sell.
    const json own = getWith(cashier, "pcGetAccess", { { "phone", kCashier } });
    ASSERT_EQ(statusOf(own), "200");
    EXPECT_EQ(own["data"], (json { { "admin", 0 }, { "purchase", 0 }, { "sell", 1 } }));
    // An existing account, an unknown one, a malformed one, none: the same answer, naming no phone.
    std::vector<std::string> bodies;
    // The phones tried are an existing other account, an unknown number, a malformed one and an
    // empty one.
    for (const std::string phone : { kBoss, "13999999999", "1", "" }) {
        auto res = raw(target("pcGetAccess", { { "phone", phone } }), bearer(cashier));
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        bodies.push_back(res->body);
        if (!phone.empty()) {
            // Checks that the named phone is not echoed back. The empty phone is skipped because
            // find of an empty string always matches at position 0.
            EXPECT_EQ(res->body.find(phone), std::string::npos) << res->body;
        }
    }
    // All four bodies must be byte-identical, so nothing in the reply tells an existing account
    // from an unknown one.
    for (const std::string& body : bodies)
        EXPECT_EQ(body, bodies[0]);
    EXPECT_EQ(json::parse(bodies[0]), (json { { "status", "403" }, { "msg", "权限不足" } }));
}

TEST_F(SessionTest, ASessionEndsAfterADayWithoutUseAndIsTouchedAtMostOnceAMinute)
{
    // login() pairs a new session with the PIN. The clock is m_now, so the creation time is known
    // exactly.
    const std::string session = login(kCashier, "5678");
    ASSERT_FALSE(session.empty());
    // Only the SHA-256 of the secret is stored, so the test finds the row by hashing the secret it
    // holds.
    const std::string hash = pinhash::sha256Hex(session);
    auto lastUsed = [&] { return scalar("SELECT last_used_ms FROM sessions WHERE secret_hash = ?", hash); };
    const long long created = m_now;
    // A new session starts with last_used_ms equal to its creation time.
    ASSERT_EQ(lastUsed(), created);

    // After 59,999 ms the use is not written. After exactly 60,000 ms it is, so last_used_ms
    // becomes created + 60,000.
    advance(kMinuteMs - 1);
    ASSERT_EQ(statusOf(getWith(session, "pcSaleClick", { { "phone", kCashier } })), "200");
    EXPECT_EQ(lastUsed(), created); // within the minute: no write
    advance(1);
    ASSERT_EQ(statusOf(getWith(session, "pcSaleClick", { { "phone", kCashier } })), "200");
    EXPECT_EQ(lastUsed(), created + kMinuteMs);

    // In use the session lives on past a day from its creation.
    advance(kDayMs - 1);
    // The clock now reads created + 60,000 + 86,399,999. The session has been idle just under a
    // day since its last write, so it is accepted, even though it is more than a day old.
    ASSERT_EQ(statusOf(getWith(session, "pcSaleClick", { { "phone", kCashier } })), "200");
    const long long used = m_now;
    EXPECT_EQ(lastUsed(), used);

    const std::string before = snapshot();
    // The session has now been idle exactly one day since its last use, and every attack is
    // refused. A full day idle is enough to end a session.
    advance(kDayMs);
    for (const Attack& a : attacks(kCashier, kBoss)) {
        auto res = raw(target(a.path, a.query), bearer(session));
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 401) << a.what;
        EXPECT_EQ(json::parse(res->body), json::parse(kSessionEnded)) << a.what;
    }
    EXPECT_EQ(snapshot(), before);
    // The clock going back does not bring it back.
    m_now = used;
    EXPECT_EQ(raw(target("pcSaleClick", { { "phone", kCashier } }), bearer(session))->status, 401);
}

TEST_F(SessionTest, RevokingEndsEverySessionOfTheAccountAndOnlyThose)
{
    const std::string tillA = login(kCashier, "5678");
    // The two logins are made 90 seconds apart, so the listing shows two cashier sessions whose
    // creation times differ by 1 minute 30.
    advance(90 * 1000);
    const std::string tillB = login(kCashier, "5678");
    const std::string boss = sessionOf(kBoss);
    ASSERT_FALSE(tillA.empty());
    ASSERT_NE(tillA, tillB);

    const CommandOutcome list = command("session list");
    ASSERT_EQ(list.exitCode, 0) << list.output;
    // The listing shows each session as phone, two spaces, then the local creation time.
    EXPECT_NE(list.output.find(std::string(kCashier) + "  2026-05-20 10:00:00"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find(std::string(kCashier) + "  2026-05-20 10:01:30"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find(kBoss), std::string::npos) << list.output;
    // Neither a secret nor its hash may appear in the listing.
    for (const std::string& secret : { tillA, tillB, boss }) {
        EXPECT_EQ(list.output.find(secret), std::string::npos);
        EXPECT_EQ(list.output.find(pinhash::sha256Hex(secret)), std::string::npos);
    }

    const long long cashierSessions = scalar("SELECT COUNT(*) FROM sessions WHERE phone = ?", kCashier);
    EXPECT_EQ(cashierSessions, 3); // the two tills' and the one of SetUp
    const CommandOutcome revoke = command("session revoke " + std::string(kCashier));
    ASSERT_EQ(revoke.exitCode, 0) << revoke.output;
    // The revoke output reports how many sessions it ended, here 3, the count taken just before.
    EXPECT_NE(revoke.output.find(std::to_string(cashierSessions) + " session(s)"), std::string::npos) << revoke.output;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sessions WHERE phone = ?", kCashier), 0);
    const std::string before = snapshot();
    // Both revoked secrets get the session-ended reply and change nothing in the database.
    for (const std::string& session : { tillA, tillB }) {
        auto res = raw(target("pcLoginOut", { { "phone", kCashier } }), bearer(session));
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 401);
        EXPECT_EQ(json::parse(res->body), json::parse(kSessionEnded));
    }
    EXPECT_EQ(snapshot(), before);
    // Revoking the cashier leaves the owner's session working.
    EXPECT_EQ(statusOf(getWith(boss, "pcSaleClick", { { "phone", kBoss } })), "200");
    EXPECT_EQ(command("session list").output.find(kCashier), std::string::npos);
    // A new pairing gives the cashier a working session again.
    const std::string again = login(kCashier, "5678");
    EXPECT_EQ(statusOf(getWith(again, "pcSaleClick", { { "phone", kCashier } })), "200");
    // The session command without a subcommand exits with code 2. Removing a missing account exits
    // with 1.
    EXPECT_EQ(command("session").exitCode, 2);
}

TEST_F(SessionTest, SessionsSurviveARestartAndOnlyTheirHashIsStored)
{
    const std::string session = login(kCashier, "5678");
    ASSERT_FALSE(session.empty());
    restart();
    EXPECT_EQ(statusOf(getWith(session, "pcSaleClick", { { "phone", kCashier } })), "200");

    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sessions WHERE secret_hash = ?", pinhash::sha256Hex(session)), 1);
    // The database holds no trace of the secret itself.
    if (onPostgres()) {
        // On PostgreSQL the test only queries: the raw secret must match neither the hash column
        // nor the phone column.
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM sessions WHERE secret_hash = ? OR phone = ?", session), 0);
        return;
    }
    // A truncating checkpoint moves the write-ahead log into the main file before the test reads
    // both files byte for byte.
    m_service->storage().db()->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    std::string bytes;
    for (const char* suffix : { "", "-wal" }) {
        std::ifstream in(m_options.databasePath + suffix, std::ios::binary);
        bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.find(session), std::string::npos);
    // Even the first 32 characters of the secret must be absent, so not even a partial copy is
    // stored.
    EXPECT_EQ(bytes.find(session.substr(0, 32)), std::string::npos);
}

TEST_F(SessionTest, ANewPinChangedRightsOrRemovalEndTheAccountsSessions)
{
    // This sale, made before the cases, gives the cashier an order that must still exist after the
    // account is removed.
    ASSERT_EQ(
        statusOf(call("pcPayOutStock", kCashier, { { "orderdesc", kWater + "x1" }, { "allprice", "2" } })), "200");
    const std::string boss = sessionOf(kBoss);
    const std::string cashier = kCashier;
    struct Case {
        const char* what;
        std::string command;
        bool ends;
        std::string pinAfter;
    };
    // Setting the same rights again leaves sessions alive. A new PIN, a right taken, a right
    // given, or removal ends them. pinAfter is the PIN the next case logs in with.
    const std::vector<Case> cases = {
        { "the same rights again", "account set " + cashier + " --sell 1 --admin 0", false, "5678" },
        { "a new PIN", "account set " + cashier + " --pin 4321", true, "4321" },
        { "a right taken", "account set " + cashier + " --sell 0 --purchase 1", true, "4321" },
        { "a right given", "account set " + cashier + " --sell 1", true, "4321" },
        { "removed", "account remove " + cashier, true, "" },
    };
    std::string pin = "5678";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case makes two fresh sessions, so it shows that every session of the account ends,
        // not only one.
        const std::string tillA = login(kCashier, pin);
        const std::string tillB = login(kCashier, pin);
        ASSERT_FALSE(tillA.empty());
        ASSERT_FALSE(tillB.empty());
        const CommandOutcome done = command(c.command);
        ASSERT_EQ(done.exitCode, 0) << done.output;
        for (const std::string& till : { tillA, tillB }) {
            auto res = raw(target("pcGetAccess", { { "phone", kCashier } }), bearer(till));
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, c.ends ? 401 : 200);
        }
        // Every change to the cashier leaves the owner's session working.
        EXPECT_EQ(statusOf(getWith(boss, "pcSaleClick", { { "phone", kBoss } })), "200");
        pin = c.pinAfter;
    }
    // Removed: no login with the old PIN; its sale and its clock-in stay, and so does the audit.
    EXPECT_TRUE(login(kCashier, "4321").empty());
    EXPECT_EQ(command("account list").output.find(kCashier), std::string::npos);
    // Removing the account deletes its sessions but keeps its order, its clock-in from SetUp and
    // the audit entries.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders WHERE account = ?", kCashier), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM attendance WHERE phone = ?", kCashier), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sessions WHERE phone = ?", kCashier), 0);
    const std::string audit = command("audit").output;
    EXPECT_NE(audit.find("account removed  " + cashier), std::string::npos) << audit;
    // (the new PIN ended the two tills' sessions of each case so far and the fixture's own)
    EXPECT_NE(audit.find("PIN changed, 5 session(s) ended"), std::string::npos) << audit;
    // Removing it again, or an account that never was, says so.
    const CommandOutcome again = command("account remove " + cashier);
    // Exit code 1 means the account was not found.
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.output.find("no account with this phone number"), std::string::npos) << again.output;
}

TEST_F(SessionTest, ACodePairedBeforeANewPinOrChangedRightsMakesNoSession)
{
    // Paired on the phone under the PIN and rights of then, collected by the till after
    // the owner changed them.
    const std::string cashier = kCashier;
    struct Case {
        const char* what;
        std::string command;
        bool session;
        std::string pinAfter;
    };
    // In each case a code is paired first, then the account is changed, then the till collects the
    // code. Removal comes last because no login with the PIN works after it.
    const std::vector<Case> cases = {
        { "the same rights again", "account set " + cashier + " --sell 1 --admin 0", true, "5678" },
        { "a new PIN", "account set " + cashier + " --pin 4321", false, "4321" },
        { "a right taken", "account set " + cashier + " --sell 0 --purchase 1", false, "4321" },
        { "removed", "account remove " + cashier, false, "" },
    };
    std::string pin = "5678";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // pairCode completes pairing under the current PIN and returns the token that the till
        // collects later.
        const std::string token = pairCode(kCashier, pin);
        ASSERT_FALSE(token.empty());
        const CommandOutcome done = command(c.command);
        ASSERT_EQ(done.exitCode, 0) << done.output;
        // collect() makes a session only while the PIN and rights are still those from pairing
        // time.
        const json r = collect(token);
        if (c.session)
            EXPECT_EQ(statusOf(r), "200") << r.dump();
        else
            EXPECT_EQ(r, (json { { "status", "401" }, { "msg", "登录码已过期" } }));
        // Collected once, whatever came of it.
        EXPECT_EQ(collect(token), (json { { "status", "401" }, { "msg", "登录码已使用" } }));
        pin = c.pinAfter;
    }
    // The session of the first case ended with the new PIN; none was made after.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sessions WHERE phone = ?", kCashier), 0);
}

TEST_F(SessionTest, ASessionInDailyUseEndsThirtyDaysAfterItWasMade)
{
    const std::string session = login(kCashier, "5678");
    ASSERT_FALSE(session.empty());
    const long long made = m_now;
    auto use = [&] {
        auto res = raw(target("pcSaleClick", { { "phone", kCashier } }), bearer(session));
        return res ? res->status : 0;
    };
    // Used every day, it never idles out...
    while (m_now + kDayMs < made + 30 * kDayMs) {
        // Each step is one minute short of a day, so idle time never reaches a day. The loop stops
        // once one more full day would reach 30 days after creation.
        advance(kDayMs - kMinuteMs);
        ASSERT_EQ(use(), 200) << (m_now - made) / kMinuteMs << " minutes after login";
    }
    // The last millisecond before 30 days after creation is still accepted. One millisecond later
    // the session is refused.
    m_now = made + 30 * kDayMs - 1;
    EXPECT_EQ(use(), 200);
    // ...but ends 30 days after its login.
    advance(1);
    EXPECT_EQ(use(), 401);
    // The refusal at 30 days leaves no row for the session.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sessions WHERE secret_hash = ?", pinhash::sha256Hex(session)), 0);
    // A new login gives a new session of 30 days.
    EXPECT_EQ(statusOf(getWith(login(kCashier, "5678"), "pcSaleClick", { { "phone", kCashier } })), "200");
}

// A search is asked for with its session: on PostgreSQL the goods go out with the
// session's statement, in the same round trip.
TEST_F(SessionTest, ASearchReadsItsSessionAndItsGoodsInOneRoundTrip)
{
    // PgConnection::roundTrips() counts trips to the database server. The difference before and
    // after a request is what that request cost.
    const std::string session = sessionOf(kCashier);
    int http = 0;
    auto search = [&](const std::string& code, std::uint64_t& trips) {
        const auto before = PgConnection::roundTrips();
        const json r = getWith(session, "pcBarSearch", { { "phone", kCashier }, { "bar_code", code } }, &http);
        trips = PgConnection::roundTrips() - before;
        return r;
    };
    std::uint64_t trips = 0;
    const std::uint64_t one = onPostgres() ? 1 : 0; // SQLite has no round trips
    for (int first = 0; first < 2; ++first) { // the first on a connection prepares too
        SCOPED_TRACE(first == 0 ? "first" : "again");
        const json found = search(kWater, trips);
        ASSERT_EQ(statusOf(found), "200") << found.dump();
        EXPECT_EQ(found["data"]["name"], "矿泉水");
        EXPECT_EQ(found["data"]["stock"], 10);
        EXPECT_EQ(trips, one);
        // An unknown code also costs one trip and gets status 401 in the body.
        EXPECT_EQ(search("6920000000008", trips), (json { { "status", "401" }, { "msg", "商品不存在" } }));
        EXPECT_EQ(trips, one);
    }
    // A refused session tells nothing of the goods read with it.
    ASSERT_EQ(command("session revoke " + std::string(kCashier)).exitCode, 0);
    // After the revoke, the goods read together with the session are not reported. The reply is
    // the session-ended body with HTTP 401.
    EXPECT_EQ(search(kWater, trips), json::parse(kSessionEnded));
    EXPECT_EQ(http, 401);
}

// Whatever was read with an earlier search, a session that ended since is refused at once.
TEST_F(SessionTest, ASessionEndedBetweenTwoSearchesIsRefusedAtTheSecond)
{
    const std::string cashier = kCashier;
    struct Case {
        const char* what;
        std::function<void()> end;
    };
    // A session can end between searches in three ways: revoked, idle a full day, or the account
    // removed. Removal is last because no later login could succeed.
    const std::vector<Case> cases = {
        { "revoked", [&] { ASSERT_EQ(command("session revoke " + cashier).exitCode, 0); } },
        { "idle a day", [&] { advance(kDayMs); } },
        { "account removed", [&] { ASSERT_EQ(command("account remove " + cashier).exitCode, 0); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case logs in afresh because the previous case ended its session.
        const std::string session = login(kCashier, "5678");
        ASSERT_FALSE(session.empty());
        const auto query = Query { { "phone", kCashier }, { "bar_code", kWater } };
        ASSERT_EQ(statusOf(getWith(session, "pcBarSearch", query)), "200");
        // The session ends right after a successful search, and the second search must still be
        // refused.
        c.end();
        int http = 0;
        EXPECT_EQ(getWith(session, "pcBarSearch", query, &http), json::parse(kSessionEnded));
        EXPECT_EQ(http, 401);
    }
}
