/*
 * Exercises the application shell under the TestEnv fixture. An exception thrown from a slot
 * wrapped by guarded, or from a widget's event handler, lands in the fixture's error list and the
 * program carries on. Tips from ShowTip stack without taking focus and close on a click or after
 * their display time. TFormMain::FormCreate runs the session start: it ensures the config file,
 * runs the login callback or the modal login window, then sets the role, the status panel and the
 * server base URL from the config. session() is global, so tests reset it or rewrite the config
 * before each FormCreate.
 */
#include "TestEnv.h"

#include "core/ReplyEnvelope.h"
#include "core/ServerConfig.h"
#include "core/UDm.h"
#include "core/uGetDataThread.h"
#include "gui/TallyoApplication.h"
#include "mainwin/UnitMain.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

class App : public TestEnv { };

TEST_F(App, ExceptionInAHandlerShowsTheErrorAndTheProgramGoesOn)
{
    // The queued replies are served in order: HTML text and a JSON array are not valid envelopes,
    // so the first two clicks throw inside the handler; the third reply is valid and lets the
    // handler finish.
    server->setReplies("pcNotice", { "<html>oops</html>", R"([1,2])", R"({"status":"200"})" });
    QPushButton button;
    int finished = 0;
    QObject::connect(&button, &QPushButton::clicked, guarded([&] {
        ReplyEnvelope::parse(fetchReplyText("pcNotice"));
        ++finished;
    }));
    button.click();
    button.click();
    ASSERT_EQ(errors().size(), 2);
    // The HTML reply fails as JSON, so the message must say so.
    EXPECT_TRUE(errors()[0].contains("JSON")) << errors()[0].toStdString();
    EXPECT_EQ(finished, 0);
    button.click();
    EXPECT_EQ(finished, 1);
    // The successful click adds no error, and the error count stays at 2.
    EXPECT_EQ(errors().size(), 2);
}

TEST_F(App, ExceptionLeavingAnEventHandlerIsCaughtByTheApplication)
{
    struct Throwing : QWidget {
        void keyPressEvent(QKeyEvent*) override { throw ConversionError("'abc' is not a valid integer value"); }
    } w;
    // The exception leaves keyPressEvent itself; the test can only reach the next line if the
    // application caught it and recorded its message.
    QTest::keyClick(&w, Qt::Key_A);
    EXPECT_EQ(errors(), QStringList({ "'abc' is not a valid integer value" }));
}

TEST_F(App, TipsStackCloseByClickAndNeverTakeTheFocus)
{
    QLineEdit edit;
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    QTRY_VERIFY(edit.hasFocus());

    ShowTip("收银提示", "first");
    ShowTip("连接异常", "second");
    // visibleTips lists the tips in the order they were shown, so index 1 is the later one.
    const auto visible = TipManager::instance()->visibleTips();
    ASSERT_EQ(visible.size(), 2);
    EXPECT_EQ(visible[1], (TipManager::Tip { "连接异常", "second" }));
    // Focus and typed keys stay in the edit, so showing a tip never activates it.
    EXPECT_TRUE(edit.hasFocus());
    QTest::keyClicks(&edit, "123");
    EXPECT_EQ(edit.text(), "123");

    QList<QWidget*> tipWidgets;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("AlertTip") && w->isVisible())
            tipWidgets << w;
    ASSERT_EQ(tipWidgets.size(), 2);
    // Stacked tips sit at different heights.
    EXPECT_NE(tipWidgets[0]->geometry().top(), tipWidgets[1]->geometry().top());
    QTest::mouseClick(tipWidgets[0], Qt::LeftButton);
    // QTRY, because the clicked tip may close a little later.
    QTRY_COMPARE(TipManager::instance()->visibleTips().size(), 1);
}

TEST_F(App, TipsCloseByThemselves)
{
    // A short display time applies to this tip; the long time is set back right away for later
    // tips, yet this tip is still expected to close by itself.
    TipManager::instance()->setDisplayTimeMs(50);
    ShowTip("a", "b");
    TipManager::instance()->setDisplayTimeMs(5000);
    EXPECT_EQ(TipManager::instance()->visibleTips().size(), 1);
    QTRY_VERIFY(TipManager::instance()->visibleTips().isEmpty());
}

