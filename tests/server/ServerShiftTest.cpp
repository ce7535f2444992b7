// The tills' shifts on the shop server: each till's sales, refunds and cash moves land in
// its own open shift (a sale with none open opens one with the cash the last close left),
// a close keeps the figures of what was recorded in the shift, and a closed shift never
// gains anything: not through the requests, not through a close racing sales on two
// server instances.
#include "ShiftStore.h"
#include "ShopDates.h"
#include "ShopServerFixture.h"

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <thread>

using nlohmann::json;

namespace {
const std::string kWater = "6901234567892"; // 2
const std::string kBread = "6901234567893"; // 5
// Two till ids of different shapes, both accepted as X-Till-Id.
const std::string kTillA = "3f2a9c1e-0b7d-4e55-9a61-2c8d0f4b7a10";
const std::string kTillB = "till_B-2";
using Fields = std::vector<std::pair<std::string, std::string>>;
}

class ShiftTest : public ShopServerTest {
protected:
    void SetUp() override
    {
        ShopServerTest::SetUp();
        // Several tills on this one machine at once.
        m_http.maxConnectionsPerAddress = 64;
        restart();
        // Both goods get stock of 100000 so that no test runs out. Water sells for 2 and bread for
        // 5, the prices the expected totals below are built from.
        addGoods(kWater, "矿泉水", "2", 100000);
        addGoods(kBread, "面包", "5", 100000);
    }

    // A request as `who` from the till (no X-Till-Id when empty) with the Idempotency-Key
    // (none when empty) to the server at `port` (this test's when 0): the shifts' changes
    // and a refund as a POST form, the others as a GET. The body parsed.
    json send(const std::string& path, const std::string& till, const std::string& key, Fields fields,
        const std::string& who = kCashier, int port = 0, int* http = nullptr)
    {
        // phone and shop_id go before the caller's fields, and the bearer token comes from
        // sessionOf(who). X-Waited-Ms is taken from the member `waited`, so once set it applies to
        // every following request until changed. The POST body is target()'s output for an empty
        // path with its first two characters dropped. `http`, when given, receives the HTTP status
        // only if a response arrived. A missing response fails the test and returns null.
        fields.insert(fields.begin(), { { "phone", who }, { "shop_id", "1" } });
        httplib::Headers headers = bearer(sessionOf(who));
        if (!till.empty())
            headers.emplace("X-Till-Id", till);
        if (!key.empty())
            headers.emplace("Idempotency-Key", key);
        if (!waited.empty())
            headers.emplace("X-Waited-Ms", waited);
        httplib::Client client("127.0.0.1", port ? port : m_port);
        client.set_read_timeout(60, 0);
        const bool post
            = path == "pcShiftOpen" || path == "pcShiftMove" || path == "pcShiftClose" || path == "pcSaleRefund";
        auto res = post ? client.Post(
                       ("/" + path).c_str(), headers, target("", fields).substr(2), "application/x-www-form-urlencoded")
                        : client.Get(target(path, fields).c_str(), headers);
        EXPECT_TRUE(res) << path;
        if (!res)
            return json();
        if (http)
            *http = res->status;
        return json::parse(res->body, nullptr, false);
    }

    // A sale at the till; its number.
    std::string sell(const std::string& till, const std::string& desc, const std::string& total,
        const std::string& key = {}, int port = 0)
    {
        const json r
            = send("pcPayOutStock", till, key, { { "orderdesc", desc }, { "allprice", total } }, kCashier, port);
        EXPECT_EQ(statusOf(r), "200") << r.dump();
        // The order number comes back as a decimal string, or empty when the reply has no data;
        // the status check above has then already failed.
        return r.contains("data") ? std::to_string(r["data"]["order_id"].get<long long>()) : std::string();
    }

    json move(const std::string& till, const std::string& kind, const std::string& amount, const std::string& key,
        const std::string& shift = {}, int port = 0)
    {
        // The reason is always 找零. `shift` names a shift explicitly; otherwise the move goes to
        // the till's own shift.
        Fields f { { "kind", kind }, { "amount", amount }, { "reason", "找零" } };
        if (!shift.empty())
            f.push_back({ "shift", shift });
        return send("pcShiftMove", till, key, f, kCashier, port);
    }

    json close(const std::string& till, const std::string& shift, const std::string& counted, const std::string& left,
        const std::string& key, const std::string& note = {}, int port = 0)
    {
        return send("pcShiftClose", till, key,
            { { "shift", shift }, { "counted", counted }, { "left_cash", left }, { "note", note } }, kCashier, port);
    }

