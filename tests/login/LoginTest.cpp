/*
 * Drives the login dialog TFormLogin and the main window's session start against a scripted
 * FakeShopServer, then checks the session, the message boxes and the requests the server logged.
 * The dialog polls pcIsLogin with the session token on Timer_denglu. A scanned reply leads to a
 * pcGetAccess request, and the account and rights are taken only if that request succeeds;
 * otherwise a refusal box ends the dialog. Tests either call Timer_dengluTimer directly for one
 * synchronous tick, or shorten the interval and run the dialog, using whenModalShown to act on it
 * once shown. Clock::pin and Clock::advance make the thirty-second time-out exact, and the later
 * tests have the main window log in again after the server refuses a session, which must keep the
 * same account.
 */
#include "FormControls.h"
#include "core/Outbox.h"
#include "TestEnv.h"

#include "core/Clock.h"
#include "core/ServerConfig.h"
#include "core/Session.h"
#include "core/SiteAddresses.h"
#include "core/uGetDataThread.h"
#include "login/ImageSlider.h"
#include "login/QrCodeView.h"
#include "login/UnitLogin.h"
#include "mainwin/UnitMain.h"
#include "platform/OpenUrl.h"

#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <httplib.h>

#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Every test starts with no user or role and a fixed token, so request targets such as the
// pcIsLogin query can be compared as literal strings.
class Login : public TestEnv {
protected:
    void SetUp() override
    {
        TestEnv::SetUp();
        session().user.clear();
        session().role.clear();
        session().token = QStringLiteral("AbC123xyZ09");
        // The session start reads the server's address from the configuration file.
        WriteIniString(configPath(), "server", "baseurl", server->baseUrl());
    }
};

TEST_F(Login, HoldsEveryControlOfItsDescriptionByName)
{
    TFormLogin form;
    // Each listed object must be found by name with the given class.
    expectControls(&form,
        { { &QWidget::staticMetaObject, "scgpnlP_Bk" }, { &ImageSlider::staticMetaObject, "img_lunbo" },
            { &QWidget::staticMetaObject, "scgpnlP_Bk1" }, { &QLabel::staticMetaObject, "scgplbl1" },
            { &QrCodeView::staticMetaObject, "dxBarCode" }, { &QLabel::staticMetaObject, "lbl_zhuangtai" },
            { &QPushButton::staticMetaObject, "btn1" }, { &QLabel::staticMetaObject, "scGPLabel1" },
            { &QToolButton::staticMetaObject, "btn_closewindow" }, { &QToolButton::staticMetaObject, "btn_home" },
            { &QTimer::staticMetaObject, "tmr1" }, { &QTimer::staticMetaObject, "Timer_denglu" } });
}

TEST_F(Login, LocalModeButtonGivesOkAndTheLocalUserWithoutRights)
{
    TFormLogin form;
    // whenModalShown runs once the dialog is shown modally inside exec; clicking btn1 chooses
    // local mode and accepts.
    whenModalShown([](QWidget* w) { QTest::mouseClick(w->findChild<QPushButton*>("btn1"), Qt::LeftButton); });
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    // Local mode logs in as kLocalUser with every right at zero and does not ask the program to
    // end.
    EXPECT_EQ(session().user, kLocalUser);
    EXPECT_EQ(session().admin, 0);
    EXPECT_EQ(session().sell, 0);
    EXPECT_EQ(session().purchase, 0);
    EXPECT_FALSE(form.terminationRequested());
}

TEST_F(Login, CloseButtonEndsWithCancelAndHomeOpensTheDownloadPage)
{
    TFormLogin form;
    // Home is clicked first and must leave the dialog open; the close button then rejects it.
    whenModalShown([](QWidget* w) {
        w->findChild<QToolButton*>("btn_home")->click();
        w->findChild<QToolButton*>("btn_closewindow")->click();
    });
    EXPECT_EQ(form.exec(), QDialog::Rejected);
    // OpenUrl::opened lists the addresses asked for during the test; only the download page is
    // expected.
    EXPECT_EQ(OpenUrl::opened(), QStringList { SiteAddresses::kMakerSite + "xz.html" });
}

// Esc and Enter as X11 sends them, to the focused control and to the window: the
// window stays, no session is made and the program is not ended.
TEST_F(Login, EscAndEnterNeitherCloseTheWindowNorStartLocalMode)
{
    TFormLogin form;
    // Stopped so that no poll tick can accept or reject the dialog while the keys are tested.
    form.Timer_denglu->stop();
    form.open();
    form.activateWindow();
    QApplication::setActiveWindow(&form);
    QTRY_VERIFY(form.isVisible());
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
    } keys[] = { { Qt::Key_Escape, Qt::NoModifier, "\x1b" }, { Qt::Key_Return, Qt::NoModifier, "\r" },
        { Qt::Key_Enter, Qt::KeypadModifier, "\r" } };
    // Falls back to the form itself when nothing has focus, so the loop always has three targets.
    QWidget* focused = form.focusWidget() ? form.focusWidget() : &form;
    for (QWidget* target : { focused, static_cast<QWidget*>(form.btn1), static_cast<QWidget*>(&form) }) {
        for (const auto& k : keys) {
            SCOPED_TRACE(target->objectName().toStdString() + " " + std::to_string(k.key));
            QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers, QString::fromLatin1(k.text));
            QApplication::sendEvent(target, &press);
            QKeyEvent release(QEvent::KeyRelease, k.key, k.modifiers, QString::fromLatin1(k.text));
            QApplication::sendEvent(target, &release);
            // Lets any queued close or accept run before the checks.
            processEvents();
            EXPECT_TRUE(form.isVisible());
            // 0 is QDialog's result before any accept or reject, so no key ended the dialog.
            EXPECT_EQ(form.result(), 0);
            EXPECT_TRUE(session().user.isEmpty());
        }
    }
    // The close button still closes it.
    form.btn_closewindow->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

