// Loopback load on a real tallyo-server (service + HTTP in this process, its database
// in a temporary file): several client threads, each with its own keep-alive
// connection, send a bounded number of requests (and stop early at a time limit).
// Prints requests per second and latency percentiles per endpoint, then pcPayOutStock
// (plain and with an Idempotency-Key) on a fresh database committing with
// synchronous=FULL, as the server does, next to NORMAL: what durable commits cost, with
// how many transactions each commit of the SQLite writer's group took along.
// Last, pcBarSearch over HTTPS beside plain HTTP (same server, a self-signed certificate),
// with keep-alive connections and with a new connection (and TLS handshake) per request.
//
//   bench_server_load [clients=4] [requests per client=2000] [time limit s=20]
//   bench_server_load --tiny   (one client, a few requests, 20 goods)
#include "../support/Timing.h"
#include "SelfSignedCertificate.h"
#include "ShopServer.h"
#include "ShopService.h"
#include "LoginStore.h"
#include "ShopStorage.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

struct Result {
    std::vector<double> latenciesMs;
    int failures = 0;
    double seconds = 0;
};

using Timing::percentile;

// Goods on each server; the requests ask for codes among them.
int g_goods = 1000;

// "Bearer <secret>" of the owner's session on the server of withServer.
std::string g_bearer;

// How the clients reach the server: plain HTTP by default.
struct Endpoint {
    std::string scheme = "http";
    std::string caFile; // HTTPS: the certificate to trust
    bool keepAlive = true;
};

Result load(int port, int clients, int perClient, double limitSeconds,
    const std::function<std::string(int client, int i)>& target,
    const std::function<httplib::Headers(int client, int i)>& headers = {}, const Endpoint& endpoint = {})
{
    std::vector<std::vector<double>> lat(static_cast<size_t>(clients));
    std::atomic<int> failures { 0 };
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration<double>(limitSeconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            httplib::Client client(endpoint.scheme + "://127.0.0.1:" + std::to_string(port));
            if (!endpoint.caFile.empty())
                client.set_ca_cert_path(endpoint.caFile.c_str());
            client.set_keep_alive(endpoint.keepAlive);
            client.set_tcp_nodelay(true);
            for (int i = 0; i < perClient && Clock::now() < deadline; ++i) {
                const std::string t = target(c, i);
                httplib::Headers h = headers ? headers(c, i) : httplib::Headers {};
                h.emplace("Authorization", g_bearer);
                const auto t0 = Clock::now();
                auto res = client.Get(t.c_str(), h);
                const auto t1 = Clock::now();
                if (!res || res->status != 200 || res->body.find("\"status\":\"200\"") == std::string::npos)
                    ++failures;
                lat[static_cast<size_t>(c)].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            }
        });
    }
    for (auto& t : threads)
        t.join();
    Result r;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& v : lat)
        r.latenciesMs.insert(r.latenciesMs.end(), v.begin(), v.end());
    r.failures = failures;
    return r;
}

struct Summary {
    double perSecond = 0;
    double p99 = 0;
};

Summary print(const char* name, Result r)
{
    const size_t n = r.latenciesMs.size();
    const Summary summary { n / r.seconds, percentile(r.latenciesMs, 99) };
    std::printf("%-14s %7zu requests in %6.2f s  %9.0f req/s  p50 %6.3f ms  p90 %6.3f ms  p99 %6.3f ms  max %7.3f ms"
                "  failures %d\n",
        name, n, r.seconds, n / r.seconds, percentile(r.latenciesMs, 50), percentile(r.latenciesMs, 90),
        percentile(r.latenciesMs, 99), percentile(r.latenciesMs, 100), r.failures);
    return summary;
}

std::string saleTarget(int c, int i)
{
    const std::string a = "69" + std::to_string(10000000000 + (c * 31 + i) % g_goods);
    const std::string b = "69" + std::to_string(10000000000 + (c * 17 + i * 3) % g_goods);
    return "/pcPayOutStock?phone=13800000001&shop_id=1&orderdesc=" + a + "x2*" + b + "x1&allprice=7.5&viphone=";
}

// A server with 1000 goods of plenty of stock on a fresh database in dir; body gets its port.
bool withServer(const std::filesystem::path& dir, SqliteSync sync, const std::function<void(int port)>& body,
    const ServerOptions& http = {})
{
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ShopOptions options;
    options.databasePath = (dir / "shop.db").string();
    options.sync = sync;
    ShopService service(options);
    {
        auto db = service.storage().db();
        accounts::add(*db, { "13800000001", 1, 1, 1 }, "1234", 0);
        g_bearer = "Bearer " + sessions::create(*db, "13800000001", service.now());
    }
    ShopServer server(service, http);
    const int port = server.start("127.0.0.1", 0);
    if (port <= 0) {
        std::fprintf(stderr, "cannot listen\n");
        return false;
    }
    {
        httplib::Client c((server.tls() ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port));
        c.enable_server_certificate_verification(false);
        for (int i = 0; i < g_goods; ++i) {
            const std::string t = "/pcAddGoods?phone=13800000001&shop_id=1&name=goods" + std::to_string(i)
                + "&TypeId=11&in_price=1&price=2.5&unit=x&stock=1000000&bar_code=69" + std::to_string(10000000000 + i);
            c.Get(t.c_str(), httplib::Headers { { "Authorization", g_bearer } });
        }
    }
    body(port);
    if (SqliteWriter* writer = service.storage().sqliteWriter()) {
        const SqliteWriter::Counts c = writer->counts();
        std::printf("  (the SQLite writer: %llu transactions in %llu group commits, %.1f each)\n",
            static_cast<unsigned long long>(c.transactions), static_cast<unsigned long long>(c.groups),
            c.groups ? static_cast<double>(c.transactions) / static_cast<double>(c.groups) : 0.0);
    }
    server.stop();
    return true;
}
}

