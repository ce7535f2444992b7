/*
 * Drives TFormMain through its start, status bar, role-dependent workbench, alliance window,
 * tabbed child windows, accessibility tree, tab focus handling, and the outbox and offline panels.
 * The fixture's start writes the fake server's address into the configuration file and swaps the
 * login step for a lambda that fills the session, so FormCreate runs without a dialog. Most tests
 * set up a session with localSession or accountSession, press a bar button or call its click
 * handler, then inspect childWindows, tips and the fake server's recorded requests. Deletions and
 * cross-thread state changes are awaited with QTRY_ macros, because one processEvents may not be
 * enough.
 */
#include "FormControls.h"
#include "core/Outbox.h"
#include "core/OutboxWorker.h"
#include "TestEnv.h"

#include "core/ServerConfig.h"
#include "core/ServerLink.h"
#include "core/Session.h"
#include "core/SiteAddresses.h"
#include "gui/Controls.h"
#include "gui/platform/WebView.h"
#include "mainwin/Notice.h"
#include "mainwin/UnitBusiness.h"
#include "mainwin/UnitMain.h"
#include "platform/OpenUrl.h"
#include "sales/Cart.h"
#include "sales/SaleHandOver.h"
#include "sales/UnitJournal.h"
#include "sales/UnitPay.h"
#include "stock/UnitEnter.h"

#include <QAccessible>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <thread>
#include <QLabel>
#include <QTreeWidget>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QHelpEvent>
#include <QApplication>

// Fixture adding a session start with a chosen user and flags on top of TestEnv's fake server,
// configuration file and session helpers.
class MainWindow : public TestEnv {
protected:
    // A session start whose login is the given session.
    void start(TFormMain& main, const QString& user, int admin = 0, int sell = 0, int purchase = 0)
    {
        // The session start reads the server's address from the configuration file.
        WriteIniString(configPath(), "server", "baseurl", server->baseUrl());
        // The lambda captures by value, so it keeps user and the flags after start returns. It
        // always reports a successful login.
        main.login = [=] {
            session().user = user;
            session().admin = admin;
            session().sell = sell;
            session().purchase = purchase;
            return true;
        };
        // A failed ASSERT here returns only from start, and the calling test goes on.
        ASSERT_TRUE(main.FormCreate());
    }
};

TEST_F(MainWindow, BarAndStatusBarAsDesigned)
{
    TFormMain main;
    main.show();
    // Lets the layout settle, so the sizes and the clipping check below see the real geometry.
    processEvents();
    // The exact spacing inside the labels is part of the design and is compared as it is.
    EXPECT_EQ(main.dxBarLargeButton3->text(), " 商      盟  ");
    EXPECT_EQ(main.dxBarLargeButton6->text(), "交 换 班");
    EXPECT_EQ(main.dxBarLargeButton2->text(), "我的工作台");
    for (QToolButton* b : { main.dxBarLargeButton3, main.dxBarLargeButton6, main.dxBarLargeButton2 }) {
        // All three buttons share one fixed size, and each one's tooltip repeats its text.
        EXPECT_EQ(b->size(), QSize(120, 70));
        EXPECT_EQ(b->toolTip(), b->text());
        EXPECT_FALSE(b->icon().isNull());
    }
    EXPECT_FALSE(main.dxBarStatic1->pixmap().isNull());
    EXPECT_FALSE(main.dxBarManager1->isMovable());
    EXPECT_EQ(main.statusPanel(0)->text(), "当前版本:2.6");
    EXPECT_EQ(main.statusPanel(1)->text(), "当前用户名:");
    EXPECT_EQ(main.statusPanel(2)->text(), "官方网站 :  " + SiteAddresses::kMakerSite + "xz.html");
    EXPECT_EQ(main.statusPanel(3)->text(), "Tallyoruv");
    // Only the first three panels are checked for clipping, because panel 3 holds the notice and
    // is elided instead.
    for (int i = 0; i < 3; ++i) {
        QLabel* panel = main.statusPanel(i);
        EXPECT_LE(panel->fontMetrics().horizontalAdvance(panel->text()), panel->contentsRect().width())
            << "panel " << i << " is clipped";
    }
    // Before FormCreate the timer ticks every second, to clear the design text. After a start it
    // is hourly, as HourlyClearingOfTheNotice shows.
    EXPECT_TRUE(main.Timer1->isActive());
    EXPECT_EQ(main.Timer1->interval(), 1000);
    // The design text goes within a second, also while the login window would be open.
    QTRY_COMPARE(main.statusPanel(3)->text(), QString());

    // A click on the website panel goes through OpenUrl, which the test reads back in place of a
    // real browser.
    QTest::mouseClick(main.statusPanel(2), Qt::LeftButton);
    EXPECT_EQ(OpenUrl::opened(), QStringList { SiteAddresses::kMakerSite + "xz.html" });
}