    // The till's open shift as pcShiftCurrent tells it (null when none).
    json current(const std::string& till, int port = 0)
    {
        // Returns pcShiftCurrent's data.shift, which is JSON null when the till has no open shift.
        const json r = send("pcShiftCurrent", till, "", {}, kCashier, port);
        EXPECT_EQ(statusOf(r), "200") << r.dump();
        return r["data"]["shift"];
    }

    // The shift's number is sent back to the server as a string field.
    std::string numberOf(const json& shift) { return std::to_string(shift["number"].get<long long>()); }

    json refund(const std::string& till, const std::string& number, const std::string& lines, const std::string& key)
    {
        // Refunds are made as the owner, kBoss, through a POST, with the lines as JSON text.
        const json r = send("pcSaleRefund", till, key, { { "number", number }, { "lines", lines } }, kBoss);
        EXPECT_EQ(statusOf(r), "200") << r.dump();
        return r;
    }

    // A WeChat charge of `fee` for the sale `key`, paid once the sandbox's delay has passed.
    void chargeWeChat(const std::string& key, const std::string& fee)
    {
        // The charge goes through pcGoPay with no till and the sale's key, and the test clock then
        // moves 3 s. The sale sent later with the same key is the one counted as paid by WeChat.
        const json r
            = send("pcGoPay", "", key, { { "total_feel", fee }, { "auth_code", "134567890123456789" } }, kCashier);
        ASSERT_EQ(statusOf(r), "200") << r.dump();
        advance(3000);
    }

    long long count(const std::string& sql, const std::string& arg = {}) { return scalar(sql, arg); }

    std::string waited; // X-Waited-Ms of the requests sent, none when empty
};

// A sale with no till id lands in no shift. The first till sale opens a shift with float 0, so
// expected = 0 + 4 = 4. Closing with 4 counted and 1.5 left makes 1.5 the last left cash. The next
// sale, a minute later, opens a newer shift with float 1.5, so expected = 1.5 + 5 = 6.5. The first
// sale stays in the closed shift, and pcShiftOpen with 300 returns the open shift unchanged.
TEST_F(ShiftTest, ASaleWithNoOpenShiftOpensOneWithTheCashTheLastCloseLeft)
{
    EXPECT_TRUE(current(kTillA).is_null());
    sell("", kWater + "x1", "2"); // a till that does not say which: in no shift
    const std::string first = sell(kTillA, kWater + "x2", "4");
    json shift = current(kTillA);
    ASSERT_FALSE(shift.is_null());
    EXPECT_EQ(shift["opening_float"], "0");
    EXPECT_EQ(shift["till"], kTillA);
    EXPECT_EQ(shift["account"], kCashier);
    EXPECT_EQ(shift["sales"], 1);
    EXPECT_EQ(shift["cash_sales"], "4");
    EXPECT_EQ(shift["expected"], "4");
    EXPECT_EQ(shift["closed"], "");
    EXPECT_EQ(count("SELECT COUNT(*) FROM orders WHERE shift_id IS NULL"), 1);

    const json closed = close(kTillA, numberOf(shift), "4", "1.5", "close-1");
    ASSERT_EQ(statusOf(closed), "200") << closed.dump();
    EXPECT_TRUE(current(kTillA).is_null());
    const json r = send("pcShiftCurrent", kTillA, "", {});
    EXPECT_EQ(r["data"]["last_left_cash"], "1.5");

    advance(60 * 1000);
    sell(kTillA, kBread + "x1", "5");
    shift = current(kTillA);
    ASSERT_FALSE(shift.is_null());
    EXPECT_GT(shift["number"].get<long long>(), closed["data"]["shift"]["number"].get<long long>());
    EXPECT_EQ(shift["opening_float"], "1.5");
    EXPECT_EQ(shift["sales"], 1);
    EXPECT_EQ(shift["expected"], "6.5");
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit WHERE action = 'shift opened'"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM orders WHERE shift_id = ?", numberOf(shift)), 1);
    EXPECT_EQ(
        count("SELECT shift_id FROM orders WHERE id = ?", first), closed["data"]["shift"]["number"].get<long long>());

    // Opening it by hand answers the open shift unchanged.
    const json open = send("pcShiftOpen", kTillA, "", { { "opening_float", "300" } });
    ASSERT_EQ(statusOf(open), "200") << open.dump();
    EXPECT_EQ(open["data"]["shift"], shift);
}

