// Logging in as a person does it: the phone opens the QR code's address, enters phone
// and PIN, and the desktop's poll picks the account and its rights up.
#include "RealShopServer.h"

#include "core/ServerConfig.h"
#include "core/Session.h"
#include "core/UDm.h"
#include "core/uGetDataThread.h"
#include "login/QrCodeView.h"
#include "login/UnitLogin.h"
#include "mainwin/UnitMain.h"

#include <QLabel>
#include <QTimer>

namespace {
// Pairs from "the phone" once the login window is up, then lets the poll run fast.
struct PairingRun {
    QString qrText;
    std::string page;
};

void pairWhenShown(RealShopServer& shop, PairingRun& run, const QString& phone, const QString& pin)
{
    whenModalShown([&shop, &run, phone, pin](QWidget* w) {
        auto* login = qobject_cast<TFormLogin*>(w);
        ASSERT_TRUE(login);
        run.qrText = login->dxBarCode->text();
        login->Timer_denglu->setInterval(10);
        pairOnceTheTillPolls(login, shop, run.qrText, phone, pin, &run.page);
    });
}
}

TEST_F(EndToEnd, LoginByPhoneAndPinGivesTheRoleOfTheAccountsRights)
{
    struct Case {
        const char* phone;
        const char* pin;
        const char* role;
    };
    for (const Case c :
        { Case { kCashier, "5678", "pay" }, Case { kBoss, "1234", "boss" }, Case { kClerk, "9012", "enter" } }) {
        SCOPED_TRACE(c.phone);
        session() = Session {};
        PairingRun run;
        TFormMain main;
        pairWhenShown(*shop, run, c.phone, c.pin);
        ASSERT_TRUE(main.FormCreate());
        EXPECT_EQ(run.qrText, shop->baseUrl() + "pcLogin?token=" + session().token);
        EXPECT_NE(run.page.find("登录成功"), std::string::npos) << run.page;
        EXPECT_EQ(session().user, c.phone);
        EXPECT_EQ(session().role, c.role);
        EXPECT_EQ(
            main.statusPanel(1)->text(), "当前用户名:" + QString(c.phone).left(3) + "####" + QString(c.phone).mid(7));
        // The token was used: a second desktop poll with it gets nothing.
        EXPECT_EQ(statusOf(shop->get("pcIsLogin", { { "token", session().token.toStdString() } })), "401");
    }
}

// Someone reads the code off the screen (a camera over the till) and polls it with a key
// of his own the moment it shows, before the window's first tick: the till holds the code
// already, so he is told it waits for its scan and never gets the session, and the till
// logs in when the owner scans it.
TEST_F(EndToEnd, ACodeReadOffTheScreenAtOnceIsHeldByTheTillAlready)
{
    session() = Session {};
    TFormMain main;
    std::string page;
    std::vector<std::string> stolen; // the envelope statuses of the onlooker's polls
    const auto onlookerPolls = [&](const QString& qrText) {
        const std::string token = qrText.section(QStringLiteral("token="), 1).toStdString();
        auto res = shop->client().Get(("/pcIsLogin?token=" + token).c_str(),
            httplib::Headers { { "X-Till-Key", "00112233445566778899aabbccddeeff" } });
        const auto reply = res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
        stolen.push_back(statusOf(reply) + (reply.contains("session") ? " with a session" : ""));
    };
    whenModalShown([&](QWidget* w) {
        auto* login = qobject_cast<TFormLogin*>(w);
        ASSERT_TRUE(login);
        const QString qrText = login->dxBarCode->text();
        onlookerPolls(qrText); // before the window's first tick
        login->Timer_denglu->setInterval(10);
        pairOnceTheTillPolls(login, *shop, qrText, kBoss, "1234", &page, [&, qrText] { onlookerPolls(qrText); });
    });
    ASSERT_TRUE(main.FormCreate());
    EXPECT_EQ(session().user, kBoss);
    EXPECT_NE(page.find("登录成功"), std::string::npos) << page;
    EXPECT_EQ(stolen, (std::vector<std::string> { "401", "401" }));
}

TEST_F(EndToEnd, AWrongPinLeavesTheDesktopWaitingAndTheNoticeComesFromTheServer)
{
    ASSERT_EQ(shop->command({ "notice", "今日盘点, 请提前到店" }), 0);
    session() = Session {};
    PairingRun run;
    TFormMain main;
    bool stillWaiting = false;
    whenModalShown([&](QWidget* w) {
        auto* login = qobject_cast<TFormLogin*>(w);
        ASSERT_TRUE(login);
        run.qrText = login->dxBarCode->text();
        login->Timer_denglu->setInterval(10);
        pairOnceTheTillPolls(login, *shop, run.qrText, kCashier, "0000", &run.page, [&, login] {
            // Several polls later the window still waits; then the right PIN logs in.
            QTimer::singleShot(300, login, [&, login] {
                stillWaiting = login->isVisible() && session().user.isEmpty();
                shop->pairFromPhone(run.qrText, kCashier, "5678");
            });
        });
    });
    ASSERT_TRUE(main.FormCreate());
    EXPECT_NE(run.page.find("不正确"), std::string::npos) << run.page;
    EXPECT_TRUE(stillWaiting);
    EXPECT_EQ(session().user, kCashier);
    EXPECT_EQ(main.statusPanel(3)->text(), "今日盘点, 请提前到店");
}

// The shop's own certificate: the server serves HTTPS, the till trusts the certificate
// named in its configuration file, and a phone pairs over TLS.
TEST_F(EndToEnd, LoginOverTlsWithTheShopsOwnCertificate)
{
    const QString cert = workDir() + "/shop-cert.pem", key = workDir() + "/shop-key.pem";
    ASSERT_EQ(shop->command({ "make-certificate", cert, key, "127.0.0.1" }), 0);
    RealShopServer tls({ { kCashier, "5678", 0, 1, 0 } }, { "--tls-cert", cert, "--tls-key", key });
    ASSERT_TRUE(tls.running());
    ASSERT_TRUE(tls.baseUrl().startsWith("https://"));
    WriteIniString(configPath(), "server", "baseurl", tls.baseUrl());

    session() = Session {};
    session().configPath = configPath();
    PairingRun run;
    TFormMain main;
    pairWhenShown(tls, run, kCashier, "5678");
    // Without the certificate the till does not trust the server: the login cannot work.
    ServerConfig::setBaseUrl(tls.baseUrl());
    ServerConfig::setCaFile(QString());
    EXPECT_TRUE(isEmptyReply(fetchReplyText(QStringLiteral("pcNotice"))));
    WriteIniString(configPath(), "server", "cafile", cert);
    ASSERT_TRUE(main.FormCreate());
    EXPECT_TRUE(run.qrText.startsWith(tls.baseUrl() + "pcLogin?token="));
    EXPECT_NE(run.page.find("登录成功"), std::string::npos) << run.page;
    EXPECT_EQ(session().user, kCashier);
    EXPECT_EQ(session().role, "pay");
    EXPECT_FALSE(ServerConfig::sessionSecret().isEmpty());
}
