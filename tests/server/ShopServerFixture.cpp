/*
 * Gives each server test its own world: a temporary directory, a database (a fresh Postgres
 * database when PgTestCluster is chosen, otherwise an SQLite file there), a ShopService with an
 * injected clock and log, and a ShopServer on a loopback port picked by the system. Requests run
 * get or call → rawAs → raw, each through a new httplib client, while sessions are cached per
 * account in m_sessions behind m_sessionMutex and are not cleared by restart. A login pairs a
 * fresh token through pcIsLogin and pcLogin, then collects the session. Other helpers run the
 * server binary as a child process, read the database directly, or build SQL that strips tables
 * and columns from the schema.
 */
#include "ShopServerFixture.h"

#include "PgTestCluster.h"

#include <cstdio>
#include <ctime>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <random>
#include <thread>

namespace fs = std::filesystem;

// Polls every 5 ms until the condition holds or the limit passes. The condition is tested before
// the deadline, so it runs at least once even with a zero limit.
bool eventually(const std::function<bool()>& holds, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (holds())
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string statusOf(const nlohmann::json& reply)
{
    // A missing status becomes a readable marker, so a comparison with "200" fails and shows why.
    if (!reply.is_object() || !reply.contains("status"))
        return "<no status>";
    const auto& s = reply["status"];
    // A numeric status is dumped, so 200 and "200" both read as "200".
    return s.is_string() ? s.get<std::string>() : s.dump();
}

long long ShopServerTest::localMs(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // -1 lets mktime decide whether daylight saving applies, so the result is plain local
    // wall-clock time.
    tm.tm_isdst = -1;
    // mktime gives whole seconds, so the result is in milliseconds with a zero millisecond part.
    return static_cast<long long>(std::mktime(&tm)) * 1000;
}

void ShopServerTest::SetUp()
{
    std::random_device rd;
    // A random suffix keeps test processes that run at once from sharing a directory.
    m_dir = fs::temp_directory_path() / ("tallyo-server-test-" + std::to_string(rd()));
    fs::create_directories(m_dir);
    m_now = localMs(2026, 5, 20, 10, 0);
    if (PgTestCluster::chosen()) {
        PgTestCluster& cluster = PgTestCluster::shared();
        ASSERT_TRUE(cluster.running()) << cluster.error();
        m_options.databasePath = cluster.freshDatabase();
    } else {
        m_options.databasePath = (m_dir / "shop.db").string();
    }
    m_options.paymentDelayMs = 3000;
    // The server reads the test's clock, so a test moves time by storing into m_now.
    m_options.nowMs = [this] { return m_now.load(); };
    m_options.log = [this](const std::string& line) {
        // Server threads may log at the same time; logLines copies under the same lock.
        std::lock_guard<std::mutex> lock(m_logMutex);
        m_log.push_back(line);
    };
    // restart must come first, because accounts are written through the service it creates. The
    // PINs used here match pinOf.
    restart();
    auto db = m_service->storage().db();
    accounts::add(*db, { kBoss, 1, 1, 1 }, "1234", m_now);
    accounts::add(*db, { kCashier, 0, 1, 0 }, "5678", m_now);
    accounts::add(*db, { kClerk, 0, 0, 1 }, "9012", m_now);
}

void ShopServerTest::TearDown()
{
    // The server is destroyed before the service it holds a reference to.
    m_server.reset();
    m_service.reset();
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of TearDown.
    fs::remove_all(m_dir, ec);
}

void ShopServerTest::restart(const std::function<void(ShopOptions&)>& change)
{
    m_server.reset();
    m_service.reset();
    // The change is made to m_options itself, so every later restart keeps it.
    if (change)
        change(m_options);
    m_service = std::make_unique<ShopService>(m_options);
    m_admitted = 0;
    m_refused = 0;
    ServerOptions http = m_http;
    // Counts admitted and refused connections, then forwards to any callback the test put in
    // m_http. The wrapper goes only into the local copy, so m_http keeps the test's own callback.
    http.connectionSeen = [this, seen = m_http.connectionSeen](const std::string& address, bool admitted) {
        ++(admitted ? m_admitted : m_refused);
        if (seen)
            seen(address, admitted);
    };
    m_server = std::make_unique<ShopServer>(*m_service, http);
    // Port 0 lets the system choose; start returns the port actually bound.
    m_port = m_server->start("127.0.0.1", 0);
    ASSERT_GT(m_port, 0);
}

std::vector<std::string> ShopServerTest::logLines()
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    return m_log;
}