TEST_F(ShiftTest, WhatATillKeptThroughAnOutageIsRecordedWhenItWasMadeWithinItsShift)
{
    constexpr long long kHour = 3600 * 1000;
    auto saleAt = [&](const std::string& number) { return count("SELECT at_ms FROM orders WHERE id = ?", number); };
    // The first sale opens the till's shift, as long ago as it was made: 30 days at most.
    waited = "3456000000";
    const std::string first = sell(kTillA, kWater + "x1", "2", "kept-first");
    // 3456000000 ms is 40 days, so the 30-day limit applies: the sale and the shift it opens are
    // both dated now minus 30 days.
    const long long opened = m_now - 30 * 24 * kHour;
    EXPECT_EQ(saleAt(first), opened);
    EXPECT_EQ(count("SELECT opened_ms FROM shifts WHERE id = ?", numberOf(current(kTillA))), opened);
    // How long the till says a sale waited, and when the server records it.
    struct Case {
        const char* waited;
        long long before; // ms before now
    } cases[] = { { "", 0 }, { "60000", 0 }, { "60001", 60001 }, { "7200000", 2 * kHour }, { "abc", 0 }, { "-5", 0 },
        { "1e9", 0 }, { "9999999999999", 0 }, { "3456000000", 30 * 24 * kHour } };
    // Each case gives the X-Waited-Ms text and how far before now the sale is dated. Up to 60000
    // (one minute) counts as now, and 60001 is kept exactly. 7200000 is two hours back. abc, -5,
    // 1e9 and 9999999999999 are dated now. 3456000000 is again held to 30 days, the shift's
    // opening. Each sale has its own key, so none is a repeat.
    int n = 0;
    for (const Case& c : cases) {
        waited = c.waited;
        EXPECT_EQ(saleAt(sell(kTillA, kWater + "x1", "2", "kept-" + std::to_string(++n))), m_now - c.before)
            << c.waited;
    }
    // Never before the till's shift was opened, nor a shift before the till's last close;
    // and without a till's shift, now.
    ASSERT_EQ(statusOf(close(kTillA, numberOf(current(kTillA)), "0", "0", "close-a")), "200");
    // closedAt is the close's time, and the clock then moves an hour. A two-hour wait would date
    // the next sale an hour before the close, so it is dated at the close instead, and the shift
    // it opens starts there too. A five-hour wait would fall before that shift's opening, so it is
    // again dated closedAt. A sale with no till ignores the wait and is dated now.
    const long long closedAt = m_now;
    advance(kHour);
    waited = std::to_string(2 * kHour);
    EXPECT_EQ(saleAt(sell(kTillA, kWater + "x1", "2", "after-close")), closedAt);
    EXPECT_EQ(count("SELECT opened_ms FROM shifts WHERE id = ?", numberOf(current(kTillA))), closedAt);
    waited = std::to_string(5 * kHour);
    EXPECT_EQ(saleAt(sell(kTillA, kWater + "x1", "2", "before-shift")), closedAt);
    EXPECT_EQ(saleAt(sell("", kWater + "x1", "2", "no-till")), m_now);

    // A cash move and a refund the same way.
    waited = std::to_string(3 * kHour);
    // Till B has no shift yet, so this sale, having waited 3 h, opens one 3 h back. The move,
    // which waited 2 h, and the refund, which waited 1 h, are dated to match. The refund's riqi
    // text shows that same moment.
    const std::string sale = sell(kTillB, kWater + "x2", "4", "kept-b");
    const json shift = current(kTillB);
    EXPECT_EQ(count("SELECT opened_ms FROM shifts WHERE id = ?", numberOf(shift)), m_now - 3 * kHour);
    waited = std::to_string(2 * kHour);
    ASSERT_EQ(statusOf(move(kTillB, "in", "50", "kept-move")), "200");
    EXPECT_EQ(count("SELECT at_ms FROM cash_moves WHERE shift_id = ?", numberOf(shift)), m_now - 2 * kHour);
    waited = std::to_string(kHour);
    const json back = refund(kTillB, sale, R"([{"line":1,"quantity":1}])", "kept-refund");
    EXPECT_EQ(count("SELECT at_ms FROM refunds WHERE order_id = ?", sale), m_now - kHour);
    EXPECT_EQ(back["data"]["riqi"], shopdates::dayText(m_now - kHour) + " " + shopdates::timeText(m_now - kHour));
}