int main(int argc, char** argv)
{
    Timing::init(argc, argv);
    g_goods = Timing::size(1000, 20);
    const int clients = Timing::size(argc > 1 ? std::max(1, std::atoi(argv[1])) : 4, 1);
    const int perClient = Timing::size(argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000, 8);
    const double limit = argc > 3 ? std::max(1.0, std::atof(argv[3])) : 20.0;

    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("tallyo-server-bench-" + std::to_string(std::random_device()()));
    fs::create_directories(dir);
    const bool served = withServer(dir / "full", SqliteSync::Full, [&](int port) {
        std::printf("tallyo-server loopback load: %d clients x %d requests (limit %.0f s), %u hardware threads\n",
            clients, perClient, limit, std::thread::hardware_concurrency());
        print("pcBarSearch", load(port, clients, perClient, limit, [](int c, int i) {
            return "/pcBarSearch?phone=13800000001&shop_id=1&bar_code=69"
                + std::to_string(10000000000 + (c * 7919 + i) % g_goods);
        }));
        print("pcPayOutStock", load(port, clients, std::max(1, perClient / 4), limit, saleTarget));
    });
    if (!served)
        return 1;

    // Each mode on a fresh database of its own, so neither runs on the other's larger file.
    std::printf("pcPayOutStock by commit mode (fresh database each; +key: with an Idempotency-Key):\n");
    Summary plain[2], keyed[2];
    const SqliteSync modes[2] = { SqliteSync::Full, SqliteSync::Normal };
    const char* names[2] = { "FULL", "NORMAL" };
    for (int m = 0; m < 2; ++m) {
        withServer(dir / names[m], modes[m], [&](int port) {
            plain[m] = print(names[m], load(port, clients, std::max(1, perClient / 4), limit, saleTarget));
            keyed[m] = print((std::string(names[m]) + "+key").c_str(),
                load(port, clients, std::max(1, perClient / 4), limit, saleTarget, [m](int c, int i) {
                    return httplib::Headers { { "Idempotency-Key",
                        "bench-" + std::to_string(m) + "-" + std::to_string(c) + "-" + std::to_string(i) } };
                }));
        });
    }
    std::printf("FULL/NORMAL: throughput %.2f (+key %.2f), p99 %.2f (+key %.2f)\n",
        plain[0].perSecond / plain[1].perSecond, keyed[0].perSecond / keyed[1].perSecond, plain[0].p99 / plain[1].p99,
        keyed[0].p99 / keyed[1].p99);

    // The same pcBarSearch over HTTPS and plain HTTP, on servers that differ only in TLS.
    const std::string cert = (dir / "cert.pem").string();
    const std::string key = (dir / "key.pem").string();
    selfsigned::make(cert, key, { "127.0.0.1" }, 1);
    auto search = [](int c, int i) {
        return "/pcBarSearch?phone=13800000001&shop_id=1&bar_code=69"
            + std::to_string(10000000000 + (c * 7919 + i) % g_goods);
    };
    std::printf("pcBarSearch over plain HTTP and HTTPS (keep-alive; new: a connection per request):\n");
    Summary http[2], https[2];
    for (int tls = 0; tls < 2; ++tls) {
        ServerOptions options;
        if (tls) {
            options.tlsCertFile = cert;
            options.tlsKeyFile = key;
        }
        withServer(
            dir / (tls ? "https" : "http"), SqliteSync::Full,
            [&](int port) {
                Endpoint kept { tls ? "https" : "http", tls ? cert : "", true };
                Endpoint fresh = kept;
                fresh.keepAlive = false;
                Summary* out = tls ? https : http;
                out[0] = print(tls ? "HTTPS" : "HTTP", load(port, clients, perClient, limit, search, {}, kept));
                out[1] = print(tls ? "HTTPS new" : "HTTP new",
                    load(port, clients, std::max(1, perClient / 4), limit, search, {}, fresh));
            },
            options);
    }
    std::printf("HTTPS/HTTP: throughput %.2f (new connections %.2f), p99 %.2f (new connections %.2f)\n",
        https[0].perSecond / http[0].perSecond, https[1].perSecond / http[1].perSecond, https[0].p99 / http[0].p99,
        https[1].p99 / http[1].p99);
    fs::remove_all(dir);
    return 0;
}
