// The shop server on its two engines under loopback load: SQLite (a file), one instance
// on PostgreSQL, and two instances on the same PostgreSQL database with the clients'
// requests taking turns between them (as behind a load balancer). pcBarSearch and
// pcPayOutStock (each sale with its own Idempotency-Key, every tenth sent again to the
// other instance as a till's retry) side by side, each after a pass that is not measured
// (connections opened, statements prepared), each client a till of its own whose sales
// go into its shift: throughput, p50, p99 and maximum, and on
// PostgreSQL the round trips to the database per request. The searches are measured in
// rounds, the engines taking turns, and each engine's median pass is given, with PostgreSQL
// x1's share of SQLite's round by round. Afterwards each run of sales is checked: as many
// recorded as were acknowledged, none twice, and the stock gone down by exactly the
// pieces sold.
//
// PostgreSQL is a server of the benchmark's own (initdb into a temporary folder), with
// fsync on, so that its commits are as durable as SQLite's synchronous=FULL.
//
//   bench_server_engines [clients=4] [requests per client=400] [time limit s=20] [rounds=5]
//   bench_server_engines --tiny    (or TALLYO_BENCH_TINY=1): a few requests, to see it runs
#include "../support/Timing.h"
#include "PgTestCluster.h"
#include "ShopServer.h"
#include "ShopService.h"
#include "LoginStore.h"
#include "ShopStorage.h"
#include "Postgres.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
constexpr const char* kOwner = "13800000001";

using Timing::percentile;

struct Figures {
    double perSecond = 0;
    double p50 = 0, p99 = 0, max = 0; // ms
    int failures = 0;
    int acknowledged = 0; // requests answered "200"
    double roundTrips = 0; // to PostgreSQL per request, retries included
};

struct Settings {
    int clients = 4;
    int perClient = 400;
    double limitSeconds = 20;
    int goods = 1000;
    // Measured passes of searches per engine, the engines taking turns: a machine whose
    // speed drifts (other work, a virtual machine's host) weighs on all of them alike.
    int rounds = 5;
};

// Requests from `clients` threads, each with a keep-alive connection to every instance;
// request i of client c goes to instance (c + i) % ports. retryOf: when it gives a
// request, that one is sent as well, to the next instance, and must get the same answer.
// tills: each client is a till of its own and says so (X-Till-Id), so that its sales are
// recorded in its shift.
Figures load(const std::vector<int>& ports, const Settings& s, const std::string& bearer,
    const std::function<std::string(int c, int i)>& target, const std::function<std::string(int c, int i)>& key = {},
    int* mismatches = nullptr, bool tills = false)
{
    std::vector<std::vector<double>> lat(static_cast<size_t>(s.clients));
    std::atomic<int> failures { 0 }, acknowledged { 0 }, differing { 0 };
    const auto roundTripsBefore = PgConnection::roundTrips();
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration<double>(s.limitSeconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < s.clients; ++c)
        threads.emplace_back([&, c] {
            std::vector<std::unique_ptr<httplib::Client>> to;
            for (int port : ports) {
                to.push_back(std::make_unique<httplib::Client>("127.0.0.1", port));
                to.back()->set_keep_alive(true);
                to.back()->set_tcp_nodelay(true);
                to.back()->set_read_timeout(30, 0);
            }
            for (int i = 0; i < s.perClient && Clock::now() < deadline; ++i) {
                httplib::Headers h { { "Authorization", bearer } };
                if (tills)
                    h.emplace("X-Till-Id", "bench-till-" + std::to_string(c));
                const std::string k = key ? key(c, i) : std::string();
                if (!k.empty())
                    h.emplace("Idempotency-Key", k);
                const std::string t = target(c, i);
                const size_t at = static_cast<size_t>(c + i) % to.size();
                const auto t0 = Clock::now();
                auto res = to[at]->Get(t.c_str(), h);
                lat[static_cast<size_t>(c)].push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                const bool ok = res && res->status == 200 && res->body.find("\"status\":\"200\"") != std::string::npos;
                ok ? ++acknowledged : ++failures;
                if (ok && !k.empty() && i % 10 == 0) {
                    auto again = to[(at + 1) % to.size()]->Get(t.c_str(), h);
                    if (!again || again->body != res->body)
                        ++differing;
                }
            }
        });
    for (auto& t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto& v : lat)
        all.insert(all.end(), v.begin(), v.end());
    if (mismatches)
        *mismatches = differing;
    const auto requests = static_cast<double>(all.size()) + (key ? (all.size() + 9) / 10 : 0);
    return { static_cast<double>(all.size()) / seconds, percentile(all, 50), percentile(all, 99), percentile(all, 100),
        failures, acknowledged, static_cast<double>(PgConnection::roundTrips() - roundTripsBefore) / requests };
}

std::string code(int i)
{
    return "69" + std::to_string(10000000000LL + i);
}