// Till A: float 100 + three sales of 2 + 20 put in = 126. Till B: float 50 + three sales of 5 - 10
// taken out = 55, and the drawer move counts as a no-sale without money. Closing A leaves B's
// shift identical. A cannot close or move cash in B's shift (404). B's later sale brings it to 4
// sales, while A's closed record keeps 3.
TEST_F(ShiftTest, TwoTillsOnOneServerKeepTheirOwnShifts)
{
    ASSERT_EQ(statusOf(send("pcShiftOpen", kTillA, "", { { "opening_float", "100" } })), "200");
    ASSERT_EQ(statusOf(send("pcShiftOpen", kTillB, "", { { "opening_float", "50" } })), "200");
    const json shiftA = current(kTillA), shiftB = current(kTillB);
    ASSERT_NE(shiftA["number"], shiftB["number"]);
    for (int i = 0; i < 3; ++i) {
        sell(kTillA, kWater + "x1", "2");
        sell(kTillB, kBread + "x1", "5");
    }
    EXPECT_EQ(statusOf(move(kTillA, "in", "20", "a-in")), "200");
    EXPECT_EQ(statusOf(move(kTillB, "out", "10", "b-out")), "200");
    EXPECT_EQ(statusOf(move(kTillB, "drawer", "0", "b-drawer")), "200");
    const json a = current(kTillA), b = current(kTillB);
    EXPECT_EQ(a["cash_sales"], "6");
    EXPECT_EQ(a["cash_in"], "20");
    EXPECT_EQ(a["cash_out"], "0");
    EXPECT_EQ(a["no_sale"], 0);
    EXPECT_EQ(a["expected"], "126");
    EXPECT_EQ(b["cash_sales"], "15");
    EXPECT_EQ(b["cash_out"], "10");
    EXPECT_EQ(b["no_sale"], 1);
    EXPECT_EQ(b["expected"], "55");

    const json closed = close(kTillA, numberOf(a), "126", "100", "a-close");
    ASSERT_EQ(statusOf(closed), "200") << closed.dump();
    EXPECT_EQ(current(kTillB), b) << "closing one till's shift leaves the other's as it was";
    EXPECT_TRUE(current(kTillA).is_null());
    // A till cannot close or move cash in another's shift.
    EXPECT_EQ(statusOf(close(kTillA, numberOf(b), "55", "0", "a-closes-b")), "404");
    EXPECT_EQ(statusOf(move(kTillA, "in", "1", "a-in-b", numberOf(b))), "404");
    EXPECT_EQ(current(kTillB), b);
    sell(kTillB, kWater + "x1", "2");
    EXPECT_EQ(current(kTillB)["sales"], 4);
    EXPECT_EQ(closed["data"]["shift"]["sales"], 3);
}