TEST_F(MainWindow, MainAndAllianceWindowsHoldEveryControlOfTheirDescriptionByName)
{
    TFormMain main;
    // expectControls checks that each named child exists with at least the given meta-object type.
    // dxBarStatic2 only has to be a QWidget.
    expectControls(&main,
        { { &QMdiArea::staticMetaObject, "dxTabbedMDIManager1" }, { &QToolBar::staticMetaObject, "dxBarManager1" },
            { &QLabel::staticMetaObject, "dxBarStatic1" }, { &QWidget::staticMetaObject, "dxBarStatic2" },
            { &QToolButton::staticMetaObject, "dxBarLargeButton3" },
            { &QToolButton::staticMetaObject, "dxBarLargeButton6" },
            { &QToolButton::staticMetaObject, "dxBarLargeButton2" }, { &QStatusBar::staticMetaObject, "dxStatusBar" },
            { &QTimer::staticMetaObject, "Timer1" } });

    TFormBusiness business;
    expectControls(&business,
        { { &WebView::staticMetaObject, "WebBrowser1" }, { &QLabel::staticMetaObject, "lbl_tishi" },
            { &QPushButton::staticMetaObject, "scGPButton_fukuan" } });
}

TEST_F(MainWindow, NoticeAtSessionStart)
{
    const struct {
        const char* name;
        std::string reply; // empty: the request fails
        const char* shown;
    } cases[] = {
        { "notice", R"({"status":"200","data":[{"text":"今日会员双倍积分"},{"text":"second"}]})", "今日会员双倍积分" },
        { "status as a number", R"({"status":200,"data":[{"text":"店庆"}]})", "店庆" },
        { "number text", R"({"status":200,"data":[{"text":2026}]})", "2026" },
        { "empty data", R"({"status":"200","data":[]})", "" },
        { "missing text", R"({"status":"200","data":[{"title":"x"}]})", "" },
        { "refused", R"({"status":"401","data":[{"text":"x"}]})", "" },
        { "failed request", "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new server and base URL, so requests recorded by an earlier case cannot
        // count toward this one.
        server = std::make_unique<FakeShopServer>();
        ServerConfig::setBaseUrl(server->baseUrl());
        // With no reply set, the request fails, which is the last case.
        if (!c.reply.empty())
            server->setReply("pcNotice", c.reply);
        TFormMain main;
        start(main, kLocalUser);
        // The cases show what is accepted. Status may be a string or a number, a numeric text is
        // shown as its digits, and only the first entry is used. A non-200 status, empty data, a
        // missing text field and a failed request all leave the panel empty.
        EXPECT_EQ(main.statusPanel(3)->text(), QString::fromUtf8(c.shown));
        // Each start asks for the notice exactly once.
        EXPECT_EQ(server->targetsFor("pcNotice"), QStringList { "/pcNotice" });
        // None of these replies, including the refusal and the failed request, may log an error.
        EXPECT_TRUE(errors().isEmpty());
    }
}

TEST_F(MainWindow, TheNoticeIsShownAsTextNeverAsMarkup)
{
    // Whoever sets the shop's notice must not restyle the window or show local files.
    QSize shown[2];
    // The second notice holds markup. If it were rendered, it would enlarge the font and load an
    // image; as plain text it is only a long string of characters.
    const char* notices[2] = { "大", R"(<span style=\"font-size:40px\">大</span><img src=\"/etc/x.png\">)" };
    for (int i = 0; i < 2; ++i) {
        server = std::make_unique<FakeShopServer>();
        ServerConfig::setBaseUrl(server->baseUrl());
        // The notice goes into the JSON as it is. The backslash-quotes in the raw string are valid
        // JSON escapes, so the parsed text has plain quotes.
        server->setReply("pcNotice", std::string(R"({"status":"200","data":[{"text":")") + notices[i] + "\"}]}");
        TFormMain main;
        start(main, kLocalUser);
        shown[i] = main.statusPanel(3)->sizeHint();
        if (i == 1) {
            // The panel keeps the tags verbatim.
            EXPECT_TRUE(main.statusPanel(3)->text().startsWith("<span")) << main.statusPanel(3)->text().toStdString();
        }
    }
    // Markup read as text keeps the one-line height of a single character. Its width grows more
    // than tenfold because every tag character is drawn.
    EXPECT_EQ(shown[1].height(), shown[0].height());
    EXPECT_GT(shown[1].width(), shown[0].width() * 10); // the tags are there to read
}

TEST_F(MainWindow, ALongNoticeEndsInAnEllipsisAndShowsWhollyAsItsTip)
{
    // The shop's notice has no length limit; the window must not widen for it, and the
    // cashier must see that there is more and be able to read it.
    QString notice;
    // Forty repetitions make a notice far wider than the 1024-pixel window.
    for (int i = 0; i < 40; ++i)
        notice += QStringLiteral("今日盘点%1号货架,").arg(i);
    server->setReply("pcNotice", R"({"status":"200","data":[{"text":")" + notice.toStdString() + "\"}]}");
    TFormMain main;
    start(main, kLocalUser);
    // Not filling the test platform's small screen: the width the session start sets.
    main.setWindowState(Qt::WindowNoState);
    main.resize(1024, 700);
    main.show();
    processEvents();
    // The notice panel must be an ElidedLabel. Its text() keeps the whole notice, while
    // shownText() is what is drawn.
    auto* panel = qobject_cast<ElidedLabel*>(main.statusPanel(3));
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->text(), notice);
    EXPECT_EQ(main.width(), 1024);
    // The panel still gets a usable share of the bar, so the elided start of the notice can be
    // read.
    EXPECT_GT(panel->width(), 100);
    // U+2026 is the single-character ellipsis that ends the elided text.
    EXPECT_TRUE(panel->shownText().endsWith(QChar(0x2026))) << panel->shownText().toStdString();
    EXPECT_LE(panel->fontMetrics().horizontalAdvance(panel->shownText()), panel->contentsRect().width());
    // A synthetic tooltip event at (5, 5) inside the panel, sent directly, stands in for hovering.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), panel->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(panel, &help);
    EXPECT_EQ(QToolTip::text(), notice);
    QToolTip::hideText();
    // Waits until the tip is really gone, or the visibility check at the end could see this tip
    // instead of a new one.
    QTRY_VERIFY(!QToolTip::isVisible());

    // One that fits is shown as it is, with no tip.
    panel->setText(QStringLiteral("通知"));
    EXPECT_EQ(panel->shownText(), "通知");
    // The same help event over text that fits must not raise a tip.
    QApplication::sendEvent(panel, &help);
    EXPECT_FALSE(QToolTip::isVisible());
}

