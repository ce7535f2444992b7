#pragma once

#include "LoginStore.h"
#include "ShopServer.h"
#include "ShopService.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// A real tallyo-server (service + HTTP) on 127.0.0.1 and a free port, its database in a
// fresh temporary folder (or, with TALLYO_TEST_DB=postgresql, a fresh database of the
// program's own PostgreSQL server), its clock pinned to a known local time that tests move on.
// Three accounts exist: the owner kBoss (all rights), the cashier kCashier (sell) and the
// clerk kClerk (purchase). Requests carry the session of the account they name, made
// once per account through the pairing page and pcIsLogin, as a till does.
class ShopServerTest : public ::testing::Test {
protected:
    static constexpr const char* kBoss = "13800000001";
    static constexpr const char* kCashier = "13800000002";
    static constexpr const char* kClerk = "13800000003"; // purchase only
    static std::string pinOf(const std::string& who);
    // The key the fixture's till sends with its pcIsLogin polls (X-Till-Key).
    static constexpr const char* kTillKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

    void SetUp() override;
    void TearDown() override;

    // Restarts the service on the same database file with changed options.
    void restart(const std::function<void(ShopOptions&)>& change = {});

    // Pairs a new token from the login page with phone and PIN and collects it by
    // pcIsLogin; the session secret of the reply ("" when the login failed).
    std::string login(const std::string& who, const std::string& pin);
    // The first half: a new token, polled by the fixture's till and paired on the login
    // page; "" when the page did not pair it.
    std::string pairCode(const std::string& who, const std::string& pin);
    // The second half: the till's poll of a paired token.
    nlohmann::json collect(const std::string& token);
    // The session of a fixture account, logging it in when it has none yet.
    std::string sessionOf(const std::string& who);
    static httplib::Headers bearer(const std::string& session);

    // GET path?query (query given as key/value pairs, percent-encoded here); the body
    // parsed as JSON (a test failure when it is not). It carries the session of the
    // account named by "phone" (the owner's when that is no fixture account); a session
    // ended by the clock is replaced by a new login, as the till's user would do.
    nlohmann::json get(const std::string& path, const std::vector<std::pair<std::string, std::string>>& query,
        int* httpStatus = nullptr);
    // The same with the given session ("" for none), never logging in again; a
    // pcIsLogin poll carries the fixture till's key.
    nlohmann::json getWith(const std::string& session, const std::string& path,
        const std::vector<std::pair<std::string, std::string>>& query, int* httpStatus = nullptr);
    static std::string target(const std::string& path, const std::vector<std::pair<std::string, std::string>>& query);
    httplib::Result raw(const std::string& target, const httplib::Headers& headers = {});
    // A raw GET as `who` with its session and more headers; logs in again once when the
    // session has ended.
    httplib::Result rawAs(const std::string& who, const std::string& target, const httplib::Headers& more = {});
    // The same with phone=<who>&shop_id=1 in front.
    nlohmann::json call(const std::string& path, const std::string& who,
        const std::vector<std::pair<std::string, std::string>>& more = {});

    // Adds goods through pcAddGoods as the owner; expects success.
    void addGoods(const std::string& code, const std::string& name, const std::string& price, int stock,
        const std::string& vipPrice = "");
    long long stockOf(const std::string& code);
    // Everything a refused request must leave as it was: goods with prices and stock,
    // members with points, orders and their lines, stock-ins, payments and called-off sales,
    // attendance, accounts.
    std::string snapshot();
    // Whether the tests run on PostgreSQL (the server's --db a postgresql:// URI).
    bool onPostgres() const;
    // One number from the database.
    long long scalar(const std::string& sql, const std::string& arg = {});
    // Runs the tallyo-server program on this test's database: its exit code and output.
    struct CommandOutcome {
        int exitCode = -1;
        std::string output;
    };
    CommandOutcome command(const std::string& args);

    void advance(long long ms) { m_now += ms; }
    static long long localMs(int year, int month, int day, int hour, int minute, int second = 0);

    std::filesystem::path m_dir;
    std::atomic<long long> m_now { 0 };
    ShopOptions m_options;
    ServerOptions m_http; // the HTTP side's limits, TLS and log
    std::unique_ptr<ShopService> m_service;
    std::unique_ptr<ShopServer> m_server;
    int m_port = 0;
    std::map<std::string, std::string> m_sessions; // account -> session secret
    std::mutex m_sessionMutex; // guards m_sessions for tests that send from several threads
    int m_logins = 0;
    // What the service wrote to its log.
    std::vector<std::string> logLines();
    std::mutex m_logMutex;
    std::vector<std::string> m_log;
    // Connections the server running now has let in and refused (for the limits) so far.
    std::atomic<int> m_admitted { 0 };
    std::atomic<int> m_refused { 0 };
};

std::string statusOf(const nlohmann::json& reply);

// The statements that take a shop of this schema back to the one before sales kept their
// lines' prices, payment and refunds (schema 6), for the tests of older shops; the version
// itself is left to the test. The same statements on either engine.
std::string withoutRefundsSql();
// The statements that take a shop of this schema back to the one before the tills' shifts
// (schema 7); the version itself is left to the test.
std::string withoutShiftsSql();

// Waits for what a test cannot be told of directly (another thread's or process's
// work): true as soon as `holds` is, false when it still is not after `limit`. The
// limit only ends the wait for what never comes; a busy machine makes the wait
// longer, never the test fail.
bool eventually(const std::function<bool()>& holds, std::chrono::milliseconds limit = std::chrono::seconds(60));

// The tallyo-server program started in the background with the given arguments (its
// output to `outFile`), stopped (SIGTERM, then waited for) when the object goes.
// port() is the port it reported, 0 when it did not report one within a minute.
class ServerProgram {
public:
    ServerProgram(const std::string& args, const std::string& outFile);
    ~ServerProgram();
    ServerProgram(const ServerProgram&) = delete;
    ServerProgram& operator=(const ServerProgram&) = delete;
    int port() const { return m_port; }
    // Sends the signal (SIGKILL: a crash) and waits for the program's end.
    void end(int signal);

private:
    int m_pid = 0;
    int m_port = 0;
};