// A sale of 4 closed with 3 counted gives variance -1. Each later change naming that shift is
// refused with its status and message, and a close from the other till sees the shift as unknown
// (404). Nothing reaches cash_moves. The day's shift list returns exactly the record the close
// returned. The stored figures equal those recomputed from the database with float 0, the float
// this automatically opened shift started with.
TEST_F(ShiftTest, AClosedShiftIsRefusedAndStaysAsItWasClosed)
{
    sell(kTillA, kWater + "x2", "4");
    const std::string number = numberOf(current(kTillA));
    const json closed = close(kTillA, number, "3", "0", "closing", "少了一元");
    ASSERT_EQ(statusOf(closed), "200") << closed.dump();
    const json record = closed["data"]["shift"];
    EXPECT_EQ(record["variance"], "-1");
    EXPECT_EQ(record["note"], "少了一元");
    EXPECT_EQ(record["closed_by"], kCashier);
    EXPECT_EQ(record["closed"], "2026/05/20 10:00:00");

    struct Case {
        const char* name;
        std::function<json()> request;
        const char* status;
        const char* msg;
    };
    const std::vector<Case> cases {
        { "a move naming the closed shift", [&] { return move(kTillA, "in", "5", "late-move", number); }, "409",
            "班次已结算" },
        { "a drawer opening naming it", [&] { return move(kTillA, "drawer", "0", "late-drawer", number); }, "409",
            "班次已结算" },
        { "the close again with a new key", [&] { return close(kTillA, number, "4", "0", "closing-again"); }, "409",
            "班次已结算" },
        { "the close from another till", [&] { return close(kTillB, number, "4", "0", "closing-b"); }, "404",
            "班次不存在" },
        { "a shift that never was", [&] { return move(kTillA, "in", "5", "no-shift", "99999"); }, "404", "班次不存在" },
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const json r = tc.request();
        EXPECT_EQ(statusOf(r), tc.status) << r.dump();
        EXPECT_EQ(r.value("msg", ""), tc.msg);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM cash_moves"), 0);
    EXPECT_TRUE(current(kTillA).is_null()) << "a refused move opens no shift";
    const json listed = send("pcShiftList", "", "", { { "from", "2026-05-20" }, { "to", "2026-05-20" } }, kBoss);
    ASSERT_EQ(listed["data"]["count"], 1) << listed.dump();
    EXPECT_EQ(listed["data"]["rows"][0], record);
    // The database itself keeps it: what is recorded in it later is in no figure of it.
    {
        auto db = m_service->storage().db();
        EXPECT_EQ(shifts::find(*db, std::stoll(number))->figures, shifts::recorded(*db, std::stoll(number), 0));
    }
}

// Float 200. Sales in the set: 11 in cash (three water and one bread), 10 in cash (two bread), 6
// by WeChat (paid through wx-sale-1), and 4 turned to cash after pcCancelPay with refund=1. Till
// B's sale and the no-till sale stay outside the set. Refunds are one bread (5) in cash and one
// water (2) by WeChat. Moves are 100 in, 30.5 out and two drawer openings.
TEST_F(ShiftTest, TheFiguresOfAClosedShiftAgreeWithItsSalesReadBackIndependently)
{
    ASSERT_EQ(statusOf(send("pcShiftOpen", kTillA, "", { { "opening_float", "200" } })), "200");
    std::set<std::string> sales;
    sales.insert(sell(kTillA, kWater + "x3*" + kBread + "x1", "11"));
    advance(60 * 1000);
    const std::string cashBack = sell(kTillA, kBread + "x2", "10");
    sales.insert(cashBack);
    chargeWeChat("wx-sale-1", "6");
    const std::string weChat = sell(kTillA, kWater + "x3", "6", "wx-sale-1");
    sales.insert(weChat);
    // A WeChat charge the till gave back and took cash for: a cash sale.
    chargeWeChat("wx-sale-2", "4");
    sales.insert(sell(kTillA, kWater + "x2", "4", "wx-sale-2"));
    ASSERT_EQ(
        statusOf(send("pcCancelPay", "", "wx-sale-2", { { "out_trade_no", "wx-sale-2" }, { "refund", "1" } })), "200");
    sell(kTillB, kBread + "x1", "5"); // another till's
    sell("", kBread + "x1", "5"); // no till's
    refund(kTillA, cashBack, R"([{"line":1,"quantity":1}])", "back-cash");
    refund(kTillA, weChat, R"([{"line":1,"quantity":1}])", "back-wx");
    ASSERT_EQ(statusOf(move(kTillA, "in", "100", "m-1")), "200");
    ASSERT_EQ(statusOf(move(kTillA, "out", "30.5", "m-2")), "200");
    ASSERT_EQ(statusOf(move(kTillA, "drawer", "0", "m-3")), "200");
    ASSERT_EQ(statusOf(move(kTillA, "drawer", "0", "m-4")), "200");

    // The same sales and refunds as the journal shows them.
    std::map<std::string, long long> sold, back; // payment -> ten-thousandths
    int salesSeen = 0, refundsSeen = 0;
    const json day = send("pcSaleJournal", "", "", { { "date", "2026-05-20" } }, kBoss);
    // Journal rows are limited to this shift's sale numbers. Each amount is rounded to
    // ten-thousandths and added, by payment method, to sales when the kind is sale and to refunds
    // otherwise.
    for (const json& row : day["data"]["rows"]) {
        if (!sales.count(row["sale_number"]))
            continue;
        const long long amount = std::llround(std::stod(row["amount"].get<std::string>()) * 10000);
        if (row["kind"] == "sale") {
            sold[row["payment"]] += amount;
            ++salesSeen;
        } else {
            back[row["payment"]] += amount;
            ++refundsSeen;
        }
    }
    ASSERT_EQ(salesSeen, 4) << day.dump();
    // In ten-thousandths: float 200 = 2000000, 100 in = 1000000 and 30.5 out = 305000. With 250000
    // sold and 50000 refunded in cash, expected = 2000000 + 250000 - 50000 + 1000000 - 305000 =
    // 2895000, that is 289.5.
    const long long moneyIn = 1000000, moneyOut = 305000, openingFloat = 2000000;
    const long long expected = openingFloat + sold["现金"] - back["现金"] + moneyIn - moneyOut;
    // Ten-thousandths as the server writes money.
    auto text = [](long long units) {
        std::string s = std::to_string(units / 10000);
        if (units % 10000) {
            std::string frac = std::to_string(10000 + units % 10000).substr(1);
            frac.erase(frac.find_last_not_of('0') + 1);
            s += "." + frac;
        }
        return s;
    };
    const std::string number = numberOf(current(kTillA));
    // Counting 1.5 less than expected (288 instead of 289.5) makes variance -1.5, and the note
    // goes in with the close.
    const json r = close(kTillA, number, text(expected - 15000), "200", "close-figures", "差 1.5");
    ASSERT_EQ(statusOf(r), "200") << r.dump();
    const json& s = r["data"]["shift"];
    EXPECT_EQ(s["opening_float"], "200");
    EXPECT_EQ(s["cash_sales"], text(sold["现金"]));
    EXPECT_EQ(s["wechat_sales"], text(sold["微信"]));
    EXPECT_EQ(s["cash_refunds"], text(back["现金"]));
    EXPECT_EQ(s["wechat_refunds"], text(back["微信"]));
    EXPECT_EQ(s["cash_in"], "100");
    EXPECT_EQ(s["cash_out"], "30.5");
    EXPECT_EQ(s["sales"], salesSeen);
    EXPECT_EQ(s["refunds"], refundsSeen);
    EXPECT_EQ(s["no_sale"], 2);
    EXPECT_EQ(s["expected"], text(expected));
    EXPECT_EQ(s["counted"], text(expected - 15000));
    EXPECT_EQ(s["left_cash"], "200");
    EXPECT_EQ(s["variance"], "-1.5");
    // The sums the journal gave, as the shift must hold them: 11 + 10 + 4 cash (the WeChat
    // charge given back), 6 WeChat, 5 back in cash and 2 in WeChat.
    EXPECT_EQ(sold["现金"], 250000);
    EXPECT_EQ(sold["微信"], 60000);
    EXPECT_EQ(back["现金"], 50000);
    EXPECT_EQ(back["微信"], 20000);
    // The close's audit row carries the variance. The four moves (one in, one out, two drawer
    // openings) each have an audit row under the shift number.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit WHERE action = 'shift closed' AND subject = ? AND details LIKE "
                    "'%variance -1.5%'",
                  number),
        1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit WHERE subject = ? AND action IN ('cash put in', 'cash taken out', "
                    "'drawer opened without a sale')",
                  number),
        4);
}

