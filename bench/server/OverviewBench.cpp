// The owner's overview on the shop server's two engines: a shop of 10,000,000 recorded sale
// lines (sales of four lines over two years, a third paid by WeChat, 5,000 goods), 300
// refunds in the last three weeks and two tills' shifts closed every day, written inside
// the database by set-based SQL. Over loopback with the owner's session, as the till asks
// for the overview: pcOverviewDaily over the last 30 days, pcOverviewTop of the same 30
// days and pcShiftList over them; each timed per request and the three together. Also the
// shift report of a till whose open shift holds 2,000 sales (pcShiftCurrent).
//
//   bench_server_overview [lines=10000000] [repetitions=15] [both|sqlite|postgresql]
//   bench_server_overview --tiny    (or TALLYO_BENCH_TINY=1): a small shop, to see it runs
#include "../support/Timing.h"
#include "LoginStore.h"
#include "PgTestCluster.h"
#include "ShopServer.h"
#include "ShopService.h"
#include "ShopStorage.h"

#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {
constexpr const char* kOwner = "13800000001";
constexpr long long kDayMs = 24LL * 3600 * 1000;
constexpr int kLinesPerSale = 4;
constexpr int kGoods = 5000;
constexpr int kHistoryDays = 730;
constexpr int kRefunds = 300;
constexpr long long kShiftSales = 2000;
constexpr const char* kOpenTill = "till-3";

struct Settings {
    long long lines = 10000000;
    int repetitions = 15;
    std::string engines = "both"; // or "sqlite", "postgresql"
};

