/*
 * Runs the real tallyo-server as a child process for end-to-end tests. The constructor picks a
 * database, either a fresh PostgreSQL one or a file in the temporary folder, and adds accounts
 * through the program's own command line. It then starts the server on port 0 and reads its output
 * until the server names the scheme and port it listens on. Requests go through client() and
 * get(); call() adds phone, shop_id and a session that sessionOf() gets once per phone through the
 * pcIsLogin/pcLogin pairing and keeps in m_sessions. EndToEnd points the till at this server for
 * each test.
 */
#include "RealShopServer.h"

#include "PgTestCluster.h"

#include "core/IniFile.h"
#include "core/ServerConfig.h"
#include "core/UDm.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <httplib.h>

#include <cstdlib>
#include <signal.h>
#include <sqlite3.h>

// Gives the reply's "status" as text whether the server sent a string or a number (a number 200
// dumps as "200"), so tests compare with "200" either way. A reply that is not an object, such as
// the discarded value of a failed parse in get(), gives "<no status>".
std::string statusOf(const nlohmann::json& reply)
{
    if (!reply.is_object() || !reply.contains("status"))
        return "<no status>";
    const auto& s = reply["status"];
    return s.is_string() ? s.get<std::string>() : s.dump();
}

RealShopServer::RealShopServer(const std::vector<AccountSpec>& accounts, const QStringList& extraArgs)
{
    if (PgTestCluster::chosen()) {
        PgTestCluster& cluster = PgTestCluster::shared();
        EXPECT_TRUE(cluster.running()) << cluster.error();
        m_database = QString::fromStdString(cluster.freshDatabase());
    } else {
        m_database = m_dir.filePath(QStringLiteral("shop.db"));
    }
    // Accounts are added before the server starts, by separate runs of the program on the same
    // --db. m_pins keeps each PIN so sessionOf() can log in later.
    for (const AccountSpec& a : accounts) {
        m_pins[a.phone] = a.pin;
        QString out;
        const int rc = command({ "account", "add", a.phone, "--pin", a.pin, "--admin", QString::number(a.admin),
                                   "--sell", QString::number(a.sell), "--purchase", QString::number(a.purchase) },
            &out);
        EXPECT_EQ(rc, 0) << out.toStdString();
    }
    // Merged channels so the "listening on" line is found on stdout or stderr alike.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Port 0 lets the server take a free port; the real one is known only from its output.
    m_process.start(QStringLiteral(TALLYO_SERVER_BINARY),
        QStringList { "--db", m_database, "--host", "127.0.0.1", "--port", "0" } + extraArgs);
    if (!m_process.waitForStarted(5000)) {
        ADD_FAILURE() << "tallyo-server did not start";
        return;
    }
    static const QRegularExpression listening(QStringLiteral("listening on (https?)://127\\.0\\.0\\.1:(\\d+)/"));
    // When the test passes --tls-cert, the same file becomes the CA for client(), so HTTPS
    // requests are checked against the server's own certificate.
    const int certAt = extraArgs.indexOf(QStringLiteral("--tls-cert"));
    if (certAt >= 0 && certAt + 1 < extraArgs.size())
        m_caFile = extraArgs[certAt + 1];
    QString seen;
    QElapsedTimer clock;
    clock.start();
    // Reads output in 100 ms steps for up to 10 s and keeps appending to `seen`, since the line
    // may arrive in pieces. On failure m_port stays 0, so running() is false.
    while (clock.elapsed() < 10000 && m_port == 0) {
        m_process.waitForReadyRead(100);
        seen += QString::fromUtf8(m_process.readAll());
        const auto m = listening.match(seen);
        if (m.hasMatch()) {
            m_scheme = m.captured(1);
            m_port = m.captured(2).toInt();
        }
    }
    if (m_port == 0)
        ADD_FAILURE() << "tallyo-server did not report its port: " << seen.toStdString();
}

RealShopServer::~RealShopServer()
{
    // SIGTERM first so the server can stop on its own; it is killed only if it has not finished
    // after 5 s.
    if (m_process.state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
}

QString RealShopServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2/").arg(m_scheme).arg(m_port);
}