// A move repeated under its key returns the identical reply and adds no row or audit entry. The
// same key with different fields is answered with HTTP 422, and a move with no key is refused with
// status 400. The close repeated a minute later under its key returns the first reply, while a new
// key meets the closed shift (409). A move's reply carries the shift number as an integer.
TEST_F(ShiftTest, AMoveOrCloseRepeatedUnderItsKeyIsRecordedOnce)
{
    const json first = move(kTillA, "out", "50", "bank-1");
    ASSERT_EQ(statusOf(first), "200") << first.dump();
    EXPECT_EQ(move(kTillA, "out", "50", "bank-1"), first);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cash_moves"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit WHERE action = 'cash taken out'"), 1);
    int http = 0;
    const json other = send("pcShiftMove", kTillA, "bank-1",
        { { "kind", "out" }, { "amount", "60" }, { "reason", "" } }, kCashier, 0, &http);
    EXPECT_EQ(http, 422) << other.dump();
    EXPECT_EQ(statusOf(move(kTillA, "out", "50", "")), "400");
    EXPECT_EQ(count("SELECT COUNT(*) FROM cash_moves"), 1);

    const std::string number = std::to_string(first["data"]["shift"].get<long long>());
    const json closed = close(kTillA, number, "0", "0", "close-once");
    ASSERT_EQ(statusOf(closed), "200") << closed.dump();
    advance(60 * 1000);
    EXPECT_EQ(close(kTillA, number, "0", "0", "close-once"), closed) << "a repeat gets the first reply";
    EXPECT_EQ(statusOf(close(kTillA, number, "0", "0", "close-twice")), "409");
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit WHERE action = 'shift closed'"), 1);
    // The move's repeat after the close still gets its first reply, and opens nothing.
    EXPECT_EQ(move(kTillA, "out", "50", "bank-1"), first);
    EXPECT_TRUE(current(kTillA).is_null());
}