// One tick of the poll against scripted replies.
TEST_F(Login, PollTickOutcomes)
{
    // The status and purchase are given as strings and sell as a number; the rows expect both
    // forms to be read as integers.
    const std::string accessOk = R"({"status":"200","data":{"admin":0,"purchase":"1","sell":1}})";
    // Each row scripts the two replies and states the dialog result, whether the program is asked
    // to end, the box shown, the session afterwards and how often rights were asked. In the
    // "scanned" row, the phone becomes the user and accessOk gives admin 0, purchase 1 and sell 1,
    // after one rights request.
    const struct {
        const char* name;
        std::string isLogin; // empty: no reply scripted (failed request)
        std::string access;
        int result; // QDialog result after the tick: 0 still waiting
        bool terminate;
        const char* caption; // box, or nullptr
        const char* text;
        const char* user;
        int admin, purchase, sell;
        int accessRequests;
        const char* asked = "13912345678"; // the phone of the rights request
    } cases[] = {
        { "scanned", R"({"status":200,"data":{"phone":"13912345678"}})", accessOk, QDialog::Accepted, false, nullptr,
            nullptr, "13912345678", 0, 1, 1, 1 },
        { "not scanned yet", R"({"status":"401","msg":"wait"})", accessOk, 0, false, nullptr, nullptr, "", 0, 0, 0, 0 },
        { "server down", "", accessOk, 0, false, nullptr, nullptr, "", 0, 0, 0, 0 },
        { "no status", R"({"code":1})", accessOk, QDialog::Rejected, true, "权限不足",
            "客官您好,您的权限不能登陆软件,请联系店主设置权限!", "", 0, 0, 0, 0 },
        { "scanned without data", R"({"status":"200"})", accessOk, QDialog::Accepted, false, nullptr, nullptr, "", 0, 1,
            1, 1, "" },
        // A refused login takes nothing of the account.
        { "rights without status", R"({"status":"200","data":{"phone":"13912345678"}})", R"({"data":{}})",
            QDialog::Rejected, true, "等级不足", "客官您好,您的等级不能进入软件,请设置好权限!", "", 0, 0, 0, 1 },
        { "rights refused", R"({"status":"200","data":{"phone":"13912345678"}})", R"({"status":"500"})",
            QDialog::Rejected, true, "权限不足", "客官您好,您的权限不能登陆软件,请联系店主设置权限!", "", 0, 0, 0, 1 },
        { "rights request failed", R"({"status":"200","data":{"phone":"13912345678"}})", "", QDialog::Accepted, false,
            nullptr, nullptr, "13912345678", 0, 0, 0, 1 },
        { "rights as decimal numbers", R"({"status":"200","data":{"phone":"13912345678"}})",
            R"({"status":"200","data":{"admin":1.0,"purchase":0.0,"sell":1.0}})", QDialog::Accepted, false, nullptr,
            nullptr, "13912345678", 1, 0, 1, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each row, so request counts and logs start at zero; its base URL
        // changes too, hence the new setting.
        server = std::make_unique<FakeShopServer>();
        ServerConfig::setBaseUrl(server->baseUrl());
        if (!c.isLogin.empty())
            server->setReply("pcIsLogin", c.isLogin);
        if (!c.access.empty())
            server->setReply("pcGetAccess", c.access);
        // Clears the session left by the previous row but restores the token the targets are
        // checked against.
        session() = Session {};
        session().token = QStringLiteral("AbC123xyZ09");
        MessageBox::clearShown();

        TFormLogin form;
        // One synchronous tick in place of waiting for the timer.
        form.Timer_dengluTimer();
        EXPECT_EQ(form.result(), c.result);
        EXPECT_EQ(form.terminationRequested(), c.terminate);
        // The poll stops only when the dialog asks the program to end; a waiting or accepted
        // dialog keeps its timer running.
        EXPECT_EQ(form.Timer_denglu->isActive(), !c.terminate);
        if (c.caption) {
            ASSERT_EQ(boxes().size(), 1);
            EXPECT_EQ(boxes()[0].caption, QString::fromUtf8(c.caption));
            EXPECT_EQ(boxes()[0].text, QString::fromUtf8(c.text));
        } else {
            EXPECT_TRUE(boxes().isEmpty());
        }
        EXPECT_EQ(session().user, QString::fromUtf8(c.user));
        EXPECT_EQ(session().admin, c.admin);
        EXPECT_EQ(session().purchase, c.purchase);
        EXPECT_EQ(session().sell, c.sell);
        // Every row, a failed request included, makes exactly one pcIsLogin request carrying the
        // token.
        EXPECT_EQ(server->targetsFor("pcIsLogin"), QStringList { "/pcIsLogin?token=AbC123xyZ09" });
        EXPECT_EQ(server->count("pcGetAccess"), c.accessRequests);
        // The rights request names the scanned phone; "scanned without data" has no phone and asks
        // with an empty one.
        if (c.accessRequests) {
            EXPECT_EQ(
                QString::fromStdString(server->lastParams("pcGetAccess").at("phone")), QString::fromUtf8(c.asked));
        }
    }
}

TEST_F(Login, UnreadableRightIsShownAndTheLoginStillTimesOut)
{
    server->setReply("pcIsLogin", R"({"status":"200","data":{"phone":"13912345678"}})");
    // purchase is an empty string, not an integer, so the rights cannot be read whole.
    server->setReply("pcGetAccess", R"({"status":"200","data":{"admin":"1","purchase":"","sell":"1"}})");
    Clock::pin(QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
    TFormLogin form;
    form.Timer_denglu->setInterval(10);
    form.open();
    // At least two polls have met the unreadable right, each logging an error.
    QTRY_VERIFY(errors().size() >= 2);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.result(), 0);
    EXPECT_TRUE(form.Timer_denglu->isActive());
    // Nothing of the account is taken before its rights are read whole.
    EXPECT_TRUE(session().user.isEmpty());
    EXPECT_EQ(session().admin, 0);
    EXPECT_EQ(session().sell, 0);
    EXPECT_TRUE(ServerConfig::sessionSecret().isEmpty());
    EXPECT_TRUE(errors().first().contains("integer")) << errors().first().toStdString();

    // The clock was pinned when the dialog opened, and 30001 ms is past the thirty-second limit.
    // The next poll therefore rejects the dialog with the time-out box, even though the server
    // keeps answering.
    Clock::advance(30001);
    QTRY_VERIFY(!form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_TRUE(hasBox("客官您好,您的登陆已经超时,请重新登陆!"));
}

TEST_F(Login, ErrorOnScreenHoldsThePoll)
{
    // Not JSON, so the first tick shows an error box.
    server->setReply("pcIsLogin", "<html>busy</html> status");
    TFormLogin form;
    // While the first error box is open, the poll timer fires again.
    MessageBox::setAnsweringMode(false);
    int ticksDuringBox = 0;
    QTimer::singleShot(0, [&] {
        QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
        for (int i = 0; i < 3; ++i) {
            // Ticks while the box is open must not poll again.
            form.Timer_dengluTimer();
            ++ticksDuringBox;
        }
        QApplication::activeModalWidget()->close();
    });
    // Blocks in the error box until the callback closes it.
    form.Timer_dengluTimer();
    MessageBox::setAnsweringMode(true);
    EXPECT_EQ(ticksDuringBox, 3);
    // Only the first tick reached the server; the three ticks during the box sent nothing.
    EXPECT_EQ(server->count("pcIsLogin"), 1);
}

// The till binds the code to itself: every poll of a window carries one secret key,
// each window its own.
TEST_F(Login, EveryPollOfAWindowCarriesItsOwnTillKey)
{
    server->setReply("pcIsLogin", R"({"status":"401","msg":"等待扫码登录"})");
    // The key must be exactly 32 lowercase hexadecimal characters.
    const QRegularExpression wellFormed(QStringLiteral("^[0-9a-f]{32}$"));
    std::vector<std::string> firstKeys;
    for (int window = 0; window < 2; ++window) {
        SCOPED_TRACE(window);
        // Clears the log so headerValues sees only this window's three polls.
        server->clearLog();
        TFormLogin form;
        for (int tick = 0; tick < 3; ++tick)
            form.Timer_dengluTimer();
        const std::vector<std::string> keys = server->headerValues("pcIsLogin", "X-Till-Key");
        ASSERT_EQ(keys.size(), 3u);
        EXPECT_TRUE(wellFormed.match(QString::fromStdString(keys[0])).hasMatch()) << keys[0];
        EXPECT_EQ(keys[1], keys[0]);
        EXPECT_EQ(keys[2], keys[0]);
        EXPECT_EQ(form.tillKey().toStdString(), keys[0]);
        firstKeys.push_back(keys[0]);
    }
    // Two windows get two different keys.
    EXPECT_NE(firstKeys[0], firstKeys[1]);
}

namespace {
// A port of 127.0.0.1 bound but not listening while it lives: connections are refused,
// and no other program can take it meanwhile.
struct ClosedPort {
    // Bound to port 0 of loopback, so the kernel picks a free port; with no listen, a connection
    // to it is refused.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    ClosedPort()
    {
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // If either call fails, port stays 0, which the test asserts against.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port = ntohs(addr.sin_port);
    }
    ~ClosedPort() { ::close(fd); }
    // Not copyable, so the descriptor is closed only once.
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
};
} // namespace

// The line under the code says what the poll meets, each case for real: the server's
// address is what the till cannot reach.
TEST_F(Login, LineUnderTheCodeTellsWhyTheTillCannotLogIn)
{
    const QString cert = workDir() + "/cert.pem", key = workDir() + "/key.pem";
    makeCertificate(cert, key);
    // makeCertificate reports failures through assertions; a fatal one ends the test here.
    if (HasFatalFailure())
        return;
    httplib::SSLServer tls(cert.toUtf8().constData(), key.toUtf8().constData());
    tls.Get("/pcIsLogin", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"status":"401","msg":"等待扫码登录"})", "application/json");
    });
    // Binds to a free port chosen at run time; the listening happens on the thread below.
    const int tlsPort = tls.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { tls.listen_after_bind(); });
    // Waits until the server accepts connections, so the first TLS case does not meet a refusal.
    while (!tls.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    FakeShopServer silent;
    silent.setMode(FakeShopServer::Mode::NeverAnswer);
    const ClosedPort closedPort;
    ASSERT_GT(closedPort.port, 0);
    const QString closed = QStringLiteral("127.0.0.1:%1").arg(closedPort.port);
    // The addresses the lines are expected to name are built from each server's own port.
    const QString silentAddress = QStringLiteral("127.0.0.1:%1").arg(QUrl(silent.baseUrl()).port());
    // A web server that knows no shop requests (a wrong port or address): 404 to each.
    FakeShopServer other;
    const QString otherAddress = QStringLiteral("127.0.0.1:%1").arg(QUrl(other.baseUrl()).port());
    FakeShopServer failing;
    failing.setMode(FakeShopServer::Mode::Http500);
    const QString failingAddress = QStringLiteral("127.0.0.1:%1").arg(QUrl(failing.baseUrl()).port());

    // The three certificate rows differ only in the CA file: none, a missing file, or the
    // generated certificate itself. Only the last is trusted and shows no line. Among the 401
    // replies, waiting shows nothing, while an expired or a used code both show the same line.
    const struct {
        const char* name;
        QString baseUrl; // empty: the fake shop server with `reply`
        QString caFile;
        std::string reply;
        QString line;
    } cases[] = {
        { "waiting for the scan", {}, {}, R"({"status":"401","msg":"等待扫码登录"})", "" },
        { "code expired", {}, {}, R"({"status":"401","msg":"登录码已过期"})", "登录码已失效" },
        { "code used", {}, {}, R"({"status":"401","msg":"登录码已使用"})", "登录码已失效" },
        { "port closed", "http://" + closed + "/", {}, {}, "无法连接服务器 (" + closed + ")" },
        { "unknown host", "http://tallyo-shop.invalid:8080/", {}, {}, "无法连接服务器 (tallyo-shop.invalid:8080)" },
        { "no answer in time", silent.baseUrl(), {}, {}, "无法连接服务器 (" + silentAddress + ")" },
        { "not a shop server", other.baseUrl(), {}, {},
            "该地址不是 Tallyo 服务器 (HTTP 404),请检查服务器地址 (" + otherAddress + ")" },
        { "server error", failing.baseUrl(), {}, {}, "服务器出错 (HTTP 500),请稍后再试 (" + failingAddress + ")" },
        { "certificate not trusted", QStringLiteral("https://127.0.0.1:%1/").arg(tlsPort), {}, {},
            "服务器证书不受信任,请检查 cafile" },
        { "cafile missing", QStringLiteral("https://127.0.0.1:%1/").arg(tlsPort), workDir() + "/none.pem", {},
            "服务器证书不受信任,请检查 cafile" },
        { "certificate trusted", QStringLiteral("https://127.0.0.1:%1/").arg(tlsPort), cert, {}, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The silent server's case ends by the request's time-out: a short one there.
        const bool silentCase = c.baseUrl == silent.baseUrl();
        // The silent server never answers, so its row ends by the request time-out; 500 ms to
        // connect and 1000 ms in total keep the test short, while every other row uses the normal
        // limits.
        ServerConfig::setTimeouts(silentCase ? 500 : kRequestConnectMs, silentCase ? 1000 : kRequestTotalMs);
        ServerConfig::setBaseUrl(c.baseUrl.isEmpty() ? server->baseUrl() : c.baseUrl);
        ServerConfig::setCaFile(c.caFile);
        // For rows that point elsewhere, this reply is never asked for.
        server->setReply("pcIsLogin", c.reply);
        TFormLogin form;
        EXPECT_EQ(form.lbl_zhuangtai->text(), "正在连接服务器…");
        form.Timer_dengluTimer();
        EXPECT_EQ(form.lbl_zhuangtai->text(), c.line);
        EXPECT_EQ(form.result(), 0);
        // Connection trouble shows on the line only, never in a box, and the dialog keeps waiting.
        EXPECT_TRUE(boxes().isEmpty());
        // Once the server answers normally, the line clears.
        ServerConfig::setBaseUrl(server->baseUrl());
        server->setReply("pcIsLogin", R"({"status":"401","msg":"等待扫码登录"})");
        form.Timer_dengluTimer();
        EXPECT_EQ(form.lbl_zhuangtai->text(), "");
    }
    // Stops the TLS server so that its thread's listen returns before the join.
    tls.stop();
    serving.join();
}

TEST_F(Login, UnreachableServerTimesOutAfterThirtySecondsOfTickerTime)
{
    // No server listens, and port 1 on loopback refuses the connections.
    server.reset();
    ServerConfig::setBaseUrl(QStringLiteral("http://127.0.0.1:1/"));
    Clock::pin(QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
    TFormLogin form;
    form.Timer_dengluTimer();
    // Exactly 30000 ms after the pinned start is not yet a time-out.
    Clock::advance(30000);
    form.Timer_dengluTimer();
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_EQ(form.result(), 0);

    // One more millisecond crosses the limit, so the next tick of the opened dialog rejects it.
    Clock::advance(1);
    form.Timer_denglu->setInterval(10);
    form.open();
    QTRY_VERIFY(!form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
    // A time-out closes the dialog but, unlike a refusal, does not ask the program to end.
    EXPECT_FALSE(form.terminationRequested());
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].caption, "登陆超时");
    EXPECT_EQ(boxes()[0].text, "客官您好,您的登陆已经超时,请重新登陆!");
    // Later ticks do not time out again.
    form.Timer_dengluTimer();
    EXPECT_EQ(boxes().size(), 1);
}

TEST_F(Login, SliderChangesEveryOneAndAHalfSecondsAndWrapsToTheFirstPicture)
{
    TFormLogin form;
    // The slider and the poll run on separate timers, at 1.5 s and 3 s.
    EXPECT_EQ(form.tmr1->interval(), 1500);
    EXPECT_EQ(form.Timer_denglu->interval(), 3000);
    EXPECT_TRUE(form.tmr1->isActive());
    EXPECT_TRUE(form.Timer_denglu->isActive());
    ASSERT_EQ(form.img_lunbo->count(), 3);
    QList<int> order;
    // Starting from picture 0, four ticks show 1, 2, then wrap to 0, then 1.
    for (int i = 0; i < 4; ++i) {
        form.tmr1Timer();
        order << form.img_lunbo->currentIndex();
    }
    EXPECT_EQ(order, (QList<int> { 1, 2, 0, 1 }));
}

TEST_F(Login, WindowIsBorderlessWithTheControlsInPlace)
{
    TFormLogin form;
    EXPECT_EQ(form.size(), QSize(753, 490));
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(form.mask().isEmpty());
    EXPECT_FALSE(form.mask().contains(QPoint(0, 0))); // rounded corner cut away
    // (376, 245) is the window's middle, half of 753 by 490 rounded down, and lies inside the
    // mask.
    EXPECT_TRUE(form.mask().contains(QPoint(376, 245)));
    EXPECT_EQ(form.img_lunbo->geometry(), QRect(0, 0, 313, 490));
    EXPECT_EQ(form.scgpnlP_Bk1->geometry(), QRect(338, 37, 389, 412));
    EXPECT_EQ(form.dxBarCode->geometry(), QRect(104, 88, 177, 169));
    // The poll's line, between the code and the button.
    EXPECT_GE(form.lbl_zhuangtai->geometry().top(), form.dxBarCode->geometry().bottom());
    EXPECT_LE(form.lbl_zhuangtai->geometry().bottom(), form.btn1->geometry().top());
    EXPECT_EQ(form.btn1->geometry(), QRect(69, 326, 250, 58));
    EXPECT_EQ(form.btn1->text(), "登陆");
    EXPECT_EQ(form.btn_closewindow->geometry(), QRect(707, 3, 28, 28));
    EXPECT_EQ(form.btn_home->geometry(), QRect(667, 3, 28, 28));
    // Every control is also found by its object name.
    for (const char* name : { "scgpnlP_Bk", "img_lunbo", "scgpnlP_Bk1", "scgplbl1", "dxBarCode", "lbl_zhuangtai",
             "btn1", "scGPLabel1", "btn_closewindow", "btn_home", "tmr1", "Timer_denglu" })
        EXPECT_TRUE(form.findChild<QObject*>(name)) << name;
}

namespace {
QString decodeQr(const QImage& image, const QString& dir)
{
    // Without zbarimg on PATH, the returned marker never equals a payload, so the comparison fails
    // with it as the message.
    const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbar.isEmpty())
        return QStringLiteral("<zbarimg not installed>");
    const QString file = dir + QStringLiteral("/qr.png");
    // The card around the code is white: give the decoder the same margin.
    QImage framed(image.size() + QSize(40, 40), QImage::Format_RGB32);
    framed.fill(Qt::white);
    QPainter(&framed).drawImage(20, 20, image);
    framed.save(file);
    QProcess p;
    // --raw prints only the payload and -q suppresses other output; the process gets up to ten
    // seconds.
    p.start(zbar, { QStringLiteral("--raw"), QStringLiteral("-q"), file });
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}
} // namespace