TEST_F(MainWindow, HourlyClearingOfTheNotice)
{
    server->setReply("pcNotice", R"({"status":"200","data":[{"text":"通知"}]})");
    TFormMain main;
    start(main, kLocalUser);
    // After the start the timer is hourly: 3,600,000 ms is 60 × 60 × 1000.
    EXPECT_EQ(main.Timer1->interval(), 3600000);
    EXPECT_TRUE(main.Timer1->isActive());
    EXPECT_EQ(main.statusPanel(3)->text(), "通知");
    // Calling the slot directly stands in for the hour passing, and it clears the notice.
    main.Timer1Timer();
    EXPECT_EQ(main.statusPanel(3)->text(), "");
}

TEST_F(MainWindow, UserDisplayAndCaption)
{
    const struct {
        QString user;
        const char* panel;
    } cases[] = {
        { kLocalUser, "当前用户名:单机用户" },
        { "13812345678", "当前用户名:138####5678" },
    };
    for (const auto& c : cases) {
        TFormMain main;
        // A title is set first, so the check below proves the start replaces it.
        main.setWindowTitle("x");
        start(main, c.user, 1);
        // A local session shows its own user name. A phone number is shown with its middle four
        // digits replaced by '#'.
        EXPECT_EQ(main.statusPanel(1)->text(), QString::fromUtf8(c.panel));
        EXPECT_EQ(main.windowTitle(), "Tallyo");
        // The session start sets 1024 × 800 even when it also maximises the window.
        EXPECT_EQ(main.size(), QSize(1024, 800));
        // On a screen without room for it (the test platform's is 800 x 600) the window
        // fills the screen: its status bar, with the offline and waiting-sales panels,
        // would be cut off.
        const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
        // The window is maximised exactly when the free area is under 840 high or under 1024 wide.
        // The test platform's 800 × 600 screen is both.
        EXPECT_EQ(main.windowState().testFlag(Qt::WindowMaximized), free.height() < 840 || free.width() < 1024);
    }
}

TEST_F(MainWindow, WorkbenchWithoutRoleShowsOnlyTheRightsTip)
{
    TFormMain main;
    // An account session with an empty role.
    accountSession("13812345678", "");
    // Button1Click is the workbench action. It must show only the rights tip, ending after the
    // colon, and open no window.
    main.Button1Click();
    EXPECT_EQ(tips(), (QList<TipManager::Tip> { { "权限提示", "当前您的权限:" } }));
    EXPECT_TRUE(main.childWindows().isEmpty());
}

TEST_F(MainWindow, AllianceWindowOpensOnceAndOpensTheSite)
{
    TFormMain main;
    main.show();
    main.dxBarLargeButton3->click();
    ASSERT_EQ(main.childWindows().size(), 1);
    auto* business = qobject_cast<TFormBusiness*>(main.childWindows()[0]);
    ASSERT_TRUE(business);
    EXPECT_EQ(business->objectName(), "商盟");
    EXPECT_EQ(business->windowTitle(), "商盟");
    // TFormBusiness::FormBusiness points at the single open alliance window, and the window's
    // object name is what childWindows lookups match.
    EXPECT_EQ(TFormBusiness::FormBusiness, business);
    EXPECT_EQ(business->WebBrowser1->url(), SiteAddresses::kAllianceSite + "index.html?tdsourcetag=s_pctim_aiomsg");
    EXPECT_EQ(business->lbl_tishi->text(), "具体详细了解请打开商盟网站");
    EXPECT_EQ(tips(), (QList<TipManager::Tip> { { "您好", "商盟已经开启" } }));
    // Without the browser engine, the WebView offers a webOpenInBrowser button that passes the
    // same address to OpenUrl. The list is then cleared so the payment check below sees only its
    // own address.
    if (!business->WebBrowser1->usesEngine()) {
        auto* open = business->findChild<QPushButton*>("webOpenInBrowser");
        ASSERT_TRUE(open);
        open->click();
        EXPECT_EQ(OpenUrl::opened().value(0), SiteAddresses::kAllianceSite + "index.html?tdsourcetag=s_pctim_aiomsg");
        OpenUrl::clear();
    }

    // A second press while the window is open adds neither a window nor a tip.
    main.dxBarLargeButton3->click();
    EXPECT_EQ(main.childWindows().size(), 1);
    EXPECT_EQ(tips().size(), 1);

    business->scGPButton_fukuan->click();
    // The payment button opens the bare index page, without the query that the embedded view uses.
    EXPECT_EQ(OpenUrl::opened(), QStringList { SiteAddresses::kAllianceSite + "index.html" });

    // The QPointer turns null only when the window is deleted, so QTRY_VERIFY waits for the
    // deletion itself. FormBusiness is then reset, and the next press opens a new window.
    QPointer<TFormBusiness> gone(business);
    main.dxTabbedMDIManager1->subWindowList().first()->close();
    QTRY_VERIFY(!gone);
    EXPECT_EQ(TFormBusiness::FormBusiness, nullptr);
    EXPECT_TRUE(main.childWindows().isEmpty());
    main.dxBarLargeButton3->click();
    EXPECT_EQ(main.childWindows().size(), 1);
}