// Each case gets its own key (bad-1, bad-2 and so on), so none can be taken as a repeat of
// another. The cases refuse a till id of 65 characters, a reason of 101 and a note of 201, and
// floats below 0 or above 1000000. Snapshots before and after show nothing changed, and no shift
// or cash move exists.
TEST_F(ShiftTest, BadRequestsAreRefusedWithTheirMessageAndChangeNothing)
{
    struct Case {
        const char* name;
        std::string path, till;
        Fields fields;
        std::string who, status, msg;
    };
    const std::string longReason(101, 'x'), longNote(201, 'x');
    const std::vector<Case> cases {
        { "no till", "pcShiftOpen", "", { { "opening_float", "1" } }, kCashier, "400", "收银台编号无效" },
        { "a till id with a slash", "pcShiftOpen", "a/b", { { "opening_float", "1" } }, kCashier, "400",
            "收银台编号无效" },
        { "a till id too long", "pcShiftCurrent", std::string(65, 'a'), {}, kCashier, "400", "收银台编号无效" },
        { "a sale from a bad till id", "pcPayOutStock", "a b", { { "orderdesc", kWater + "x1" }, { "allprice", "2" } },
            kCashier, "400", "收银台编号无效" },
        { "a negative float", "pcShiftOpen", kTillA, { { "opening_float", "-1" } }, kCashier, "400", "金额无效" },
        { "a float over a million", "pcShiftOpen", kTillA, { { "opening_float", "1000000.01" } }, kCashier, "400",
            "金额无效" },
        { "no float", "pcShiftOpen", kTillA, {}, kCashier, "400", "金额无效" },
        { "a clerk who may not sell", "pcShiftOpen", kTillA, { { "opening_float", "1" } }, kClerk, "403", "权限不足" },
        { "a move of another kind", "pcShiftMove", kTillA, { { "kind", "up" }, { "amount", "1" } }, kCashier, "400",
            "金额无效" },
        { "a move of nothing", "pcShiftMove", kTillA, { { "kind", "in" }, { "amount", "0" } }, kCashier, "400",
            "金额无效" },
        { "a drawer opening with money", "pcShiftMove", kTillA, { { "kind", "drawer" }, { "amount", "1" } }, kCashier,
            "400", "金额无效" },
        { "a reason too long", "pcShiftMove", kTillA, { { "kind", "in" }, { "amount", "1" }, { "reason", longReason } },
            kCashier, "400", "原因无效" },
        { "a reason not UTF-8", "pcShiftMove", kTillA,
            { { "kind", "in" }, { "amount", "1" }, { "reason", "\xff\xfe" } }, kCashier, "400", "原因无效" },
        { "more left than counted", "pcShiftClose", kTillA,
            { { "shift", "1" }, { "counted", "10" }, { "left_cash", "10.5" } }, kCashier, "400",
            "留存现金不能多于实点现金" },
        { "a count that is no amount", "pcShiftClose", kTillA,
            { { "shift", "1" }, { "counted", "1,5" }, { "left_cash", "0" } }, kCashier, "400", "金额无效" },
        { "a note too long", "pcShiftClose", kTillA,
            { { "shift", "1" }, { "counted", "1" }, { "left_cash", "0" }, { "note", longNote } }, kCashier, "400",
            "备注无效" },
        { "the list for a cashier", "pcShiftList", "", { { "from", "2026-05-20" }, { "to", "2026-05-20" } }, kCashier,
            "403", "权限不足" },
        { "the list of no such day", "pcShiftList", "", { { "from", "2026-02-30" }, { "to", "2026-05-20" } }, kBoss,
            "400", "日期无效" },
    };
    const std::string before = snapshot();
    int n = 0;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const json r = send(tc.path, tc.till, "bad-" + std::to_string(++n), tc.fields, tc.who);
        EXPECT_EQ(statusOf(r), tc.status) << r.dump();
        EXPECT_EQ(r.value("msg", ""), tc.msg);
    }
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM shifts"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cash_moves"), 0);
}

// Tills sell and move cash on two server instances on one database while the till's
// shifts are closed one after another: every sale and move is in exactly one shift, and
// what each closed shift holds now is what it was closed with.
TEST_F(ShiftTest, ACloseRacingSalesOnTwoInstancesLeavesNothingInAClosedShift)
{
    // A second instance built from the same options shares the database. sessionOf(kCashier) is
    // called once before any thread starts, so the threads only use a session already made.
    auto otherService = std::make_unique<ShopService>(m_options);
    auto otherServer = std::make_unique<ShopServer>(*otherService, m_http);
    const int otherPort = otherServer->start("127.0.0.1", 0);
    ASSERT_GT(otherPort, 0);
    sessionOf(kCashier);
    constexpr int kSellers = 3, kSales = 30, kCloses = 12;
    std::atomic<int> sold { 0 }, moved { 0 }, closes { 0 }, sellersDone { 0 };
    std::vector<std::thread> threads;
    // Three threads make 30 requests each, alternating instances. Every fifth request (i % 5 == 4)
    // puts in 1, and the rest are sales of one water. That is 6 moves and 24 sales per thread, 90
    // requests in all, each under its own key.
    for (int t = 0; t < kSellers; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kSales; ++i) {
                const int port = (t + i) % 2 ? otherPort : m_port;
                const std::string key = "s" + std::to_string(t) + "-" + std::to_string(i);
                if (i % 5 == 4) {
                    if (statusOf(move(kTillA, "in", "1", key, {}, port)) == "200")
                        ++moved;
                } else if (statusOf(send("pcPayOutStock", kTillA, key,
                               { { "orderdesc", kWater + "x1" }, { "allprice", "2" } }, kCashier, port))
                    == "200") {
                    ++sold;
                }
            }
            ++sellersDone;
        });
    // The closer alternates instances and closes whatever shift till A has open, with 0 counted.
    // It stops after 12 successful closes or once every seller is done. A close that does not get
    // 200 is simply not counted.
    threads.emplace_back([&] {
        for (int i = 0; closes < kCloses && sellersDone < kSellers; ++i) {
            const int port = i % 2 ? otherPort : m_port;
            const json shift = current(kTillA, port);
            if (shift.is_null())
                continue;
            if (statusOf(close(kTillA, numberOf(shift), "0", "0", "c-" + std::to_string(i), {}, port)) == "200")
                ++closes;
        }
    });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(sold.load() + moved.load(), kSellers * kSales);
    EXPECT_GT(closes.load(), 0);
    // For each shift of till A, recorded() recomputes its figures from the rows now in the
    // database, and a closed shift must still hold what it was closed with. Every put-in is 1,
    // that is 10000 ten-thousandths, so cashIn / 10000 counts the moves. Summed over all shifts,
    // sales and moves must match the successful requests exactly, and no order may lack a shift.
    auto db = m_service->storage().db();
    long long sales = 0, moves = 0;
    auto q = db->prepare("SELECT id FROM shifts WHERE till = ? ORDER BY id");
    q.bind(1, kTillA);
    std::vector<std::int64_t> ids;
    while (q.step())
        ids.push_back(q.integer(0));
    for (const std::int64_t id : ids) {
        const auto shift = shifts::find(*db, id);
        ASSERT_TRUE(shift);
        const auto now = shifts::recorded(*db, id, shift->figures.openingFloat);
        if (shift->closed()) {
            EXPECT_EQ(shift->figures, now) << "shift " << id << " gained something after its close";
        }
        sales += now.sales;
        moves += now.cashIn / 10000;
    }
    EXPECT_EQ(sales, sold.load());
    EXPECT_EQ(moves, moved.load());
    EXPECT_EQ(count("SELECT COUNT(*) FROM orders WHERE shift_id IS NULL"), 0);
    // The second server goes before its service, which is destroyed after it at the end of the
    // scope.
    otherServer.reset();
}