std::string ShopServerTest::pinOf(const std::string& who)
{
    if (who == kBoss)
        return "1234";
    if (who == kCashier)
        return "5678";
    if (who == kClerk)
        return "9012";
    // Empty for any other account; get relies on this to tell fixture accounts from other phone
    // numbers.
    return {};
}

std::string ShopServerTest::pairCode(const std::string& who, const std::string& pin)
{
    // The counter makes each token unique, e.g. the third login as the boss uses "Fixture3x"
    // followed by the boss's phone.
    const std::string token = "Fixture" + std::to_string(++m_logins) + "x" + who;
    // A token that is not yet paired must answer 401; any other answer means the pairing cannot go
    // on.
    if (statusOf(getWith("", "pcIsLogin", { { "token", token } })) != "401")
        return {};
    httplib::Client client("127.0.0.1", m_port);
    auto page = client.Post("/pcLogin", httplib::Params { { "token", token }, { "phone", who }, { "pin", pin } });
    // Success is judged by the text on the login page, not by the HTTP status.
    if (!page || page->body.find("登录成功") == std::string::npos)
        return {};
    return token;
}

nlohmann::json ShopServerTest::collect(const std::string& token)
{
    return getWith("", "pcIsLogin", { { "token", token } });
}

std::string ShopServerTest::login(const std::string& who, const std::string& pin)
{
    const std::string token = pairCode(who, pin);
    if (token.empty())
        return {};
    // Once paired, the same pcIsLogin query answers 200 with the session string.
    const nlohmann::json r = collect(token);
    if (statusOf(r) != "200" || !r.contains("session") || !r["session"].is_string())
        return {};
    return r["session"].get<std::string>();
}

std::string ShopServerTest::sessionOf(const std::string& who)
{
    // Tills of a test that sell at once log the account in once: a burst of parallel
    // logins of one account from one address would run into the wrong-PIN limits, whose
    // counts hold every PIN check in progress.
    std::lock_guard lock(m_sessionMutex);
    auto it = m_sessions.find(who);
    if (it != m_sessions.end())
        return it->second;
    const std::string session = login(who, pinOf(who));
    EXPECT_FALSE(session.empty()) << "cannot log in as " << who;
    m_sessions[who] = session;
    return session;
}

httplib::Headers ShopServerTest::bearer(const std::string& session)
{
    // An empty session sends no Authorization header, so the request goes out unauthenticated.
    if (session.empty())
        return {};
    return { { "Authorization", "Bearer " + session } };
}

std::string ShopServerTest::target(
    const std::string& path, const std::vector<std::pair<std::string, std::string>>& query)
{
    std::string target = "/" + path;
    for (size_t i = 0; i < query.size(); ++i)
        target += (i ? "&" : "?") + query[i].first + "=" + httplib::detail::encode_query_param(query[i].second);
    return target;
}

httplib::Result ShopServerTest::raw(const std::string& target, const httplib::Headers& headers)
{
    httplib::Client client("127.0.0.1", m_port);
    // Five seconds to connect and ten to read, so a silent server fails the test rather than
    // hanging it.
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(10, 0);
    return client.Get(target.c_str(), headers);
}

httplib::Result ShopServerTest::rawAs(const std::string& who, const std::string& target, const httplib::Headers& more)
{
    auto send = [&] {
        httplib::Headers headers = bearer(sessionOf(who));
        headers.insert(more.begin(), more.end());
        return raw(target, headers);
    };
    auto res = send();
    // On 401 the cached session is dropped and the request is sent once more, which logs the
    // account in again.
    if (res && res->status == 401) {
        {
            // The lock is held only in this inner scope, because send calls sessionOf, which takes
            // the same mutex.
            std::lock_guard lock(m_sessionMutex);
            m_sessions.erase(who);
        }
        res = send();
    }
    return res;
}