// Local 18:00 of 2026-05-20: the shop's clock while measured.
long long benchNow()
{
    std::tm tm {};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 4;
    tm.tm_mday = 20;
    tm.tm_hour = 18;
    tm.tm_isdst = -1;
    return static_cast<long long>(std::mktime(&tm)) * 1000;
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// Line k (1..4) of sale i: its goods, quantity and unit price, as SQL over the column i.
std::string goodsOf(int k)
{
    return "((i * 7 + " + std::to_string(k * 1013) + ") % " + std::to_string(kGoods) + ")";
}
std::string quantityOf(int k)
{
    return "(1 + (i + " + std::to_string(k) + ") % 3)";
}
std::string priceOf(int k)
{
    return "(10000 * (1 + " + goodsOf(k) + " % 50) + 5000 * (" + goodsOf(k) + " % 2))";
}

// Sales from..to (numbers i) written straight into the database, each with its lines; a
// sale i is made at start + i * step.
void fillSales(Db& db, bool postgres, long long from, long long to, long long start, long long step)
{
    const std::string numbers = postgres ? "SELECT i FROM generate_series(CAST(" + std::to_string(from)
            + " AS BIGINT), " + std::to_string(to) + ") AS g(i)"
                                         : "WITH RECURSIVE g(i) AS (SELECT " + std::to_string(from)
            + " UNION ALL SELECT i + 1 FROM g WHERE i < " + std::to_string(to) + ") SELECT i FROM g";
    std::string total;
    for (int k = 1; k <= kLinesPerSale; ++k)
        total += (k > 1 ? " + " : "") + priceOf(k) + " * " + quantityOf(k);
    std::string lines;
    for (int k = 1; k <= kLinesPerSale; ++k)
        lines += (k > 1 ? ", " : "") + std::string("(") + std::to_string(k) + ")";
    DbTransaction tx(db);
    db.exec("INSERT INTO orders(id, account, member, total, points, description, at_ms, payment, sale_id) "
            "SELECT i, '"
        + std::string(kOwner) + "', NULL, " + total + ", 0, 'bench sale', " + std::to_string(start) + " + i * "
        + std::to_string(step) + ", CASE WHEN i % 3 = 0 THEN '微信' ELSE '现金' END, 'sale-' || CAST(i AS TEXT) FROM ("
        + numbers + ") n");
    // The lines of a sale one after another, as a till's sale writes them.
    std::string goods = "CASE k.column1", quantity = "CASE k.column1", price = "CASE k.column1";
    for (int k = 1; k <= kLinesPerSale; ++k) {
        goods += " WHEN " + std::to_string(k) + " THEN " + goodsOf(k);
        quantity += " WHEN " + std::to_string(k) + " THEN " + quantityOf(k);
        price += " WHEN " + std::to_string(k) + " THEN " + priceOf(k);
    }
    goods += " END";
    quantity += " END";
    price += " END";
    db.exec("INSERT INTO order_lines(order_id, bar_code, name, quantity, line, price, vip_price, amount) "
            "SELECT i, CAST(6900000000000 + g AS TEXT), 'goods ' || CAST(g AS TEXT), q, k, p, NULL, p * q FROM "
            "(SELECT n.i AS i, k.column1 AS k, "
        + goods + " AS g, " + quantity + " AS q, " + price + " AS p FROM (" + numbers + ") n CROSS JOIN (VALUES "
        + lines + ") k) s ORDER BY i, k");
    tx.commit();
}

void fill(Db& db, bool postgres, const Settings& s)
{
    const long long sales = std::max(1LL, s.lines / kLinesPerSale);
    const long long now = benchNow();
    const long long start = now - kHistoryDays * kDayMs;
    const long long step = std::max(1LL, kHistoryDays * kDayMs / sales);
    const long long chunk = 250000;
    for (long long from = 1; from <= sales; from += chunk)
        fillSales(db, postgres, from, std::min(sales, from + chunk - 1), start, step);
    // Refunds of the first line of every seventh of the last sales, each paid back an hour
    // after its sale, by the sale's payment.
    const long long firstRefunded = std::max(1LL, sales - 7LL * kRefunds);
    DbTransaction tx(db);
    db.exec("INSERT INTO refunds(order_id, account, amount, payment, points_back, points_kept, at_ms) "
            "SELECT o.id, o.account, l.amount / l.quantity, o.payment, 0, 0, o.at_ms + 3600000 FROM orders o "
            "JOIN order_lines l ON l.order_id = o.id AND l.line = 1 WHERE o.id >= "
        + std::to_string(firstRefunded) + " AND o.id % 7 = 0 ORDER BY o.id");
    db.exec("INSERT INTO refund_lines(refund_id, order_id, line, bar_code, name, quantity, amount) "
            "SELECT f.id, f.order_id, 1, l.bar_code, l.name, 1, f.amount FROM refunds f "
            "JOIN order_lines l ON l.order_id = f.order_id AND l.line = 1");
    // Two tills, each with a shift a day closed in the evening, its figures as the close wrote them.
    const long long shifts = 2LL * kHistoryDays;
    const std::string numbers = postgres
        ? "SELECT i FROM generate_series(CAST(1 AS BIGINT), " + std::to_string(shifts) + ") AS g(i)"
        : "WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < " + std::to_string(shifts)
            + ") SELECT i FROM g";
    db.exec(
        "INSERT INTO shifts(id, till, account, opened_ms, opening_float, closed_ms, closed_by, cash_sales, "
        "wechat_sales, cash_refunds, wechat_refunds, cash_in, cash_out, sales, refunds, no_sale, expected, counted, "
        "left_cash, variance, note) SELECT i, CASE WHEN i % 2 = 0 THEN 'till-1' ELSE 'till-2' END, '"
        + std::string(kOwner) + "', " + std::to_string(start) + " + ((i - 1) / 2) * " + std::to_string(kDayMs)
        + " + 28800000, 2000000, " + std::to_string(start) + " + ((i - 1) / 2) * " + std::to_string(kDayMs)
        + " + 72000000, '" + kOwner
        + "', 30000000, 15000000, 100000, 0, 0, 500000, 1700, 3, 2, 31400000, 31400000 + (i % 7 - 3) * 5000, "
          "2000000, (i % 7 - 3) * 5000, '' FROM ("
        + numbers + ") n");
    // A third till's open shift holding the last 2,000 sales and the refunds among them:
    // the shift report the till asks for (pcShiftCurrent) before its close.
    const std::string open = std::to_string(shifts + 1);
    db.exec("INSERT INTO shifts(id, till, account, opened_ms, opening_float) VALUES(" + open + ", '" + kOpenTill
        + "', '" + kOwner + "', " + std::to_string(start) + ", 2000000)");
    const std::string inShift = std::to_string(std::max(0LL, sales - kShiftSales));
    db.exec("UPDATE orders SET shift_id = " + open + " WHERE id > " + inShift);
    db.exec("UPDATE refunds SET shift_id = " + open + " WHERE order_id > " + inShift);
    if (postgres) {
        db.exec("SELECT setval(pg_get_serial_sequence('orders', 'id'), " + std::to_string(sales) + ")");
        db.exec("SELECT setval(pg_get_serial_sequence('shifts', 'id'), " + open + ")");
    }
    tx.commit();
}

std::string day(long long ms)
{
    char text[16];
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm {};
    localtime_r(&t, &tm);
    std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return text;
}

void run(const char* name, const std::string& where, bool postgres, const Settings& s)
{
    ShopOptions options;
    options.databasePath = where;
    const long long now = benchNow();
    options.nowMs = [now] { return now; };
    ShopService service(options);
    std::string bearer;
    const auto filling = Timing::once([&] {
        auto db = service.storage().db();
        accounts::add(*db, { kOwner, 1, 1, 1 }, "1234", 0);
        bearer = "Bearer " + sessions::create(*db, kOwner, service.now());
        fill(*db, postgres, s);
        // As a shop's database is after its daily upkeep: statistics taken, and on
        // PostgreSQL the tables' pages known to be visible to all.
        db->exec(postgres ? "VACUUM ANALYZE" : "ANALYZE");
    });
    std::printf("%s: %lld sale lines written in %.1f s\n", name, s.lines, filling / 1000);
    ShopServer server(service, ServerOptions {});
    const int port = server.start("127.0.0.1", 0);
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60, 0);
    const httplib::Headers headers { { "Authorization", bearer } };
    const std::string period = "&from=" + day(now - 29 * kDayMs) + "&to=" + day(now);
    const std::string query = std::string("?phone=") + kOwner + "&shop_id=1" + period;

    // One request; its body when its envelope says "200", nothing otherwise.
    std::string failure;
    auto ask = [&](const std::string& path) -> std::optional<std::string> {
        auto res = client.Get(("/" + path + query + (path == "pcOverviewTop" ? "&count=10" : "")).c_str(), headers);
        if (!res || res->status != 200 || res->body.find("\"status\":\"200\"") == std::string::npos) {
            failure = res ? std::to_string(res->status) + " " + res->body.substr(0, 200) : "no answer";
            return std::nullopt;
        }
        return res->body;
    };
    auto need = [&](const std::string& path) {
        auto body = ask(path);
        if (!body) {
            std::fprintf(stderr, "%s: %s failed: %s\n", name, path.c_str(), failure.c_str());
            std::exit(1);
        }
        return *body;
    };
    const std::string list = need("pcShiftList");
    std::printf("%s: closed shifts of the 30 days: %s\n", name, list.substr(list.find("\"count\""), 12).c_str());
    const std::string first = need("pcOverviewTop");
    std::printf("%s: top goods of the 30 days: %s\n", name, first.substr(0, 160).c_str());
    need("pcOverviewDaily");
    // The open shift's report, as the close window asks for it at till-3.
    httplib::Headers atTill = headers;
    atTill.emplace("X-Till-Id", kOpenTill);
    auto report = [&] {
        auto res = client.Get((std::string("/pcShiftCurrent?phone=") + kOwner + "&shop_id=1").c_str(), atTill);
        if (!res || res->body.find("\"sales\":" + std::to_string(kShiftSales)) == std::string::npos) {
            std::fprintf(stderr, "%s: pcShiftCurrent failed: %s\n", name, res ? res->body.substr(0, 300).c_str() : "");
            std::exit(1);
        }
    };
    report();

    Timing::Samples daily, top, closes, all;
    std::printf("%s: load average before: %s\n", name, loadAverage().c_str());
    for (int i = 0; i < Timing::runs(s.repetitions); ++i) {
        const double a = Timing::once([&] { need("pcOverviewDaily"); });
        const double b = Timing::once([&] { need("pcOverviewTop"); });
        const double c = Timing::once([&] { need("pcShiftList"); });
        daily.add(a);
        top.add(b);
        closes.add(c);
        all.add(a + b + c);
    }
    Timing::Samples shiftReport;
    for (int i = 0; i < Timing::runs(s.repetitions); ++i)
        shiftReport.add(Timing::once(report));
    std::printf("%s: load average after: %s\n", name, loadAverage().c_str());
    Timing::print((std::string(name) + " pcOverviewDaily, 30 days").c_str(), daily);
    Timing::print((std::string(name) + " pcOverviewTop, 30 days, 10 goods").c_str(), top);
    Timing::print((std::string(name) + " pcShiftList, 30 days").c_str(), closes);
    Timing::print((std::string(name) + " the overview's requests together").c_str(), all);
    Timing::print((std::string(name) + " pcShiftCurrent, an open shift of 2,000 sales").c_str(), shiftReport);
    std::printf(
        "%s aim: the shift report within 50 ms: %s\n", name, Timing::median(shiftReport.ms) <= 50 ? "met" : "NOT MET");
    const double median = Timing::median(all.ms);
    std::printf(
        "%s aim: within 300 ms together: %s (median %.1f ms)\n", name, median <= 300 ? "met" : "NOT MET", median);
    server.stop();
}
}