httplib::Client RealShopServer::client() const
{
    httplib::Client c(QStringLiteral("%1://127.0.0.1:%2").arg(m_scheme).arg(m_port).toStdString());
    if (!m_caFile.isEmpty())
        c.set_ca_cert_path(m_caFile.toStdString());
    return c;
}

long long RealShopServer::scalar(const std::string& sql) const
{
    if (PgTestCluster::chosen()) {
        const std::string out = PgTestCluster::shared().psql(m_database.toStdString(), sql);
        char* end = nullptr;
        const long long value = std::strtoll(out.c_str(), &end, 10);
        // The whole psql output must be the number: empty output, or any character where strtoll
        // stopped, is a failure and gives -1.
        if (out.empty() || *end != 0) {
            ADD_FAILURE() << out << ": " << sql;
            return -1;
        }
        return value;
    }
    sqlite3* db = nullptr;
    long long value = -1;
    // Read-only, with a 5 s busy timeout so the read waits while the running server holds a write
    // lock. The value is the first column of the first row, or -1 when there is no row or the
    // query fails.
    if (sqlite3_open_v2(m_database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            value = sqlite3_column_int64(stmt, 0);
        else
            ADD_FAILURE() << sqlite3_errmsg(db) << ": " << sql;
        sqlite3_finalize(stmt);
    }
    // Called even when the open failed, because sqlite3_open_v2 can hand back a handle then;
    // closing a null handle does nothing.
    sqlite3_close(db);
    return value;
}

int RealShopServer::command(const QStringList& args, QString* output) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(TALLYO_SERVER_BINARY), QStringList { "--db", m_database } + args);
    p.waitForFinished(20000);
    if (output)
        *output = QString::fromUtf8(p.readAll());
    // A process that crashed gives -1 rather than its exit code.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

nlohmann::json RealShopServer::get(const std::string& path,
    const std::vector<std::pair<std::string, std::string>>& query, const std::string& session, int* httpStatus) const
{
    std::string target = "/" + path;
    for (size_t i = 0; i < query.size(); ++i)
        target += (i ? "&" : "?") + query[i].first + "=" + httplib::detail::encode_query_param(query[i].second);
    httplib::Client client = this->client();
    httplib::Headers headers;
    // A till polls its login code with a key of its own; only that key collects the session.
    if (path == "pcIsLogin")
        headers.emplace("X-Till-Key", "5e2e5e2e5e2e5e2e5e2e5e2e5e2e5e2e");
    if (!session.empty())
        headers.emplace("Authorization", "Bearer " + session);
    auto res = client.Get(target.c_str(), headers);
    if (!res) {
        ADD_FAILURE() << "no answer to " << target;
        return {};
    }
    if (httpStatus)
        *httpStatus = res->status;
    // Parsed without exceptions: a body that is not JSON becomes a discarded value. When no answer
    // came at all, the result is null and a failure is recorded.
    return nlohmann::json::parse(res->body, nullptr, false);
}

std::string RealShopServer::sessionOf(const QString& phone) const
{
    auto known = m_sessions.find(phone);
    if (known != m_sessions.end())
        return known->second;
    auto pin = m_pins.find(phone);
    if (pin == m_pins.end()) {
        ADD_FAILURE() << "no PIN for " << phone.toStdString();
        return {};
    }
    // A new token for each login; m_logins is mutable so this const method can count. For example,
    // the second login of 13800000001 uses "EndToEnd2x13800000001".
    const std::string token = "EndToEnd" + std::to_string(++m_logins) + "x" + phone.toStdString();
    get("pcIsLogin", { { "token", token } }); // the till shows its code: the server starts the token's clock
    httplib::Client client = this->client();
    // Between the two polls the phone's step is sent: the login form posted with token, phone and
    // PIN. The second poll then collects the session.
    auto page = client.Post("/pcLogin",
        httplib::Params { { "token", token }, { "phone", phone.toStdString() }, { "pin", pin->second.toStdString() } });
    const nlohmann::json r = get("pcIsLogin", { { "token", token } });
    if (!page || statusOf(r) != "200" || !r.contains("session") || !r["session"].is_string()) {
        ADD_FAILURE() << "cannot log in as " << phone.toStdString() << ": " << r.dump();
        return {};
    }
    // Cached, so later calls for this phone skip the pairing.
    return m_sessions[phone] = r["session"].get<std::string>();
}