TEST_F(Login, SessionStartShowsTheQrCodeOfTheTokenAndAScanLogsInWithRights)
{
    // The first poll sees a waiting reply and the second a scan, so the code stays on screen for
    // at least one tick.
    server->setReplies("pcIsLogin", { R"({"status":"401"})", R"({"status":200,"data":{"phone":"13912345678"}})" });
    server->setReply("pcGetAccess", R"({"status":200,"data":{"admin":"0","purchase":"1","sell":"1"}})");
    TFormMain main;
    QString decoded;
    QString shownText;
    int modules = 0;
    QRect inkBox;
    bool onlyBlackAndWhite = true;
    whenModalShown([&](QWidget* w) {
        auto* login = qobject_cast<TFormLogin*>(w);
        ASSERT_TRUE(login);
        shownText = login->dxBarCode->text();
        const QImage image = login->dxBarCode->grab().toImage();
        // The grab is decoded while the dialog is on screen, before the scan closes it.
        decoded = decodeQr(image, workDir());
        modules = login->dxBarCode->modules();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                // Alpha is masked off, so only pure black and pure white count; any other colour
                // means a blurred or scaled code.
                const QRgb px = image.pixel(x, y) & 0xffffff;
                if (px == 0)
                    inkBox |= QRect(x, y, 1, 1);
                else if (px != 0xffffff)
                    onlyBlackAndWhite = false;
            }
        login->Timer_denglu->setInterval(10);
    });
    ASSERT_TRUE(main.FormCreate());
    // Sharp at its size: whole pixels per module, nothing but black and white.
    ASSERT_GT(modules, 20);
    // The black pixels must bound a square whose side is a whole multiple of the module count; for
    // example, 29 modules at 5 pixels each give a side of 145.
    EXPECT_EQ(inkBox.width(), inkBox.height());
    EXPECT_EQ(inkBox.width() % modules, 0) << inkBox.width() << " px for " << modules << " modules";
    EXPECT_TRUE(onlyBlackAndWhite);
    // The code carries the server's base URL, pcLogin and the token.
    const QString expected = server->baseUrl() + "pcLogin?token=" + session().token;
    EXPECT_EQ(shownText, expected);
    EXPECT_EQ(decoded, expected);
    EXPECT_EQ(session().user, "13912345678");
    EXPECT_EQ(session().role, "pay");
    // The status bar shows the user with the middle digits masked.
    EXPECT_EQ(main.statusPanel(1)->text(), "当前用户名:139####5678");
    // Two polls: the waiting one and the scan.
    EXPECT_EQ(server->targetsFor("pcIsLogin").size(), 2);
    EXPECT_EQ(server->targetsFor("pcIsLogin")[0], "/pcIsLogin?token=" + session().token);
}