namespace {
// The reply as the JSON envelope (a test failure when there was none or it is not JSON).
nlohmann::json envelopeOf(const httplib::Result& res, const std::string& what, int* httpStatus)
{
    // Without an answer the failure is recorded and an empty json comes back; httpStatus is left
    // untouched.
    if (!res) {
        ADD_FAILURE() << "no answer to " << what;
        return nlohmann::json();
    }
    if (httpStatus)
        *httpStatus = res->status;
    // Parsing without exceptions turns a body that is not JSON into a test failure instead of a
    // crash.
    auto body = nlohmann::json::parse(res->body, nullptr, false);
    EXPECT_FALSE(body.is_discarded()) << "not JSON: " << res->body;
    EXPECT_TRUE(body.is_object()) << res->body;
    return body;
}
} // namespace

nlohmann::json ShopServerTest::get(
    const std::string& path, const std::vector<std::pair<std::string, std::string>>& query, int* httpStatus)
{
    // These two paths go out without a session.
    if (path == "pcIsLogin" || path == "pcNotice")
        return getWith("", path, query, httpStatus);
    std::string who = kBoss;
    // The request runs as the account named in phone when it is a fixture account, otherwise as
    // the boss.
    for (const auto& [key, value] : query)
        if (key == "phone" && !pinOf(value).empty())
            who = value;
    auto res = rawAs(who, target(path, query));
    return envelopeOf(res, path, httpStatus);
}

nlohmann::json ShopServerTest::getWith(const std::string& session, const std::string& path,
    const std::vector<std::pair<std::string, std::string>>& query, int* httpStatus)
{
    const std::string target = ShopServerTest::target(path, query);
    httplib::Headers headers = bearer(session);
    // Only pcIsLogin carries the till key header.
    if (path == "pcIsLogin")
        headers.emplace("X-Till-Key", kTillKey);
    auto res = raw(target, headers);
    return envelopeOf(res, target, httpStatus);
}

nlohmann::json ShopServerTest::call(
    const std::string& path, const std::string& who, const std::vector<std::pair<std::string, std::string>>& more)
{
    // phone and shop_id 1 come first, ahead of the caller's parameters.
    std::vector<std::pair<std::string, std::string>> query { { "phone", who }, { "shop_id", "1" } };
    query.insert(query.end(), more.begin(), more.end());
    return get(path, query);
}

void ShopServerTest::addGoods(
    const std::string& code, const std::string& name, const std::string& price, int stock, const std::string& vipPrice)
{
    std::vector<std::pair<std::string, std::string>> q { { "name", name }, { "TypeId", "11" }, { "in_price", "1" },
        { "price", price }, { "unit", "个" }, { "stock", std::to_string(stock) }, { "bar_code", code } };
    // The VIP fields are sent only when a VIP price is given.
    if (!vipPrice.empty()) {
        q.emplace_back("is_vip", "1");
        q.emplace_back("vip_price", vipPrice);
    }
    auto r = call("pcAddGoods", kBoss, q);
    // This ASSERT leaves only this helper; the calling test goes on unless it checks for failures.
    ASSERT_EQ(statusOf(r), "200") << r.dump();
}

std::string ShopServerTest::snapshot()
{
    auto db = m_service->storage().db();
    std::string out;
    // Dumps the tables in a fixed order as text, so two states can be compared as strings.
    // COALESCE is needed because concatenating a NULL vip_price would make the whole row NULL.
    for (const char* sql : {
             "SELECT bar_code || '|' || name || '|' || in_price || '|' || price || '|' || "
             "COALESCE(CAST(vip_price AS TEXT), '-') || "
             "'|' || stock FROM goods ORDER BY bar_code",
             "SELECT phone || '|' || points FROM members ORDER BY phone",
             "SELECT id || '|' || account || '|' || total || '|' || points FROM orders ORDER BY id",
             "SELECT 'lines ' || COUNT(*) FROM order_lines",
             "SELECT 'stock-ins ' || COUNT(*) FROM stock_ins",
             "SELECT 'codes ' || COUNT(*) FROM issued_codes",
             "SELECT out_trade_no || '|' || cancelled || '|' || refunded FROM payments ORDER BY out_trade_no",
             "SELECT 'cancelled sales ' || COUNT(*) FROM cancelled_sales",
             "SELECT phone || '|' || day || '|' || login_time || '|' || login_out_time || '|' || clock_outs "
             "FROM attendance ORDER BY phone, day",
             "SELECT phone || '|' || admin || '' || sell || '' || purchase FROM accounts ORDER BY phone",
         }) {
        auto q = db->prepare(sql);
        while (q.step())
            out += q.text(0) + "\n";
    }
    return out;
}