TEST_F(MainWindow, TabsCloseByMiddleClickAndOnlyTheActiveTabHasACloseButton)
{
    TFormMain main;
    main.show();
    // QPointer shows below whether a closed child was deleted.
    QPointer<QWidget> first = new QWidget;
    first->setWindowTitle("收银台");
    QPointer<QWidget> second = new QWidget;
    second->setWindowTitle("入库数据管理");
    main.addChildWindow(first);
    main.addChildWindow(second);
    auto* tabs = main.dxTabbedMDIManager1->findChild<QTabBar*>();
    ASSERT_TRUE(tabs);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "收银台");
    // The child added last becomes the current tab, and this may happen only after events run.
    QTRY_COMPARE(tabs->currentIndex(), 1);
    // Tabs have a fixed 130 × 30 size.
    EXPECT_EQ(tabs->tabRect(0).height(), 30);
    EXPECT_EQ(tabs->tabRect(0).width(), 130);
    // Only the current tab's close button is visible; the other tab's button exists but is hidden.
    ASSERT_TRUE(tabs->tabButton(1, QTabBar::RightSide));
    EXPECT_TRUE(tabs->tabButton(1, QTabBar::RightSide)->isVisible());
    EXPECT_FALSE(tabs->tabButton(0, QTabBar::RightSide)->isVisible());

    // A middle click on the first tab closes and deletes that child, while the second child and
    // its tab stay.
    QTest::mouseClick(tabs, Qt::MiddleButton, {}, tabs->tabRect(0).center());
    QTRY_VERIFY(!first);
    EXPECT_TRUE(second);
    EXPECT_EQ(main.childWindows(), QList<QWidget*> { second.data() });
    EXPECT_EQ(tabs->count(), 1);

    // A child that closes itself takes its tab along.
    second->close();
    QTRY_VERIFY(!second);
    QTRY_COMPARE(tabs->count(), 0);
    EXPECT_TRUE(main.dxTabbedMDIManager1->subWindowList().isEmpty());
}

namespace {
// Object names of the windows in childWindows order, so the workbench result can be compared with
// a plain list.
QStringList names(const QList<QWidget*>& windows)
{
    QStringList out;
    for (QWidget* w : windows)
        out << w->objectName();
    return out;
}
} // namespace

// The role table and the "look through the child windows by name" rule: the first
// window of the role's list that is already open ends the whole action.
TEST_F(MainWindow, WorkbenchOpensTheWindowsOfTheRole)
{
    // Each case sets a role and mode, opens placeholder windows, presses the workbench button, and
    // expects the resulting window names in order plus whether the local-mode tip was shown. For
    // example, boss with 入库数据管理 already open gets 收银台 appended, because the first window of its
    // list was missing. Boss with 收银台 open gets nothing more, and enter with 收银台 open still adds
    // 入库数据管理, which is the only window of its list.
    const struct {
        const char* role;
        bool local;
        QStringList alreadyOpen;
        QStringList openAfter;
        bool localTip;
    } cases[] = {
        { "boss", false, {}, { "收银台", "入库数据管理" }, false },
        { "boss", true, {}, { "收银台", "入库数据管理" }, true },
        { "pay", false, {}, { "收银台" }, false },
        { "enter", false, {}, { "入库数据管理" }, false },
        { "enter", false, { "入库数据管理" }, { "入库数据管理" }, false },
        { "enter", false, { "收银台" }, { "收银台", "入库数据管理" }, false },
        { "pay", false, { "收银台" }, { "收银台" }, false },
        { "", false, {}, {}, false },
        { "boss", false, { "收银台" }, { "收银台" }, false },
        { "boss", true, { "收银台" }, { "收银台" }, false },
        { "boss", false, { "入库数据管理" }, { "入库数据管理", "收银台" }, false },
        { "boss", true, { "入库数据管理" }, { "入库数据管理", "收银台" }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.role) + (c.local ? " local " : " account ") + c.alreadyOpen.join(",").toStdString());
        if (c.local)
            localSession(c.role);
        else
            accountSession("13812345678", c.role);
        // Clears the tip history per case, so tips().value(0) is this press's rights tip.
        TipManager::instance()->clearHistory();
        TFormMain main;
        main.show();
        for (const QString& name : c.alreadyOpen) {
            // Plain widgets named like the real windows. The lookup goes by object name, so they
            // count as already open.
            auto* placeholder = new QWidget;
            placeholder->setObjectName(name);
            main.addChildWindow(placeholder);
        }
        main.dxBarLargeButton2->click();
        EXPECT_EQ(names(main.childWindows()), c.openAfter);
        // The rights tip comes first in every case, even for an empty role or when nothing opens.
        EXPECT_EQ(tips().value(0), (TipManager::Tip { "权限提示", "当前您的权限:" + QString::fromUtf8(c.role) }));
        // The local-mode tip appears only when a local boss press opens the windows itself, and
        // not when one was already open.
        EXPECT_EQ(hasTip("您好", "单机模式已启动"), c.localTip);
    }
}