TEST_F(Login, RefusedSessionAsksForALoginAgainAndKeepsCartAndOutbox)
{
    // The scan reply carries a session secret, which becomes ServerConfig's session and is sent as
    // a bearer token from then on.
    server->setReply("pcIsLogin", R"({"status":200,"data":{"phone":"13912345678"},"session":"s1"})");
    server->setReply("pcGetAccess", R"({"status":200,"data":{"admin":"0","purchase":"0","sell":"1"}})");
    TFormMain main;
    int logins = 0;
    auto fastPoll = [&](QWidget* w) {
        ++logins;
        qobject_cast<TFormLogin*>(w)->Timer_denglu->setInterval(10);
    };
    whenModalShown(fastPoll);
    ASSERT_TRUE(main.FormCreate());
    EXPECT_EQ(ServerConfig::sessionSecret(), "s1");
    // The rights are asked with the new session already.
    EXPECT_EQ(server->lastHeader("pcGetAccess", "Authorization"), "Bearer s1");
    const QString firstToken = session().token;

    // A sale in the cart and one waiting in the outbox when the server ends the session.
    seed().cartLine("1001", "可乐", "2.5", "2.5");
    // A pending sale in the outbox, which must survive the new login.
    Outbox(*dm->con_main)
        .put(Outbox::newSaleId(), session().user, "pcPayOutStock?phone=13912345678", Amount::fromInt(5), "pending");
    server->setReply("pcIsLogin", R"({"status":200,"data":{"phone":"13912345678"},"session":"s2"})");
    server->setReply("pcDsale", R"({"status":"401","msg":"登录已失效,请重新登录"})");
    // Every request now answers HTTP 401, so both pcDsale fetches are refused under session s1.
    server->setHttpStatus(401);
    bool localOffered = true;
    whenModalShown([&](QWidget* w) {
        localOffered = qobject_cast<TFormLogin*>(w)->btn1->isVisibleTo(w);
        fastPoll(w);
    });
    // Two requests refused with the same session: one message, one new login.
    fetchReplyText("pcDsale");
    fetchReplyText("pcDsale");
    // Back to 200 so the new login's polls succeed.
    server->setHttpStatus(200);
    // Waits until the new login has stored the second session.
    QTRY_COMPARE(ServerConfig::sessionSecret(), QStringLiteral("s2"));
    // Gives any further login a chance to appear before counting.
    processEvents(100);
    // Two logins in all: the first start, and one after both refusals.
    EXPECT_EQ(logins, 2);
    // An account till logs in again with an account, never into local mode.
    EXPECT_FALSE(localOffered);
    EXPECT_FALSE(session().isLocal());
    int messages = 0;
    for (const auto& b : boxes())
        messages += b.text == QStringLiteral("登录已失效,请重新登录") ? 1 : 0;
    EXPECT_EQ(messages, 1);
    // The new login used a fresh token and polled with it.
    EXPECT_NE(session().token, firstToken);
    EXPECT_EQ(server->targetsFor("pcIsLogin").last(), "/pcIsLogin?token=" + session().token);
    // The cart's pay row and the outbox entry are still there after the new login.
    Query q(dm->con_main.get());
    q.setSql("select count(*) as n from pay");
    q.open();
    EXPECT_EQ(q.fieldByName("n").asInteger(), 1);
    EXPECT_EQ(Outbox(*dm->con_main).all().size(), 1u);
}