long long scalar(ShopService& service, const char* sql)
{
    auto db = service.storage().db();
    auto q = db->prepare(sql);
    q.step();
    return q.integer(0);
}

struct Row {
    std::string name;
    Figures search, sale; // search: the measured pass with the median throughput
    std::vector<double> searchRounds; // req/s of each round's pass
    long long recorded = 0, piecesGone = 0;
    long long outsideShifts = 0; // sales recorded in no till's shift
    int retriesDiffering = 0;
    bool consistent = false;
};

// `instances` servers on the database `where`, filled with goods and warmed: a server that
// has run a while has its database connections open (on PostgreSQL each is a process of
// the database server) and its statements prepared.
class Engine {
public:
    Engine(const std::string& name, const std::string& where, int instances, const Settings& s)
        : m_s(s)
    {
        m_row.name = name;
        ShopOptions options;
        options.databasePath = where;
        ServerOptions http;
        http.maxConnectionsPerAddress = 4 * s.clients + 8;
        http.maxConnections = 4 * s.clients + 16;
        for (int n = 0; n < instances; ++n) {
            m_services.push_back(std::make_unique<ShopService>(options));
            m_servers.push_back(std::make_unique<ShopServer>(*m_services.back(), http));
            m_ports.push_back(m_servers.back()->start("127.0.0.1", 0));
        }
        {
            auto db = m_services[0]->storage().db();
            accounts::add(*db, { kOwner, 1, 1, 1 }, "1234", 0);
            m_bearer = "Bearer " + sessions::create(*db, kOwner, m_services[0]->now());
        }
        httplib::Client c("127.0.0.1", m_ports[0]);
        for (int i = 0; i < s.goods; ++i) {
            const std::string t = std::string("/pcAddGoods?phone=") + kOwner + "&shop_id=1&name=goods"
                + std::to_string(i) + "&TypeId=11&in_price=1&price=2.5&unit=x&stock=1000000&bar_code=" + code(i);
            c.Get(t.c_str(), httplib::Headers { { "Authorization", m_bearer } });
        }
        Settings warm = s;
        warm.perClient = std::max(1, s.perClient / 8);
        load(m_ports, warm, m_bearer, search());
        warm.perClient = std::max(1, sales().perClient / 8);
        load(
            m_ports, warm, m_bearer, sale(),
            [](int c, int i) { return "warm-" + std::to_string(c) + "-" + std::to_string(i); }, nullptr, true);
    }
    ~Engine()
    {
        for (auto& server : m_servers)
            server->stop();
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // One measured pass of searches.
    void searchRound()
    {
        m_searches.push_back(load(m_ports, m_s, m_bearer, search()));
        m_row.searchRounds.push_back(m_searches.back().perSecond);
    }

    // The measured sales, checked afterwards; the row of figures.
    Row sell()
    {
        auto sorted = m_searches;
        std::sort(sorted.begin(), sorted.end(), [](const Figures& a, const Figures& b) { return a.perSecond < b.perSecond; });
        if (!sorted.empty())
            m_row.search = sorted[sorted.size() / 2];
        ShopService& first = *m_services[0];
        const long long stockBefore = scalar(first, "SELECT SUM(stock) FROM goods");
        const long long ordersBefore = scalar(first, "SELECT COUNT(*) FROM orders");
        m_row.sale = load(
            m_ports, sales(), m_bearer, sale(),
            [](int c, int i) { return "bench-" + std::to_string(c) + "-" + std::to_string(i); },
            &m_row.retriesDiffering, true);
        m_row.recorded = scalar(first, "SELECT COUNT(*) FROM orders") - ordersBefore;
        m_row.piecesGone = stockBefore - scalar(first, "SELECT SUM(stock) FROM goods");
        m_row.outsideShifts = scalar(first, "SELECT COUNT(*) FROM orders WHERE shift_id IS NULL");
        m_row.consistent = m_row.recorded == m_row.sale.acknowledged
            && m_row.piecesGone == 3LL * m_row.sale.acknowledged && m_row.retriesDiffering == 0
            && m_row.outsideShifts == 0;
        return m_row;
    }

private:
    std::function<std::string(int, int)> search() const
    {
        const int goods = m_s.goods;
        return [goods](int c, int i) {
            return std::string("/pcBarSearch?phone=") + kOwner + "&shop_id=1&bar_code=" + code((c * 7919 + i) % goods);
        };
    }
    // Each sale: 2 of one goods and 1 of another, 7.5 in all.
    std::function<std::string(int, int)> sale() const
    {
        const int goods = m_s.goods;
        return [goods](int c, int i) {
            return std::string("/pcPayOutStock?phone=") + kOwner + "&shop_id=1&orderdesc="
                + code((c * 31 + i) % goods) + "x2*" + code((c * 17 + i * 3) % goods) + "x1&allprice=7.5&viphone=";
        };
    }
    Settings sales() const
    {
        Settings out = m_s;
        out.perClient = std::max(1, m_s.perClient / 4);
        return out;
    }

    Settings m_s;
    Row m_row;
    std::vector<std::unique_ptr<ShopService>> m_services;
    std::vector<std::unique_ptr<ShopServer>> m_servers;
    std::vector<int> m_ports;
    std::string m_bearer;
    std::vector<Figures> m_searches;
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
}

int main(int argc, char** argv)
{
    Settings s;
    Timing::init(argc, argv);
    if (Timing::tiny()) {
        s = { 2, 20, 10, 20, 2 };
    } else {
        if (argc > 1)
            s.clients = std::max(1, std::atoi(argv[1]));
        if (argc > 2)
            s.perClient = std::max(1, std::atoi(argv[2]));
        if (argc > 3)
            s.limitSeconds = std::max(1.0, std::atof(argv[3]));
        if (argc > 4)
            s.rounds = std::max(1, std::atoi(argv[4]));
    }
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("tallyo-engines-bench-" + std::to_string(std::random_device()()));
    fs::create_directories(dir);

    PgTestCluster cluster(true);
    if (!cluster.running()) {
        std::fprintf(stderr, "no PostgreSQL server: %s\n", cluster.error().c_str());
        return 1;
    }
    std::printf("tallyo-server on SQLite and PostgreSQL: %d clients x %d searches (%d rounds, the engines taking "
                "turns) and %d sales (limit %.0f s a pass), %d goods, %u hardware threads\n",
        s.clients, s.perClient, s.rounds, std::max(1, s.perClient / 4), s.limitSeconds, s.goods,
        std::thread::hardware_concurrency());
    std::vector<Row> rows;
    {
        std::vector<std::unique_ptr<Engine>> engines;
        engines.push_back(std::make_unique<Engine>("SQLite", (dir / "shop.db").string(), 1, s));
        engines.push_back(std::make_unique<Engine>("PostgreSQL x1", cluster.freshDatabase(), 1, s));
        engines.push_back(std::make_unique<Engine>("PostgreSQL x2", cluster.freshDatabase(), 2, s));
        // Each round starts with another engine, so that none is always first after a pause.
        for (int round = 0; round < s.rounds; ++round)
            for (size_t k = 0; k < engines.size(); ++k)
                engines[(static_cast<size_t>(round) + k) % engines.size()]->searchRound();
        for (auto& engine : engines)
            rows.push_back(engine->sell());
    }

    // One line per engine and endpoint: what a comparison on another machine needs.
    std::printf("%-14s %-14s | %9s %9s %9s %9s %7s %11s\n", "engine", "endpoint", "req/s", "p50 ms", "p99 ms", "max ms",
        "failed", "round trips");
    bool allConsistent = true;
    for (const Row& r : rows) {
        const bool pg = r.name != "SQLite";
        for (const auto& [endpoint, f] : { std::pair<const char*, const Figures&> { "pcBarSearch", r.search },
                 std::pair<const char*, const Figures&> { "pcPayOutStock", r.sale } }) {
            char trips[16] = "-";
            if (pg)
                std::snprintf(trips, sizeof trips, "%.2f", f.roundTrips);
            std::printf("%-14s %-14s | %9.0f %9.3f %9.3f %9.3f %7d %11s\n", r.name.c_str(), endpoint, f.perSecond,
                f.p50, f.p99, f.max, f.failures, trips);
        }
        allConsistent = allConsistent && r.consistent;
    }
    // The searches: the rows above give each engine's median pass; the share of SQLite's
    // is taken round by round (the two passes of a round ran one after the other).
    std::vector<double> shares;
    for (size_t r = 0; r < rows[0].searchRounds.size() && r < rows[1].searchRounds.size(); ++r)
        if (rows[0].searchRounds[r] > 0)
            shares.push_back(rows[1].searchRounds[r] / rows[0].searchRounds[r]);
    std::printf("pcBarSearch req/s by round:");
    for (const Row& r : rows) {
        std::printf("  %s", r.name.c_str());
        for (double v : r.searchRounds)
            std::printf(" %.0f", v);
    }
    std::printf("\nPostgreSQL x1 / SQLite, pcBarSearch req/s: %.2f (median of the rounds; each round:", median(shares));
    for (double v : shares)
        std::printf(" %.2f", v);
    std::printf(")\n");
    std::printf("after the sales: acknowledged / recorded / pieces gone (3 per sale) / retries answered otherwise / "
                "in no shift\n");
    for (const Row& r : rows)
        std::printf("%-14s %d / %lld / %lld / %d / %lld  %s\n", r.name.c_str(), r.sale.acknowledged, r.recorded,
            r.piecesGone, r.retriesDiffering, r.outsideShifts, r.consistent ? "consistent" : "LOST OR DOUBLED");
    fs::remove_all(dir);
    return allConsistent ? 0 : 1;
}