namespace {
// Depth-first search of the accessibility tree, as AT-SPI walks it.
QAccessibleInterface* findByRole(QAccessibleInterface* node, QAccessible::Role role, int depth = 0)
{
    // Returns the first match in pre-order. The depth limit of 12 stops the walk on a very deep or
    // cyclic tree.
    if (!node || depth > 12)
        return nullptr;
    if (node->role() == role)
        return node;
    for (int i = 0; i < node->childCount(); ++i)
        if (QAccessibleInterface* found = findByRole(node->child(i), role, depth + 1))
            return found;
    return nullptr;
}
} // namespace

// Screen readers and automation reach the working windows' tabs from the main window
// and switch between them.
TEST_F(MainWindow, TabsAreInTheAccessibilityTreeAndSwitchTheWindows)
{
    localSession("boss");
    TFormMain main;
    main.show();
    main.dxBarLargeButton2->click();
    ASSERT_EQ(names(main.childWindows()), QStringList({ "收银台", "入库数据管理" }));

    // The search starts from the main window's interface, as a screen reader would, not from the
    // tab bar itself.
    QAccessibleInterface* tabs = findByRole(QAccessible::queryAccessibleInterface(&main), QAccessible::PageTabList);
    ASSERT_TRUE(tabs);
    // The tab list's parent must be the MDI area, and the area must list the tab list among its
    // children, so the tree can be walked both up and down.
    QAccessibleInterface* area = tabs->parent();
    ASSERT_TRUE(area);
    EXPECT_EQ(area->object(), main.dxTabbedMDIManager1);
    EXPECT_GE(area->indexOfChild(tabs), 0);
    QStringList captions;
    QList<QAccessibleInterface*> pages;
    for (int i = 0; i < tabs->childCount(); ++i)
        if (QAccessibleInterface* tab = tabs->child(i); tab && tab->role() == QAccessible::PageTab) {
            captions << tab->text(QAccessible::Name);
            pages << tab;
        }
    ASSERT_EQ(captions, QStringList({ "收银台", "入库数据管理" }));

    const struct {
        int tab;
        const char* window;
    } presses[] = { { 0, "收银台" }, { 1, "入库数据管理" }, { 0, "收银台" } };
    for (const auto& p : presses) {
        SCOPED_TRACE(p.window);
        QAccessibleActionInterface* action = pages[p.tab]->actionInterface();
        ASSERT_TRUE(action);
        // The press is the accessibility action a screen reader sends. The switch is read from the
        // active subwindow after events run.
        action->doAction(QAccessibleActionInterface::pressAction());
        processEvents();
        ASSERT_TRUE(main.dxTabbedMDIManager1->activeSubWindow());
        EXPECT_EQ(main.dxTabbedMDIManager1->activeSubWindow()->widget()->objectName(), QString::fromUtf8(p.window));
    }
}

// Qt's own focus on a tab switch went to the next control in the chain: the cashier's
// no-code price field, where the next scanned code became a price of billions, or its
// checkout button.
TEST_F(MainWindow, BackOnATabTheFocusIsWhereItWasLeft)
{
    localSession("boss");
    TFormMain main;
    main.show();
    // Without an active window, focusWidget stays null and the focus checks could not pass.
    QApplication::setActiveWindow(&main);
    main.dxBarLargeButton2->click();
    ASSERT_EQ(names(main.childWindows()), QStringList({ "收银台", "入库数据管理" }));
    auto* pay = static_cast<TFormPay*>(main.findChildWindow("收银台"));
    auto* enter = static_cast<TFormEnter*>(main.findChildWindow("入库数据管理"));
    auto* tabs = main.dxTabbedMDIManager1->findChild<QTabBar*>();
    ASSERT_TRUE(tabs);
    // A real mouse click on a tab's centre, followed by event processing, so the focus move on the
    // switch takes place.
    const auto showTab = [&](int tab) {
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(tab).center());
        processEvents();
    };
    // The cases run in order on the same two windows, so each starts from the focus the previous
    // one left. Each case shows a tab, optionally clicks a field, switches away and back, and
    // expects the focus where it was left.
    const struct {
        const char* name;
        int tab;
        QWidget* clicked; // by the user before leaving the tab; none: as the tab opened
        QWidget* focused;
    } cases[] = {
        { "cashier as opened", 0, nullptr, pay->edt_tiaoma },
        { "cashier as opened, again", 0, nullptr, pay->edt_tiaoma },
        { "cashier typing a no-code price", 0, pay->edt_wuma, pay->edt_wuma },
        { "stock-in typing a name", 1, enter->edt_mingcheng, enter->edt_mingcheng },
        { "cashier back in the barcode field", 0, pay->edt_tiaoma, pay->edt_tiaoma },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        showTab(c.tab);
        if (c.clicked)
            QTest::mouseClick(c.clicked, Qt::LeftButton);
        // With exactly two tabs, 1 - tab is the other one.
        showTab(1 - c.tab);
        showTab(c.tab);
        EXPECT_EQ(QApplication::focusWidget(), c.focused)
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    }
}