TEST_F(Login, OnlyTheSessionsOwnAccountLogsInAgain)
{
    // The windows open were opened for the cashier's rights: a clerk pairing the till
    // after the session ended is asked for the cashier's account instead.
    server->setReply("pcIsLogin", R"({"status":200,"data":{"phone":"13912345678"},"session":"s1"})");
    server->setReply("pcGetAccess", R"({"status":200,"data":{"admin":"0","purchase":"0","sell":"1"}})");
    TFormMain main;
    whenModalShown([](QWidget* w) { qobject_cast<TFormLogin*>(w)->Timer_denglu->setInterval(10); });
    ASSERT_TRUE(main.FormCreate());

    // The next scan is another account, with its own session.
    server->setReply("pcIsLogin", R"({"status":200,"data":{"phone":"13900000004"},"session":"clerk"})");
    server->setReply("pcGetAccess", R"({"status":200,"data":{"admin":"0","purchase":"1","sell":"0"}})");
    int logins = 0;
    // Runs for the second login window: the cashier's scan and rights are scripted again, so that
    // window logs in with s2.
    const std::function<void(QWidget*)> cashierPairs = [&](QWidget* w) {
        ++logins;
        server->setReply("pcIsLogin", R"({"status":200,"data":{"phone":"13912345678"},"session":"s2"})");
        server->setReply("pcGetAccess", R"({"status":200,"data":{"admin":"0","purchase":"0","sell":"1"}})");
        qobject_cast<TFormLogin*>(w)->Timer_denglu->setInterval(10);
    };
    whenModalShown([&](QWidget* w) {
        // The clerk pairs the first code; the cashier the one asked for after it.
        ++logins;
        auto* form = qobject_cast<TFormLogin*>(w);
        // When the first window finishes, the next window shown gets cashierPairs.
        QObject::connect(form, &QDialog::finished, [&] { whenModalShown(cashierPairs); });
        form->Timer_denglu->setInterval(10);
    });
    server->setReply("pcDsale", R"({"status":"401","msg":"登录已失效,请重新登录"})");
    server->setHttpStatus(401);
    fetchReplyText("pcDsale");
    server->setHttpStatus(200);
    // The session ends up as the cashier's, never the other account's.
    QTRY_COMPARE(ServerConfig::sessionSecret(), QStringLiteral("s2"));
    processEvents(100);
    EXPECT_EQ(logins, 2);
    EXPECT_EQ(session().user, "13912345678");
    EXPECT_EQ(session().sell, 1);
    EXPECT_EQ(session().purchase, 0);
    EXPECT_EQ(main.statusPanel(1)->text(), "当前用户名:139####5678");
    int asked = 0;
    for (const auto& b : boxes())
        asked += b.text == QStringLiteral("请使用账号 139####5678 重新登录") ? 1 : 0;
    // The till asked exactly once for the cashier's own account, shown masked.
    EXPECT_EQ(asked, 1);
}