// Till A: 4 expected, 5.5 counted, 1 left and note 多了, so variance 1.5. Till B, a minute later: 5
// expected and 5 counted, so variance 0, and no note, printed as -. Each closed shift is one line
// of till, account, two times, expected, counted, variance and note, and the still-open shift is
// not listed. A date not in year-month-day form, or no --since at all, gives exit code 2.
TEST_F(ShiftTest, TheOwnersCommandPrintsEachCloseWithItsVariance)
{
    sell(kTillA, kWater + "x2", "4");
    ASSERT_EQ(statusOf(close(kTillA, numberOf(current(kTillA)), "5.5", "1", "cli-a", "多了")), "200");
    advance(60 * 1000);
    sell(kTillB, kBread + "x1", "5");
    ASSERT_EQ(statusOf(close(kTillB, numberOf(current(kTillB)), "5", "0", "cli-b")), "200");
    sell(kTillA, kWater + "x1", "2"); // open: not printed
    const auto out = command("shifts --since 2026-05-20");
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_NE(out.output.find("  " + kTillA + "  " + kCashier
                  + "  2026-05-20 10:00:00  2026-05-20 10:00:00  4  5.5  "
                    "1.5  多了\n"),
        std::string::npos)
        << out.output;
    EXPECT_NE(
        out.output.find("  " + kTillB + "  " + kCashier + "  2026-05-20 10:01:00  2026-05-20 10:01:00  5  5  0  -\n"),
        std::string::npos)
        << out.output;
    EXPECT_NE(out.output.find("2 closed shifts"), std::string::npos) << out.output;
    EXPECT_NE(command("shifts --since 2026-05-21").output.find("0 closed shifts"), std::string::npos);
    EXPECT_EQ(command("shifts --since 21.5.2026").exitCode, 2);
    EXPECT_EQ(command("shifts").exitCode, 2);
}

// An unkeyed sale with no till is made first. The database handle is released at the end of the
// block, before restart(). withoutShiftsSql() is run and the schema version set to 7, in a table
// on PostgreSQL and as user_version on SQLite. After restart the version is kSchemaVersion, the
// old order is still there with no shift, and a till's sale opens a shift.
TEST_F(ShiftTest, AShopOfTheSchemaBeforeShiftsIsUpgradedInPlace)
{
    const std::string old = sell("", kWater + "x1", "2");
    {
        auto db = m_service->storage().db();
        db->exec(withoutShiftsSql());
        db->exec(onPostgres() ? "UPDATE schema_version SET version = 7" : "PRAGMA user_version = 7");
    }
    restart();
    EXPECT_EQ(count(onPostgres() ? "SELECT version FROM schema_version" : "PRAGMA user_version"),
        ShopStorage::kSchemaVersion);
    EXPECT_EQ(count("SELECT COUNT(*) FROM orders WHERE id = ? AND shift_id IS NULL", old), 1);
    sell(kTillA, kWater + "x1", "2");
    EXPECT_EQ(current(kTillA)["sales"], 1);
}