TEST_F(App, DataModuleGreets)
{
    // A second data module on the same tip manager; DataModuleCreate shows the greeting tip.
    TDM other(TipManager::instance());
    other.DataModuleCreate();
    EXPECT_TRUE(hasTip("客官您好", "Tallyo已启动"));
    // Points the global DM back at the fixture's module, since other goes away at the end of the
    // test.
    DM = dm.get();
}

TEST_F(App, SessionStartInLocalModeCreatesTheConfigUnderTheCurrentDirectory)
{
    // With no config file, FormCreate has to create it.
    QFile::remove(configPath());
    TFormMain main;
    // The session start shows the login window; its log-in button starts local mode.
    whenModalShown([](QWidget* login) { login->findChild<QPushButton*>("btn1")->click(); });
    ASSERT_TRUE(main.FormCreate());
    EXPECT_TRUE(QFile::exists(configPath()));
    // The file is created empty.
    EXPECT_EQ(QFile(configPath()).size(), 0);
    EXPECT_EQ(session().configPath, configPath());
    EXPECT_EQ(session().token.size(), 11);
    EXPECT_EQ(session().user, kLocalUser);
    EXPECT_EQ(session().role, "boss");
    EXPECT_EQ(main.statusPanel(1)->text(), "当前用户名:单机用户");
    EXPECT_EQ(main.size(), QSize(1024, 800));
    // The timer runs once an hour: 3600000 ms.
    EXPECT_EQ(main.Timer1->interval(), 3600000);
}

TEST_F(App, SessionStartInAccountModeByRights)
{
    // In these rows an 11-digit user shows with its middle four digits masked; admin gives "boss",
    // otherwise sell with purchase gives "pay". A 10- or 12-digit user gets no role and an empty
    // name on the panel.
    const struct {
        const char* user;
        int admin, sell, purchase;
        const char* role;
        const char* panel;
    } cases[] = {
        { "12345678901", 0, 1, 1, "pay", "当前用户名:123####8901" },
        { "12345678901", 1, 1, 1, "boss", "当前用户名:123####8901" },
        { "1234567890", 1, 0, 0, "", "当前用户名:" },
        { "123456789012", 1, 0, 0, "", "当前用户名:" },
    };
    for (const auto& c : cases) {
        // session() outlives each FormCreate, so each row starts from an empty Session.
        session() = Session {};
        TFormMain main;
        // Replacing login skips the window and sets the rights directly.
        main.login = [&] {
            session().user = c.user;
            session().admin = c.admin;
            session().sell = c.sell;
            session().purchase = c.purchase;
            return true;
        };
        ASSERT_TRUE(main.FormCreate());
        EXPECT_EQ(session().role, QString::fromUtf8(c.role)) << c.user;
        EXPECT_EQ(main.statusPanel(1)->text(), QString::fromUtf8(c.panel)) << c.user;
    }
}

TEST_F(App, ExistingConfigIsUntouchedAndRefusedLoginEndsTheStart)
{
    WriteIniString(configPath(), "Receipt", "title", "小店");
    // Snapshot of the file's bytes, taken before the session start.
    const QByteArray before = [&] {
        QFile f(configPath());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    TFormMain main;
    main.login = [] { return false; };
    // A refused login makes FormCreate return false and leaves the existing file byte for byte.
    EXPECT_FALSE(main.FormCreate());
    QFile f(configPath());
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), before);
}

TEST_F(App, ServerAddressComesFromTheConfigFile)
{
    WriteIniString(configPath(), "server", "baseurl", server->baseUrl());
    // An unreachable address is set first, so the later check shows that FormCreate read the
    // address from the config.
    ServerConfig::setBaseUrl("http://127.0.0.1:1/");
    const auto localLogin = [] {
        session().user = kLocalUser;
        return true;
    };
    TFormMain main;
    main.login = localLogin;
    ASSERT_TRUE(main.FormCreate());
    EXPECT_EQ(ServerConfig::baseUrl(), server->baseUrl());

    // An empty baseurl falls back to kDefaultBaseUrl.
    WriteIniString(configPath(), "server", "baseurl", "");
    TFormMain other;
    other.login = localLogin;
    ASSERT_TRUE(other.FormCreate());
    EXPECT_EQ(ServerConfig::baseUrl(), ServerConfig::kDefaultBaseUrl);
}
