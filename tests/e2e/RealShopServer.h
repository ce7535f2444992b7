#pragma once

#include "TestEnv.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The real tallyo-server program, started on 127.0.0.1 and a free port with its own
// database in a temporary folder, stopped (SIGTERM) when the object goes.
class RealShopServer {
public:
    // Accounts made with the program's own "account add" before it starts serving.
    struct AccountSpec {
        QString phone;
        QString pin;
        int admin, sell, purchase;
    };
    explicit RealShopServer(const std::vector<AccountSpec>& accounts, const QStringList& extraArgs = {});
    ~RealShopServer();

    bool running() const { return m_port > 0; }
    int port() const { return m_port; }
    QString baseUrl() const;
    // The server's --db: a file in the temporary folder, or with TALLYO_TEST_DB=postgresql
    // a fresh database of the test program's own PostgreSQL server.
    QString database() const { return m_database; }
    // One number read straight from the server's database, e.g. a count.
    long long scalar(const std::string& sql) const;
    // Runs the program with --db <its file> and the arguments; its exit code.
    int command(const QStringList& args, QString* output = nullptr) const;

    // A request as any other client sends it (for checking the server's state), with the
    // given session ("" for none).
    nlohmann::json get(const std::string& path, const std::vector<std::pair<std::string, std::string>>& query,
        const std::string& session = {}, int* httpStatus = nullptr) const;
    // A request of the account `phone`, with its session: made once by pairing through the
    // login page with the account's PIN and collected by pcIsLogin; made again when the
    // server has ended it.
    nlohmann::json call(const std::string& path, const QString& phone,
        const std::vector<std::pair<std::string, std::string>>& more = {}) const;
    std::string sessionOf(const QString& phone) const;
    // What a phone does with the login QR code: opens the page, sends phone and PIN.
    // Returns the answer page.
    std::string pairFromPhone(const QString& qrText, const QString& phone, const QString& pin) const;

    // A client of this server (over TLS with its certificate when it serves HTTPS).
    httplib::Client client() const;

private:
    QTemporaryDir m_dir;
    QString m_database;
    QString m_scheme = QStringLiteral("http");
    QString m_caFile;
    QProcess m_process;
    int m_port = 0;
    std::map<QString, QString> m_pins;
    mutable std::map<QString, std::string> m_sessions;
    mutable int m_logins = 0;
};

std::string statusOf(const nlohmann::json& reply);

// What the phone does with the code a login window shows: sends phone and PIN as soon as
// the till has polled the code (before that the page pairs nothing, no till showing it),
// trying again every 20 ms from the window's event loop. The answer page goes to *page;
// then `then` runs.
void pairOnceTheTillPolls(QObject* window, const RealShopServer& shop, const QString& qrText, const QString& phone,
    const QString& pin, std::string* page, std::function<void()> then = {});

// TestEnv with the real shop server as the base URL (in place of the fake one).
class EndToEnd : public TestEnv {
protected:
    static constexpr const char* kBoss = "13800000001";
    static constexpr const char* kCashier = "13800000002";
    static constexpr const char* kClerk = "13800000003";

    void SetUp() override;
    void TearDown() override;
    // The till logged in as `phone`, as after a login: its requests carry the account's session.
    void accountSession(const QString& phone, const QString& role);

    std::unique_ptr<RealShopServer> shop;
};
