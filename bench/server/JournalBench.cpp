// The journal of sales on the shop server's two engines: a shop of 1,000,000 sales (two
// lines each) over a year, 5,000 of them on one day with a refund for every fiftieth. Over
// loopback with the till's session: opening that day's journal (pcSaleJournal, the first
// page and the count) and finding a sale by its number (pcSaleFind), each timed per request.
//
//   bench_server_journal [sales=1000000] [of them on the day=5000] [requests=30]
//   bench_server_journal --tiny    (or TALLYO_BENCH_TINY=1): a small shop, to see it runs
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
#include <random>
#include <string>

namespace {
constexpr const char* kOwner = "13800000001";
// One day in milliseconds: 86,400,000.
constexpr long long kDayMs = 24LL * 3600 * 1000;

struct Settings {
    long long sales = 1000000;
    long long onDay = 5000;
    int requests = 30;
};

// Local midnight of the measured day, in milliseconds. tm_mon counts from 0, and tm_isdst = -1
// lets mktime decide whether daylight saving applies. The date in the pcSaleJournal request is
// this same day.
long long dayStart()
{
    std::tm tm {};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 4;
    tm.tm_mday = 20;
    tm.tm_isdst = -1;
    return static_cast<long long>(std::mktime(&tm)) * 1000;
}

// The shop's sales written straight into the database: the older ones spread over the
// year before the day, the day's over its hours, a refund of one piece for every fiftieth.
void fill(Db& db, bool postgres, const Settings& s)
{
    const long long day = dayStart();
    // With the defaults, 995,000 sales fall before the day and 5,000 fall on it.
    const long long older = s.sales - s.onDay;
    // Both branches yield the numbers 1..sales as rows: generate_series on PostgreSQL, and a
    // recursive CTE on SQLite.
    const std::string numbers = postgres
        ? "SELECT i FROM generate_series(CAST(1 AS BIGINT), " + std::to_string(s.sales) + ") AS g(i)"
        : "WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < " + std::to_string(s.sales)
            + ") SELECT i FROM g";
    // Sale i: older ones i*step ms apart before the day, then the day's 10 s apart from 7:00.
    const std::string at = "CASE WHEN i <= " + std::to_string(older) + " THEN " + std::to_string(day - 365 * kDayMs)
        + " + i * " + std::to_string(std::max(1LL, 365 * kDayMs / std::max(1LL, older))) + " ELSE "
        + std::to_string(day + 7 * 3600 * 1000) + " + (i - " + std::to_string(older) + ") * 10000 END";
    DbTransaction tx(db);
    // Ids are given explicitly, so sale i has id i. Every third sale has a member, for example i =
    // 3 gives '13910000003'. Every fourth sale takes the other payment. The total of 75000 is the
    // sum of the two lines below.
    db.exec("INSERT INTO orders(id, account, member, total, points, description, at_ms, payment, sale_id) "
            "SELECT i, '"
        + std::string(kOwner) + "', CASE WHEN i % 3 = 0 THEN '139' || CAST(10000000 + i % 5000 AS TEXT) END, "
        + "75000, 0, '6900000000001x2*6900000000002x1', " + at
        + ", CASE WHEN i % 4 = 0 THEN '微信' ELSE '现金' END, 'sale-' || CAST(i AS TEXT) FROM (" + numbers + ") n");
    db.exec("INSERT INTO order_lines(order_id, bar_code, name, quantity, line, price, vip_price, amount) "
            "SELECT i, '6900000000001', 'goods 1', 2, 1, 25000, NULL, 50000 FROM ("
        + numbers + ") n");
    db.exec("INSERT INTO order_lines(order_id, bar_code, name, quantity, line, price, vip_price, amount) "
            "SELECT i, '6900000000002', 'goods 2', 1, 2, 25000, NULL, 25000 FROM ("
        + numbers + ") n");
    db.exec("INSERT INTO refunds(order_id, account, amount, payment, points_back, points_kept, at_ms) "
            "SELECT i, '"
        + std::string(kOwner) + "', 25000, '现金', 0, 0, " + std::to_string(day + 20 * 3600 * 1000) + " + i FROM ("
        + numbers + ") n WHERE i > " + std::to_string(older) + " AND i % 50 = 0");
    db.exec("INSERT INTO refund_lines(refund_id, order_id, line, bar_code, name, quantity, amount) "
            "SELECT id, order_id, 2, '6900000000002', 'goods 2', 1, 25000 FROM refunds");
    if (postgres) {
        // Because the ids were inserted explicitly, the serial sequence is moved past them so that
        // a later insert does not reuse one.
        db.exec("SELECT setval(pg_get_serial_sequence('orders', 'id'), " + std::to_string(s.sales) + ")");
        db.exec("ANALYZE");
    }
    tx.commit();
    // SQLite takes its statistics after the commit, while PostgreSQL takes them inside the
    // transaction.
    if (!postgres)
        db.exec("ANALYZE");
}

void run(const char* name, const std::string& where, bool postgres, const Settings& s)
{
    ShopOptions options;
    options.databasePath = where;
    const long long day = dayStart();
    // The shop's clock is fixed at 21:00 of the day, after every sale and refund written for it.
    options.nowMs = [day] { return day + 21 * 3600 * 1000; };
    ShopService service(options);
    std::string bearer;
    // The timed fill includes creating the account and the session as well as writing the sales.
    const auto filling = Timing::once([&] {
        auto db = service.storage().db();
        accounts::add(*db, { kOwner, 1, 1, 1 }, "1234", 0);
        bearer = "Bearer " + sessions::create(*db, kOwner, service.now());
        fill(*db, postgres, s);
    });
    // Timing::once is in milliseconds, so dividing by 1000 prints seconds.
    std::printf("%s: %lld sales written in %.1f s\n", name, s.sales, filling / 1000);
    ShopServer server(service, ServerOptions {});
    const int port = server.start("127.0.0.1", 0);
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60, 0);
    const httplib::Headers headers { { "Authorization", bearer } };
    long long count = -1;
    auto journal = Timing::each(Timing::runs(s.requests), [&](int) {
        auto res = client.Get(
            (std::string("/pcSaleJournal?phone=") + kOwner + "&shop_id=1&date=2026-05-20&page=0").c_str(), headers);
        if (!res || res->status != 200 || res->body.find("\"rows\"") == std::string::npos) {
            std::fprintf(stderr, "pcSaleJournal failed\n");
            std::exit(1);
        }
        const auto at = res->body.find("\"count\":");
        // The count is parsed from the digits that follow "count":, which is 8 characters long.
        count = std::atoll(res->body.c_str() + at + 8);
    });
    // A fixed seed draws the same sale numbers on every run and on both engines. Each number lies
    // in 1..sales and must come back in the reply's "number".
    std::mt19937 random(7);
    auto find = Timing::each(Timing::runs(s.requests), [&](int) {
        const long long number = 1 + static_cast<long long>(random() % s.sales);
        auto res = client.Get(
            (std::string("/pcSaleFind?phone=") + kOwner + "&shop_id=1&text=" + std::to_string(number)).c_str(),
            headers);
        if (!res || res->status != 200
            || res->body.find("\"number\":\"" + std::to_string(number) + "\"") == std::string::npos) {
            std::fprintf(stderr, "pcSaleFind of %lld failed\n", number);
            std::exit(1);
        }
    });
    // With the defaults and a journal of sales and refunds, this is expected to be 5,100.
    std::printf("%s: the day's journal has %lld rows (sales and refunds)\n", name, count);
    Timing::print((std::string(name) + " pcSaleJournal, the day's first page").c_str(), journal);
    Timing::print((std::string(name) + " pcSaleFind by number").c_str(), find);
    server.stop();
}
}