TEST_F(MainWindow, CashierWindowOpensWithAnEmptyCart)
{
    // A line is put into the shared qry_pay data before the cashier opens, and opening must empty
    // it.
    Cart(*dm->qry_pay).addLine("6901234567892", "矿泉水", Amount::parse("2"), Amount::parse("1.5"));
    ASSERT_FALSE(Cart(*dm->qry_pay).isEmpty());
    accountSession("13812345678", "pay");
    TFormMain main;
    main.resize(1024, 800);
    main.show();
    main.Button1Click();
    auto* pay = qobject_cast<TFormPay*>(main.findChildWindow("收银台"));
    ASSERT_TRUE(pay);
    EXPECT_EQ(pay->windowTitle(), "收银台");
    EXPECT_TRUE(Cart(*dm->qry_pay).isEmpty());
    EXPECT_EQ(pay->lv_old_date->topLevelItemCount(), 0);
    EXPECT_EQ(pay->tmr1->interval(), 1000);
    // Every column of the old-sales list gets (pnl1 width − 60) / 6, in integer division. A panel
    // width of 960, for example, gives 150. Requiring more than 50 keeps an unlaid-out panel from
    // passing.
    const int width = (pay->pnl1->width() - 60) / 6;
    EXPECT_GT(width, 50);
    for (int col = 0; col < pay->lv_old_date->columnCount(); ++col)
        EXPECT_EQ(pay->lv_old_date->columnWidth(col), width) << col;
    QTRY_VERIFY(pay->edt_tiaoma->hasFocus());

    // Closing the tab frees the window; the next click opens a new one.
    QPointer<TFormPay> old(pay);
    // Closing the window closes its tab as well. The window is deleted, and the next workbench
    // press makes a new one.
    pay->close();
    QTRY_VERIFY(!old);
    QTRY_VERIFY(main.childWindows().isEmpty());
    main.Button1Click();
    EXPECT_TRUE(qobject_cast<TFormPay*>(main.findChildWindow("收银台")));
}

// "销售记录" in the cashier's top strip opens the journal as a tab of its own, once; a
// second press brings it to the front. In account mode the journal is the shop server's:
// the button is on there too.
TEST_F(MainWindow, CashiersJournalButtonOpensTheJournalTabOnce)
{
    localSession("pay");
    TFormMain main;
    main.resize(1024, 800);
    main.show();
    main.Button1Click();
    auto* pay = qobject_cast<TFormPay*>(main.findChildWindow("收银台"));
    ASSERT_TRUE(pay);
    EXPECT_EQ(pay->dxBarLargeButton4->text(), "销售记录");
    ASSERT_TRUE(pay->dxBarLargeButton4->isEnabled());
    pay->dxBarLargeButton4->click();
    QWidget* journal = main.findChildWindow("销售记录");
    ASSERT_TRUE(qobject_cast<TFormJournal*>(journal));
    EXPECT_EQ(journal->windowTitle(), "销售记录");
    // The journal opens as its own tab and becomes the active one.
    EXPECT_EQ(main.dxTabbedMDIManager1->activeSubWindow()->widget(), journal);
    QMdiSubWindow* cashierTab = nullptr;
    for (QMdiSubWindow* sub : main.dxTabbedMDIManager1->subWindowList())
        if (sub->widget() == pay)
            cashierTab = sub;
    // Switching back to the cashier first means the second press must bring the journal forward
    // rather than find it already active.
    main.dxTabbedMDIManager1->setActiveSubWindow(cashierTab);
    const auto tabs = main.childWindows().size();
    pay->dxBarLargeButton4->click();
    // The second press adds no tab.
    EXPECT_EQ(main.childWindows().size(), tabs);
    EXPECT_EQ(main.dxTabbedMDIManager1->activeSubWindow()->widget(), journal);

    accountSession("13812345678", "pay");
    // A cashier built on its own in account mode still has the journal button enabled.
    TFormPay account;
    EXPECT_TRUE(account.dxBarLargeButton4->isEnabled());
}

TEST_F(MainWindow, ClosingTheAllianceWindowRearmsTheHotKey)
{
    TFormMain main;
    // Calls the alliance handler directly, then clears the global hotKey flag, so only the close
    // can set it back to 1.
    main.dxBarLargeButton3Click();
    hotkeyOn = 0;
    TFormBusiness::FormBusiness->close();
    EXPECT_EQ(hotkeyOn, 1);
}