nlohmann::json RealShopServer::call(
    const std::string& path, const QString& phone, const std::vector<std::pair<std::string, std::string>>& more) const
{
    // Every call carries phone and shop_id=1 ahead of the caller's own parameters.
    std::vector<std::pair<std::string, std::string>> query { { "phone", phone.toStdString() }, { "shop_id", "1" } };
    query.insert(query.end(), more.begin(), more.end());
    int http = 0;
    nlohmann::json reply = get(path, query, sessionOf(phone), &http);
    // A 401 means the server ended the cached session. It is dropped so sessionOf() logs in
    // afresh, and the request is retried once; the retry's status is not checked.
    if (http == 401) {
        m_sessions.erase(phone);
        reply = get(path, query, sessionOf(phone));
    }
    return reply;
}

std::string RealShopServer::pairFromPhone(const QString& qrText, const QString& phone, const QString& pin) const
{
    const QUrl url(qrText);
    // Only the port is compared; a code naming any other port is rejected.
    if (url.port() != m_port) {
        ADD_FAILURE() << "the code names another server: " << qrText.toStdString();
        return {};
    }
    httplib::Client client = this->client();
    const std::string target
        = url.path(QUrl::FullyEncoded).toStdString() + "?" + url.query(QUrl::FullyEncoded).toStdString();
    // The page is fetched first, with path and query exactly as encoded in the code, to check that
    // it offers a PIN form.
    auto page = client.Get(target.c_str());
    if (!page || page->body.find("name=\"pin\"") == std::string::npos) {
        ADD_FAILURE() << "the pairing page has no PIN form: " << (page ? page->body : std::string("no answer"));
        return {};
    }
    // The token is the query's second '='-separated field; for example, "token=abc" gives "abc".
    const std::string token = url.query().section('=', 1).toStdString();
    auto res = client.Post(url.path().toStdString().c_str(),
        httplib::Params { { "token", token }, { "phone", phone.toStdString() }, { "pin", pin.toStdString() } });
    return res ? res->body : std::string();
}

void EndToEnd::SetUp()
{
    TestEnv::SetUp();
    // The boss has all three rights, the cashier only selling and the clerk only purchasing; the
    // server is given a 1500 ms payment delay.
    shop = std::make_unique<RealShopServer>(std::vector<RealShopServer::AccountSpec> { { kBoss, "1234", 1, 1, 1 },
                                                { kCashier, "5678", 0, 1, 0 }, { kClerk, "9012", 0, 0, 1 } },
        QStringList { "--payment-delay-ms", "1500" });
    ASSERT_TRUE(shop->running());
    // The till is pointed at the server both in this process and in its ini file.
    ServerConfig::setBaseUrl(shop->baseUrl());
    ServerConfig::setTimeouts(2000, 5000);
    WriteIniString(configPath(), "server", "baseurl", shop->baseUrl());
}

void EndToEnd::accountSession(const QString& phone, const QString& role)
{
    TestEnv::accountSession(phone, role);
    ServerConfig::setSessionSecret(QString::fromStdString(shop->sessionOf(phone)));
}

void EndToEnd::TearDown()
{
    // The server is stopped before the base environment is torn down.
    shop.reset();
    TestEnv::TearDown();
}

void pairOnceTheTillPolls(QObject* window, const RealShopServer& shop, const QString& qrText, const QString& phone,
    const QString& pin, std::string* page, std::function<void()> then)
{
    // Parented to the window, so the timer goes with it if it never stops. The lambda holds `shop`
    // by reference and `page` by pointer, so both must outlive the window.
    auto* retry = new QTimer(window);
    QObject::connect(retry, &QTimer::timeout, window, [&shop, qrText, phone, pin, page, retry, then] {
        *page = shop.pairFromPhone(qrText, phone, pin);
        // While the page still shows this text, the till has not polled the code yet, and the
        // timer keeps trying every 20 ms.
        if (page->find("没有在收银机上打开") != std::string::npos)
            return;
        retry->stop();
        // deleteLater, because the timer is still inside its own timeout signal.
        retry->deleteLater();
        if (then)
            then();
    });
    retry->start(20);
}