int main(int argc, char** argv)
{
    Timing::init(argc, argv);
    Settings s;
    if (Timing::tiny()) {
        // The tiny shop has 2,000 sales, 100 of them on the day, and one request of each kind.
        s = { 2000, 100, 1 };
    } else {
        if (argc > 1)
            s.sales = std::max(1LL, std::atoll(argv[1]));
        if (argc > 2)
            s.onDay = std::min(s.sales, std::max(1LL, std::atoll(argv[2])));
        if (argc > 3)
            s.requests = std::max(1, std::atoi(argv[3]));
    }
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("tallyo-journal-bench-" + std::to_string(std::random_device()()));
    fs::create_directories(dir);
    std::printf("the journal of a day: %lld sales, %lld on the day, %d requests each\n", s.sales, s.onDay, s.requests);
    run("SQLite", (dir / "shop.db").string(), false, s);
    // The SQLite run happens first. PostgreSQL is measured only if its test cluster is running,
    // and the temporary directory is removed on either path.
    PgTestCluster cluster(true);
    if (!cluster.running()) {
        std::fprintf(stderr, "no PostgreSQL server: %s\n", cluster.error().c_str());
        fs::remove_all(dir);
        return 1;
    }
    // The fresh database is passed as the service's database path, in the place the SQLite file
    // took.
    run("PostgreSQL", cluster.freshDatabase(), true, s);
    fs::remove_all(dir);
    return 0;
}