TEST_F(MainWindow, StockInWindowOpensFilledByTheSessionMode)
{
    // Both values are in the configuration file. The stock-in window takes the label title from
    // it, but its barcode field still starts empty.
    WriteIniString(configPath(), "barcode", "Edit_title", "小店价签");
    WriteIniString(configPath(), "barcode", "Edit_barcode", "6900000000000");
    // Two first-level categories. The second-level list is requested for the first one, and its
    // single entry becomes the current choice.
    server->setReply("pconeList", R"({"status":"200","data":[{"id":"7","name":"食品"},{"id":"8","name":"日用"}]})");
    server->setReply("pctwoList", R"({"status":"200","data":[{"id":"71","name":"饼干"}]})");
    accountSession("13812345678", "enter");
    TFormMain main;
    main.show();
    main.Button1Click();
    auto* enter = qobject_cast<TFormEnter*>(main.findChildWindow("入库数据管理"));
    ASSERT_TRUE(enter);
    EXPECT_EQ(enter->windowTitle(), "入库数据管理");
    EXPECT_EQ(enter->Edit_title->text(), "小店价签");
    EXPECT_EQ(enter->Edit_barcode->text(), "");
    EXPECT_TRUE(enter->cbb_yijifenlei->isEnabled());
    EXPECT_EQ(enter->cbb_yijifenlei->count(), 2);
    EXPECT_EQ(enter->cbb_fenlei->currentText(), "饼干");
    // pid carries the id of the first first-level category, 7.
    EXPECT_EQ(server->lastParams("pctwoList").at("pid"), "7");
    QTRY_VERIFY(enter->edt_tiaoma->hasFocus());
    // The local-mode tip must not appear in an account session.
    EXPECT_FALSE(hasTip("您好", "单机模式已启动"));
}

namespace {
// Looks for name as a substring of /proc/self/maps, the Linux list of files mapped into this
// process, to tell whether the module is loaded.
bool moduleMapped(const char* name)
{
    QFile maps("/proc/self/maps");
    maps.open(QIODevice::ReadOnly);
    return maps.readAll().contains(name);
}
} // namespace

TEST_F(MainWindow, BrowserEngineModuleIsLoadedWhenTheAllianceWindowOpens)
{
    // The fake engine module is built next to the test binary and copied into appDir as
    // tallyo_webengine.so.
    const QString module = QCoreApplication::applicationDirPath() + "/tallyo_fake_webengine.so";
    ASSERT_TRUE(QFile::exists(module));
    ASSERT_TRUE(QFile::copy(module, appDir() + "/tallyo_webengine.so"));
    TFormMain main;
    start(main, kLocalUser);
    // The start alone must not load the module; only opening the alliance window does.
    EXPECT_FALSE(moduleMapped("tallyo_webengine"));
    main.dxBarLargeButton3Click();
    EXPECT_TRUE(moduleMapped("tallyo_webengine"));
    auto* business = qobject_cast<TFormBusiness*>(main.findChildWindow("商盟"));
    ASSERT_TRUE(business);
    EXPECT_TRUE(business->WebBrowser1->usesEngine());
    // The fake module's view is a label named fakeEngineView, and its load entry point writes the
    // address into it, so the text shows what was loaded.
    auto* view = business->WebBrowser1->findChild<QLabel*>("fakeEngineView");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->text(), SiteAddresses::kAllianceSite + "index.html?tdsourcetag=s_pctim_aiomsg");
}

TEST_F(MainWindow, StatusBarCountsTheSalesWaitingForTheServer)
{
    TFormMain main;
    main.show();
    // Ties the panel to the outbox's counts; with nothing waiting, the panel stays hidden.
    main.watchOutbox(dm->outbox.get());
    processEvents();
    EXPECT_FALSE(main.outboxPanel->isVisible());

    // A sale the server does not take stays in the outbox and is counted.
    accountSession(QStringLiteral("13800005678"));
    // With HTTP 500 replies, the sale stays pending, and nudge makes the outbox try it now.
    server->setMode(FakeShopServer::Mode::Http500);
    Outbox(*dm->con_main)
        .put(Outbox::newSaleId(), session().user, QStringLiteral("pcPayOutStock?phone=1"), Amount::fromInt(5),
            QStringLiteral("pending"));
    dm->outbox->nudge();
    QTRY_VERIFY(main.outboxPanel->isVisible());
    EXPECT_EQ(main.outboxPanel->text(), QStringLiteral("待上传销售:1笔"));

    // Refused for good: no longer waiting, but shown, never dropped.
    server->setMode(FakeShopServer::Mode::Normal);
    // A 403 reply moves the sale from pending to refused. It stays counted, and a tip quotes the
    // server's msg.
    server->setReply("pcPayOutStock", R"({"status":"403","msg":"账号不存在"})");
    QTRY_VERIFY(main.outboxPanel->text() == QStringLiteral("被拒绝的销售:1笔"));
    EXPECT_TRUE(main.outboxPanel->isVisible());
    EXPECT_TRUE(
        hasTip(QStringLiteral("销售被拒绝"), QStringLiteral("服务器拒绝了一笔销售(账号不存在),销售已保留在本机")));

    // A WeChat charge left open under a cash sale is counted until it is undone.
    server->setReply("pcPayOutStock", R"({"status":"200"})");
    // The second sale is accepted, but its undo request fails with status 500, so it is counted as
    // waiting to be undone. Both counts share the panel, separated by two spaces.
    server->setReply("pcCancelPay", R"({"status":"500"})");
    const QString cash = Outbox::newSaleId();
    Outbox(*dm->con_main)
        .put(cash, session().user, QStringLiteral("pcPayOutStock?phone=2"), Amount::fromInt(5),
            QStringLiteral("pending"));
    Outbox(*dm->con_main).setUndo(cash, QStringLiteral("cancel"));
    dm->outbox->nudge();
    QTRY_VERIFY(main.outboxPanel->text() == QStringLiteral("被拒绝的销售:1笔  待撤销微信付款:1笔"));
    // Once the undo succeeds, only the refused count remains.
    server->setReply("pcCancelPay", R"({"status":"200","data":{"state":"cancelled"}})");
    QTRY_VERIFY(main.outboxPanel->text() == QStringLiteral("被拒绝的销售:1笔"));

    // Zero for both counts hides the panel.
    main.showOutboxCounts(0, 0);
    EXPECT_FALSE(main.outboxPanel->isVisible());
}

