/*
 * Drives the shift-handover window TFormExchange against the fake server. Tests click its buttons,
 * then read the clock label's text and colour, the report list rows, the combo box and the tips
 * and boxes the test environment records. Every test starts from an account session for a fixed
 * phone with the "boss" role. The recorded targets show that phone and shop_id=1 on each request.
 * Opening through openShiftHandover runs the clock-state query before the window is shown modally.
 * The last test runs the application event loop to show that a successful clock-out ends the
 * program and frees the main window with its child windows.
 */
#include "FormControls.h"
#include "TestEnv.h"

#include "attendance/UnitExchange.h"
#include "core/Session.h"
#include "mainwin/UnitMain.h"
#include "sales/UnitPay.h"
#include "stock/UnitEnter.h"
#include "gui/ReportList.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

class ExchangeWindow : public TestEnv {
protected:
    void SetUp() override
    {
        // The base setup runs first, so the server and recorders exist before the session is set.
        TestEnv::SetUp();
        accountSession("13800000000", "boss");
    }

    // Each call makes a new window, and m_form then points at the latest one. So labelColour and
    // the checks inside loops read the window just opened.
    TFormExchange& open()
    {
        m_form = new TFormExchange; // TearDown frees it
        m_form->show();
        return *m_form;
    }

    // The cases expect red here once signed in and black otherwise.
    QColor labelColour() const { return m_form->Label_daka->palette().color(QPalette::WindowText); }

    // Each row is its first four columns joined by '|'. Column 0 is a running number starting at
    // 1, as the expected rows show.
    static QStringList rows(const ReportList* list)
    {
        QStringList out;
        for (int r = 0; r < list->rowCount(); ++r)
            out << QStringList { list->cell(r, 0), list->cell(r, 1), list->cell(r, 2), list->cell(r, 3) }.join("|");
        return out;
    }

    QPointer<TFormExchange> m_form;
};