int main(int argc, char** argv)
{
    Timing::init(argc, argv);
    Settings s;
    if (Timing::tiny()) {
        s = { 20000, 1 };
    } else {
        if (argc > 1)
            s.lines = std::max(4LL, std::atoll(argv[1]));
        if (argc > 2)
            s.repetitions = std::max(1, std::atoi(argv[2]));
        if (argc > 3)
            s.engines = argv[3];
    }
    namespace fs = std::filesystem;
    const fs::path dir
        = fs::temp_directory_path() / ("tallyo-overview-bench-" + std::to_string(std::random_device()()));
    fs::create_directories(dir);
    std::printf("the owner's overview: %lld sale lines over %d days, %d goods, %d refunds, %d runs\n", s.lines,
        kHistoryDays, kGoods, kRefunds, Timing::runs(s.repetitions));
    if (s.engines != "postgresql")
        run("SQLite", (dir / "shop.db").string(), false, s);
    fs::remove_all(dir);
    if (s.engines == "sqlite")
        return 0;
    PgTestCluster cluster(true);
    if (!cluster.running()) {
        std::fprintf(stderr, "no PostgreSQL server: %s\n", cluster.error().c_str());
        return 1;
    }
    run("PostgreSQL", cluster.freshDatabase(), true, s);
    return 0;
}