bool ShopServerTest::onPostgres() const
{
    return PgTestCluster::chosen();
}

long long ShopServerTest::scalar(const std::string& sql, const std::string& arg)
{
    auto db = m_service->storage().db();
    auto q = db->prepare(sql.c_str());
    // The argument is bound to parameter 1 only when it is not empty.
    if (!arg.empty())
        q.bind(1, arg);
    // A query with no row is a test failure.
    EXPECT_TRUE(q.step()) << sql;
    return q.integer(0);
}

ShopServerTest::CommandOutcome ShopServerTest::command(const std::string& args)
{
    // Runs the binary against the fixture's database with stderr merged into the captured output.
    const std::string cmd
        = std::string(TALLYO_SERVER_BINARY) + " --db " + m_options.databasePath + " " + args + " 2>&1";
    CommandOutcome o;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return o;
    char buf[512];
    while (fgets(buf, sizeof buf, p))
        o.output += buf;
    const int status = pclose(p);
    // A process that did not exit normally, e.g. one killed by a signal, reports -1.
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

long long ShopServerTest::stockOf(const std::string& code)
{
    auto r = call("pcBarSearch", kBoss, { { "bar_code", code } });
    EXPECT_EQ(statusOf(r), "200") << r.dump();
    return r["data"]["stock"].get<long long>();
}

ServerProgram::ServerProgram(const std::string& args, const std::string& outFile)
{
    // The shell starts the server in the background, and echo $! prints that child's pid for
    // fscanf to read.
    const std::string cmd = std::string(TALLYO_SERVER_BINARY) + " " + args + " > " + outFile + " 2>&1 & echo $!";
    if (FILE* p = popen(cmd.c_str(), "r")) {
        if (fscanf(p, "%d", &m_pid) != 1)
            m_pid = 0;
        pclose(p);
    }
    if (m_pid <= 0)
        return;
    eventually([&] {
        if (FILE* f = fopen(outFile.c_str(), "r")) {
            char scheme[8] = {};
            if (fscanf(f, "listening on %7[a-z]://127.0.0.1:%d/", scheme, &m_port) != 2)
                m_port = 0;
            fclose(f);
        }
        return m_port != 0;
    });
}

ServerProgram::~ServerProgram()
{
    end(SIGTERM);
}

void ServerProgram::end(int signal)
{
    if (m_pid > 0) {
        kill(m_pid, signal);
        // Waiting reaps the child; clearing m_pid turns a second end, e.g. from the destructor,
        // into a no-op.
        waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }
}

std::string withoutShiftsSql()
{
    // Drops the shift tables and shift_id columns; the indexes on shift_id are dropped before the
    // columns, since SQLite will not drop a column that an index uses.
    return "DROP TABLE cash_moves; DROP TABLE shifts; DROP INDEX orders_shift; DROP INDEX refunds_shift; "
           "ALTER TABLE orders DROP COLUMN shift_id; ALTER TABLE refunds DROP COLUMN shift_id; ";
}

std::string withoutRefundsSql()
{
    // The overview's indexes of the schema after it read these columns; the narrower ones
    // they replaced come back.
    std::string sql = withoutShiftsSql()
        + "DROP INDEX IF EXISTS orders_at_paid; DROP INDEX IF EXISTS order_lines_goods; "
          "DROP INDEX IF EXISTS order_lines_unpriced; "
          "CREATE INDEX IF NOT EXISTS orders_at ON orders(at_ms); "
          "CREATE INDEX IF NOT EXISTS order_lines_order ON order_lines(order_id); "
          "DROP TABLE refund_lines; DROP TABLE refunds; DROP TABLE refund_grants; "
          "DROP TABLE payment_refunds; DROP INDEX orders_sale_id; DROP INDEX orders_member; "
          "DROP INDEX orders_total; ";
    // Each entry becomes its own statement, e.g. "ALTER TABLE orders DROP COLUMN payment; ".
    for (const char* column :
        { "orders DROP COLUMN payment", "orders DROP COLUMN sale_id", "order_lines DROP COLUMN line",
            "order_lines DROP COLUMN price", "order_lines DROP COLUMN vip_price", "order_lines DROP COLUMN amount" })
        sql += std::string("ALTER TABLE ") + column + "; ";
    return sql;
}