TEST_F(MainWindow, StatusBarShowsOfflineSellingWithATipEachWay)
{
    accountSession(QStringLiteral("13800005678"), QStringLiteral("pay"));
    TFormMain main;
    main.show();
    main.watchServerLink();
    processEvents();
    EXPECT_FALSE(main.offlinePanel->isVisible());
    EXPECT_EQ(main.offlinePanel->text(), QStringLiteral("离线收银"));
    // Beside the outbox's count.
    EXPECT_EQ(main.offlinePanel->parentWidget(), main.outboxPanel->parentWidget());

    // Changed by the request worker's thread, as a scan or the probe does.
    std::thread([] { ServerLink::instance()->lost(); }).join();
    QTRY_VERIFY(main.offlinePanel->isVisible());
    EXPECT_TRUE(hasTip(QStringLiteral("离线收银"),
        QStringLiteral("服务器无法连接,扫码使用本机的商品资料,销售保存在本机,恢复连接后自动上传")));
    std::thread([] { ServerLink::instance()->answered(); }).join();
    QTRY_VERIFY(!main.offlinePanel->isVisible());
    EXPECT_TRUE(hasTip(QStringLiteral("恢复联网"), QStringLiteral("服务器已恢复连接,保存在本机的销售将自动上传")));
    // One tip each way, however often requests fail or answer.
    ServerLink::instance()->answered();
    processEvents();
    const auto shown = tips();
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                  [](const TipManager::Tip& t) { return t.caption == "离线收银" || t.caption == "恢复联网"; }),
        2);
}

// The outbox count opens the window "待上传销售" with the mouse and from the keyboard,
// the keys as X11 sends them (keypad Enter with its modifier).
TEST_F(MainWindow, TheOutboxCountOpensTheKeptSalesByMouseAndByKey)
{
    accountSession(QStringLiteral("13800005678"));
    TFormMain main;
    main.show();
    main.watchOutbox(dm->outbox.get());
    const QString saleId = Outbox::newSaleId();
    // The sale is stored as already refused, so the panel shows without a server round trip.
    Outbox(*dm->con_main)
        .put(saleId, session().user, QStringLiteral("pcPayOutStock?phone=1"), Amount::fromInt(5),
            QStringLiteral("refused"));
    dm->outbox->nudge();
    QTRY_VERIFY(main.outboxPanel->isVisible());
    // Tab focus is needed for the keyboard cases below to reach the panel.
    EXPECT_TRUE(main.outboxPanel->focusPolicy() & Qt::TabFocus);

    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        { "click", [&] { QTest::mouseClick(main.outboxPanel, Qt::LeftButton); } },
        { "Return", [&] { QTest::keyClick(main.outboxPanel, Qt::Key_Return); } },
        { "keypad Enter", [&] { QTest::keyClick(main.outboxPanel, Qt::Key_Enter, Qt::KeypadModifier); } },
        { "Space", [&] { QTest::keyClick(main.outboxPanel, Qt::Key_Space); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString title;
        // -1 makes the row check fail if the dialog never opens.
        int rows = -1;
        // whenModalOf registers a handler for the modal TFormOutbox. It records the title and row
        // count, then closes the dialog so the triggering action returns.
        whenModalOf("TFormOutbox", [&](QWidget* w) {
            title = w->windowTitle();
            rows = w->findChild<QTreeWidget*>(QStringLiteral("lv_xiaoshou"))->topLevelItemCount();
            w->close();
        });
        // Focus is set each time because the closed dialog may have moved it.
        main.outboxPanel->setFocus();
        c.act();
        EXPECT_EQ(title, QStringLiteral("待上传销售"));
        EXPECT_EQ(rows, 1);
    }
    // A key the count does not answer opens nothing.
    bool opened = false;
    whenModalOf("TFormOutbox", [&](QWidget* w) {
        opened = true;
        w->close();
    });
    // Key_A is not an activation key and must open no dialog.
    QTest::keyClick(main.outboxPanel, Qt::Key_A);
    processEvents();
    EXPECT_FALSE(opened);
    // Drops the handler that never ran, so it cannot fire on a later modal.
    cancelPendingModalActions();
}