// The server ended the cashier's session and the code is scanned again: whatever the
// login meets, the till keeps the cashier's account, rights and secret (the ended one,
// or the cashier's new one), and never uses another account's session.
TEST_F(Login, LoggingInAgainKeepsTheSessionsOwnAccountWhateverItMeets)
{
    const std::string cashierScan = R"({"status":200,"data":{"phone":"13912345678"},"session":"s2"})";
    const std::string clerkScan = R"({"status":200,"data":{"phone":"13900000004"},"session":"clerk"})";
    const std::string sellOnly = R"({"status":200,"data":{"admin":"0","purchase":"0","sell":"1"}})";
    const std::string notJson = "<html>status: busy</html>";
    // Only the cashier's scan with readable, granted rights replaces s1 with s2. Every refused,
    // unreadable or other-account outcome keeps s1 and the cashier's rights.
    const struct {
        const char* name;
        std::string scan;
        std::string rights;
        const char* secret; // the session the till holds afterwards
    } cases[] = {
        { "own account, rights refused", cashierScan, R"({"status":"500"})", "s1" },
        { "own account, rights not JSON", cashierScan, notJson, "s1" },
        { "own account, a right not a number", cashierScan, R"({"status":200,"data":{"admin":"x"}})", "s1" },
        { "own account, scan reply not JSON", notJson, sellOnly, "s1" },
        { "other account, rights refused", clerkScan, R"({"status":"500"})", "s1" },
        { "other account, rights not JSON", clerkScan, notJson, "s1" },
        { "other account, rights granted", clerkScan,
            R"({"status":200,"data":{"admin":"1","purchase":"1","sell":"1"}})", "s1" },
        { "own account, rights granted", cashierScan, sellOnly, "s2" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session() = Session {};
        // Each row first logs in afresh as the cashier with session s1.
        server->setReply("pcIsLogin", R"({"status":200,"data":{"phone":"13912345678"},"session":"s1"})");
        server->setReply("pcGetAccess", sellOnly);
        TFormMain main;
        whenModalOf("TFormLogin", [](QWidget* w) { qobject_cast<TFormLogin*>(w)->Timer_denglu->setInterval(10); });
        ASSERT_TRUE(main.FormCreate());
        ASSERT_EQ(session().role, "pay");

        // Clears the log so the checks see only this row's second login.
        server->clearLog();
        server->setReply("pcIsLogin", c.scan);
        server->setReply("pcGetAccess", c.rights);
        // Each login window polls fast and is closed after a few polls unless it ended
        // itself; a code asked for again is not scanned.
        int windows = 0;
        std::function<void(QWidget*)> run = [&](QWidget* w) {
            auto* form = qobject_cast<TFormLogin*>(w);
            // From the second window on, the code is never scanned, so those windows wait until
            // the closer ends them.
            if (++windows > 1)
                server->setReply("pcIsLogin", R"({"status":"401","msg":"等待扫码登录"})");
            const int pollsBefore = server->count("pcIsLogin");
            auto* closer = new QTimer(form);
            // Clicks close once this window has polled three more times than when it opened;
            // pollsBefore is captured by value, so each window keeps its own count.
            QObject::connect(closer, &QTimer::timeout, form, [&, form, pollsBefore] {
                if (server->count("pcIsLogin") >= pollsBefore + 3)
                    form->btn_closewindow->click();
            });
            closer->start(10);
            QObject::connect(form, &QDialog::finished, [&] {
                // At most three windows; each finished window registers the handler for the next.
                if (windows < 3)
                    whenModalOf("TFormLogin", run);
            });
            form->Timer_denglu->setInterval(10);
        };
        whenModalOf("TFormLogin", run);
        // Refusing s1 starts the login again, and the call returns once the windows are done.
        main.sessionRefused(QStringLiteral("s1"));
        // Drops any handler still waiting for a window that will not open.
        cancelPendingModalActions();

        EXPECT_GE(windows, 1);
        EXPECT_EQ(session().user, "13912345678");
        EXPECT_EQ(session().admin, 0);
        EXPECT_EQ(session().purchase, 0);
        EXPECT_EQ(session().sell, 1);
        EXPECT_EQ(session().role, "pay");
        EXPECT_EQ(ServerConfig::sessionSecret(), QString::fromUtf8(c.secret));
        EXPECT_EQ(main.statusPanel(1)->text(), "当前用户名:139####5678");
        // No rights request ever carried the other account's session.
        for (const std::string& sent : server->headerValues("pcGetAccess", "Authorization"))
            EXPECT_NE(sent, "Bearer clerk");
    }
}

TEST_F(Login, RefusedLoginEndsTheSessionStart)
{
    server->setReply("pcIsLogin", R"({"status":200,"data":{"phone":"13912345678"}})");
    // Status "0" refuses the rights, so the session start fails with one box.
    server->setReply("pcGetAccess", R"({"status":"0","msg":"no"})");
    TFormMain main;
    whenModalShown([](QWidget* w) { static_cast<TFormLogin*>(w)->Timer_denglu->setInterval(10); });
    EXPECT_FALSE(main.FormCreate());
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].caption, "权限不足");
    // No user name is shown after the refusal.
    EXPECT_EQ(main.statusPanel(1)->text(), "当前用户名:");
}

TEST_F(Login, DraggingTheBackgroundMovesTheWindow)
{
    TFormLogin form;
    form.move(100, 100);
    form.show();
    QTRY_VERIFY(form.isVisible());
    const QPoint before = form.pos();
    const QPoint grip(500, 12); // background between the card and the top buttons
    // The grip must be bare background; otherwise the press would go to a child.
    ASSERT_EQ(form.scgpnlP_Bk->childAt(grip), nullptr);
    QTest::mousePress(form.scgpnlP_Bk, Qt::LeftButton, {}, grip);
    // Headless there is no window manager to hand the move to: the window follows the mouse.
    const QPoint to = form.scgpnlP_Bk->mapToGlobal(grip) + QPoint(40, 25);
    // Moves with the left button held, 40 and 25 pixels further, and the window must move by the
    // same amount.
    QMouseEvent move(QEvent::MouseMove, form.scgpnlP_Bk->mapFromGlobal(to), to, Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(form.scgpnlP_Bk, &move);
    EXPECT_EQ(form.pos(), before + QPoint(40, 25));
    QTest::mouseRelease(form.scgpnlP_Bk, Qt::LeftButton, {}, grip);
}