// Status 200 and "401" both mark the label signed in, in red, with no tip. "500" shows the error
// text in black with the clock-in failure tip. A reply without the word, or an empty reply, leaves
// the label unsigned with its own tip.
TEST_F(ExchangeWindow, ClockInOutcomes)
{
    struct Case {
        const char* reply;
        const char* label;
        QColor colour;
        QList<TipManager::Tip> tips;
    };
    const Case cases[] = {
        { R"({"status":200})", "打卡状态:已打卡", Qt::red, {} },
        { R"({"status":"401"})", "打卡状态:已打卡", Qt::red, {} },
        { R"({"status":"500"})", "打卡状态:打卡错误", Qt::black, { { "连接异常", "打卡失败" } } },
        { R"({"msg":"x"})", "打卡状态:未打卡", Qt::black, { { "连接异常", "打卡状态查询失败" } } },
        { "", "打卡状态:未打卡", Qt::black, { { "连接异常", "异常状态" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        TipManager::instance()->clearHistory();
        server->setReply("pcGoClick", c.reply);
        TFormExchange& w = open();
        w.Button_daka->click();
        EXPECT_EQ(w.Label_daka->text(), QString::fromUtf8(c.label));
        EXPECT_EQ(labelColour(), c.colour);
        EXPECT_EQ(tips(), c.tips);
    }
    // The first clock-in request carries the session phone and shop_id as query parameters.
    EXPECT_EQ(server->targetsFor("pcGoClick").first(), "/pcGoClick?phone=13800000000&shop_id=1");
}

// The checks run inside the modal callback, while the window is up, so they see its state just as
// it was shown. One pcSaleClick per case shows the query ran exactly once before showing. Even a
// failed or missing reply still opens the window.
TEST_F(ExchangeWindow, OpeningAsksTheClockInStateFirstAndAlwaysShowsTheWindow)
{
    struct Case {
        const char* reply;
        const char* label;
        QColor colour;
        QList<TipManager::Tip> tips;
    };
    const Case cases[] = {
        { R"({"is_sign":1})", "打卡状态:已打卡", Qt::red, {} },
        { R"({"is_sign":"0","status":200})", "打卡状态:未打卡", Qt::black, {} },
        { "", "打卡状态:未打卡", Qt::black, { { "连接异常", "异常状态" } } },
        { R"({"status":200})", "打卡状态:未打卡", Qt::black, { { "连接异常", "打卡状态查询失败" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        TipManager::instance()->clearHistory();
        // The log is cleared, so the count of 1 belongs to this case alone.
        server->clearLog();
        server->setReply("pcSaleClick", c.reply);
        bool shown = false;
        whenModalShown([&](QWidget* modal) {
            auto* w = qobject_cast<TFormExchange*>(modal);
            ASSERT_NE(w, nullptr);
            shown = true;
            EXPECT_EQ(w->windowTitle(), "交换班");
            EXPECT_EQ(w->Label_daka->text(), QString::fromUtf8(c.label));
            EXPECT_EQ(w->Label_daka->palette().color(QPalette::WindowText), c.colour);
            // The state query ran before the window was shown.
            EXPECT_EQ(tips(), c.tips);
            EXPECT_EQ(server->count("pcSaleClick"), 1);
            w->close();
        });
        openShiftHandover(nullptr);
        EXPECT_TRUE(shown);
    }
}

TEST_F(ExchangeWindow, StaffControlsOnlyForTheOwner)
{
    server->setReply("pcSaleClick", R"({"is_sign":0})");
    // The role is changed after opening, and prepare() is called again to re-apply it. Only "boss"
    // enables the staff controls; the empty role counts as not the owner.
    for (const char* role : { "boss", "pay", "enter", "" }) {
        SCOPED_TRACE(role);
        TFormExchange& w = open();
        session().role = role;
        w.prepare();
        const bool owner = QString(role) == "boss";
        EXPECT_EQ(w.cbb_chaxun->isEnabled(), owner);
        EXPECT_EQ(w.Button_kaishichaxun->isEnabled(), owner);
        EXPECT_EQ(w.Button_mingdan->isEnabled(), owner);
        EXPECT_TRUE(w.Button_chaxun->isEnabled());
        EXPECT_TRUE(w.Button_daka->isEnabled());
        EXPECT_TRUE(w.Button_exit->isEnabled());
    }
}

TEST_F(ExchangeWindow, OwnRecordsFillTheListAndAreClearedBeforeEachQuery)
{
    // The replies are used in order, one per click. The first fills two rows, and the second
    // record has no login_out_time, so its last column is empty.
    server->setReplies("pcQueryLog",
        { R"({"status":200,"phone":[{"date":"2026-05-19","login_time":"08:58","login_out_time":"18:02"},
                                                  {"date":"2026-05-20","login_time":"09:01"}]})",
            R"({"status":401})", R"({"status":200,"phone":[]})", R"({"status":200})", "" });
    TFormExchange& w = open();
    w.Button_chaxun->click();
    EXPECT_EQ(rows(w.lv_old_date), (QStringList { "1|2026-05-19|08:58|18:02", "2|2026-05-20|09:01|" }));
    EXPECT_TRUE(tips().isEmpty());
    EXPECT_EQ(server->targets().last(), "/pcQueryLog?phone=13800000000&shop_id=1");

    const QList<TipManager::Tip> expected[] = {
        { { "打卡记录提示", "无打卡记录" } },
        { { "服务器异常", "用户查询为空" } },
        { { "服务器异常", "用户查询为空" } },
        { { "连接异常", "异常状态" } },
    };
    // Each click empties the list before the query. Failing replies therefore leave zero rows: 401
    // gives NoRecords, an empty or absent array gives Empty, and an empty reply gives the
    // connection tip.
    for (const auto& tip : expected) {
        TipManager::instance()->clearHistory();
        w.Button_chaxun->click();
        EXPECT_EQ(w.lv_old_date->rowCount(), 0);
        EXPECT_EQ(tips(), tip);
    }
}

TEST_F(ExchangeWindow, StaffListThenAStaffMembersRecords)
{
    // The phones come as a string and as a number, and both end up as digit text in the combo.
    server->setReply("pcGetSalePhone", R"({"status":200,"data":[{"phone":"13911112222"},{"phone":13933334444}]})");
    server->setReply("pcQueryLog", R"({"status":"200","phone":[{"date":"d","login_time":"t","login_out_time":null}]})");
    TFormExchange& w = open();
    w.prepare();
    w.cbb_chaxun->setEditText("typed");
    // Fetching the list replaces the typed text, and the first phone becomes the current text.
    w.Button_mingdan->click();
    ASSERT_EQ(w.cbb_chaxun->count(), 2);
    EXPECT_EQ(w.cbb_chaxun->itemText(1), "13933334444");
    EXPECT_EQ(w.cbb_chaxun->currentText(), "13911112222");

    // The combo's current text goes out as queryphone. A null login_out_time shows as an empty
    // column.
    w.Button_kaishichaxun->click();
    EXPECT_EQ(server->targetsFor("pcQueryLog"),
        QStringList { "/pcQueryLog?phone=13800000000&shop_id=1&queryphone=13911112222" });
    EXPECT_EQ(rows(w.lv_old_date), QStringList { "1|d|t|" });

    // A number typed without fetching the list.
    w.cbb_chaxun->setEditText("13955556666");
    w.Button_kaishichaxun->click();
    EXPECT_EQ(server->lastParams("pcQueryLog").at("queryphone"), "13955556666");
    EXPECT_EQ(w.lv_old_date->rowCount(), 1);
}

TEST_F(ExchangeWindow, StaffListOutcomes)
{
    // The last reply has data but no status, so it is judged MissingWord.
    server->setReplies(
        "pcGetSalePhone", { R"({"status":200,"data":[]})", R"({"status":401})", R"({"status":0})", R"({"data":[]})" });
    TFormExchange& w = open();
    w.prepare();
    const QList<TipManager::Tip> expected[] = {
        { { "服务器异常", "用户查询为空" } },
        { { "提示", "无记录" } },
        { { "连接异常", "查询失败" } },
        { { "连接异常", "打卡状态查询失败" } },
    };
    // An "old" item is added before each click to show that every failing reply empties the combo
    // and its text.
    for (const auto& tip : expected) {
        w.cbb_chaxun->addItem("old");
        TipManager::instance()->clearHistory();
        w.Button_mingdan->click();
        EXPECT_EQ(tips(), tip);
        EXPECT_EQ(w.cbb_chaxun->count(), 0);
        EXPECT_EQ(w.cbb_chaxun->currentText(), "");
    }
}

TEST_F(ExchangeWindow, EmptyComboWarnsAndSendsNothing)
{
    server->setReply("pcQueryLog", R"({"status":200,"phone":[{"date":"d","login_time":"t","login_out_time":"o"}]})");
    TFormExchange& w = open();
    w.prepare();
    // Clearing the log after prepare() means the own-records query is the only request counted.
    server->clearLog();
    w.Button_chaxun->click();
    ASSERT_EQ(w.lv_old_date->rowCount(), 1);
    // An empty combo gives the warning box and sends no request, and the list keeps the row it
    // had.
    w.Button_kaishichaxun->click();
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].caption, "警告");
    EXPECT_EQ(boxes()[0].text, "客官您好,指定的查询号码不能为空!");
    EXPECT_EQ(server->targets().size(), 1);
    EXPECT_EQ(w.lv_old_date->rowCount(), 1);
}

TEST_F(ExchangeWindow, LocalModeSendsTheLocalUserMarker)
{
    localSession();
    server->setReply("pcGoClick", R"({"status":200})");
    TFormExchange& w = open();
    w.Button_daka->click();
    // In local mode the phone parameter is the local-user marker, not a number.
    EXPECT_EQ(QString::fromStdString(server->lastParams("pcGoClick").at("phone")), kLocalUser);
    EXPECT_EQ(w.Label_daka->text(), "打卡状态:已打卡");
}

TEST_F(ExchangeWindow, FailedClockOutKeepsTheProgramRunning)
{
    // Status "401" fails clock-out. The tip shows, the label keeps its unsigned text, and the
    // window stays visible with no box.
    server->setReply("pcLoginOut", R"({"status":"401"})");
    TFormExchange& w = open();
    w.Button_exit->click();
    EXPECT_EQ(tips(), (QList<TipManager::Tip> { { "下班打卡失败", "下班次数超出限制或数据连接异常!" } }));
    EXPECT_EQ(w.Label_daka->text(), "打卡状态:未打卡");
    processEvents(50);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_F(ExchangeWindow, SuccessfulClockOutEndsTheProgram)
{
    localSession("boss");
    server->setReply("pcSaleClick", R"({"is_sign":1})");
    server->setReply("pcLoginOut", R"({"status":200})");
    // The main window with the cashier and stock-in windows open, as at the counter.
    auto* main = new TFormMain; // TearDown frees it if it is still there
    main->show();
    main->addChildWindow(new TFormPay);
    main->addChildWindow(new TFormEnter);
    const QList<QWidget*> children = main->childWindows();
    ASSERT_EQ(children.size(), 2);
    QList<QPointer<QWidget>> working(children.begin(), children.end());
    QPointer<TFormMain> mainGuard(main);

    bool asked = false;
    // Queued with a zero delay, so the opening and the clicks happen inside QApplication::exec
    // below. The modal callback checks that the state query ran once and marked the label signed
    // in, then clicks clock-out.
    QTimer::singleShot(0, main, [&] {
        whenModalShown([&](QWidget* modal) {
            auto* w = qobject_cast<TFormExchange*>(modal);
            ASSERT_NE(w, nullptr);
            asked = server->count("pcSaleClick") == 1 && w->Label_daka->text() == "打卡状态:已打卡";
            w->Button_exit->click();
        });
        main->dxBarLargeButton6->click();
    });
    // A program that does not end fails the test here instead of hanging.
    QTimer guard;
    guard.setSingleShot(true);
    bool timedOut = false;
    // If the program has not ended within ten seconds, exit code 99 makes rc fail the check.
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        QApplication::exit(99);
    });
    guard.start(10000);
    // The loop returns 0 only when clock-out ends the program by itself.
    const int rc = QApplication::exec();
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(asked);
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].text, "下班打卡成功");
    EXPECT_EQ(boxes()[0].caption, QGuiApplication::applicationDisplayName());
    EXPECT_EQ(server->count("pcLoginOut"), 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // After the loop the main window still exists, only hidden, so the test deletes it itself.
    ASSERT_TRUE(mainGuard);
    EXPECT_FALSE(main->isVisible());
    // The program's end frees the main window and with it the working windows.
    delete main;
    processEvents();
    // The QPointers go null once deleting the main window frees its child windows.
    for (const auto& w : working)
        EXPECT_TRUE(w.isNull());
}

TEST_F(ExchangeWindow, HasEveryControlOfTheDescriptionWithItsCaption)
{
    const auto button = &QPushButton::staticMetaObject;
    // Each entry gives the control's class, object name and, where listed, its caption text.
    expectControls(&open(),
        {
            { button, "Button_daka", "今日上班打卡" },
            { &QLabel::staticMetaObject, "Label_daka", "打卡状态:未打卡" },
            { button, "Button_exit", "今日下班打卡" },
            { button, "Button_chaxun", "开始查询打卡记录" },
            { &QLabel::staticMetaObject, "Label19", "查询人员名单:" },
            { &QComboBox::staticMetaObject, "cbb_chaxun" },
            { button, "Button_kaishichaxun", "开始查询" },
            { button, "Button_mingdan", "获取工作人员名单" },
            { &ReportList::staticMetaObject, "lv_old_date" },
        });
}
