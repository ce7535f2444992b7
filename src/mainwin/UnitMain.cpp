#include "mainwin/UnitMain.h"

#include "attendance/UnitExchange.h"
#include "core/GoodsSync.h"
#include "core/OutboxWorker.h"
#include "core/Paths.h"
#include "core/ServerConfig.h"
#include "core/ServerLink.h"
#include "core/SessionWatch.h"
#include "core/SiteAddresses.h"
#include "core/UDm.h"
#include "core/UiFont.h"
#include "gui/Controls.h"
#include "gui/MessageBox.h"
#include "gui/platform/WebView.h"
#include "gui/TallyoApplication.h"
#include "login/QrCodeView.h"
#include "login/UnitLogin.h"
#include "mainwin/MainMessages.h"
#include "mainwin/Notice.h"
#include "mainwin/SessionStart.h"
#include "mainwin/TabbedAreaAccessible.h"
#include "mainwin/UnitBusiness.h"
#include "mainwin/WorkbenchPlan.h"
#include "platform/OpenUrl.h"
#include "sales/UnitJournal.h"
#include "sales/UnitOutbox.h"
#include "sales/UnitPay.h"
#include "stock/UnitEnter.h"

#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QMdiArea>
#include <QApplication>
#include <QMdiSubWindow>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QStatusBar>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QLineEdit>

#include <memory>

TFormMain::TFormMain(QWidget* parent)
    : QMainWindow(parent)
    , Timer1(new QTimer(this))
{
    buildControls();

    if (m_tabBar) {
        m_tabBar->installEventFilter(this);
        connect(m_tabBar, &QTabBar::currentChanged, this, [this] { showActiveCloseButtonOnly(); });
        connect(dxTabbedMDIManager1, &QMdiArea::subWindowActivated, this, [this] { showActiveCloseButtonOnly(); });
    }
    connect(dxBarLargeButton3, &QToolButton::clicked, this, guarded([this] { dxBarLargeButton3Click(); }));
    connect(dxBarLargeButton6, &QToolButton::clicked, this, guarded([this] { dxBarLargeButton6Click(); }));
    connect(dxBarLargeButton2, &QToolButton::clicked, this, guarded([this] { Button1Click(); }));
    m_panelWidgets[2]->installEventFilter(this);
    m_panels[2]->installEventFilter(this);
    outboxPanel->installEventFilter(this);
    connect(Timer1, &QTimer::timeout, this, guarded([this] { Timer1Timer(); }));
    Timer1->start();

    connect(SessionWatch::instance(), &SessionWatch::refused, this,
        guarded([this](const QString& secret) { sessionRefused(secret); }), Qt::QueuedConnection);

    login = [this] {
        TFormLogin form(this);
        form.dxBarCode->setText(ServerConfig::baseUrl() + QStringLiteral("pcLogin?token=") + session().token);
        // The session's mode is fixed at its start: an account till does not turn local.
        if (m_relogging)
            form.offerAccountLoginOnly(session().user);
        // The main window is not placed yet; it will be centred on the desktop too.
        centreOnScreen(&form);
        form.holdCode();
        const bool accepted = form.exec() == QDialog::Accepted && !form.terminationRequested();
        m_otherAccountScanned = form.otherAccountScanned();
        return accepted;
    };
}

void TFormMain::showActiveCloseButtonOnly()
{
    if (!m_tabBar)
        return;
    for (int i = 0; i < m_tabBar->count(); ++i) {
        for (auto side : { QTabBar::LeftSide, QTabBar::RightSide })
            if (QWidget* button = m_tabBar->tabButton(i, side))
                button->setVisible(i == m_tabBar->currentIndex());
    }
}

void TFormMain::watchOutbox(OutboxWorker* worker)
{
    connect(worker, &OutboxWorker::countsChanged, this,
        [this](int waiting, int refused, int undoing) { showOutboxCounts(waiting, refused, undoing); });
}

void TFormMain::showOutboxCounts(int waiting, int refused, int undoing)
{
    QStringList parts;
    if (waiting > 0)
        parts << QStringLiteral("待上传销售:%1笔").arg(waiting);
    if (refused > 0)
        parts << QStringLiteral("被拒绝的销售:%1笔").arg(refused);
    if (undoing > 0)
        parts << QStringLiteral("待撤销微信付款:%1笔").arg(undoing);
    outboxPanel->setText(parts.join(QStringLiteral("  ")));
    outboxPanel->setToolTip(
        QStringLiteral("这些销售保存在本机数据库的 outbox 表中,服务器可以连接时自动上传;被拒绝的销售请联系店主处理"));
    outboxPanel->setVisible(!parts.isEmpty());
}

void TFormMain::watchServerLink()
{
    connect(ServerLink::instance(), &ServerLink::changed, this, [this](bool online) { showServerLink(online); });
    m_offline = !ServerLink::instance()->online();
    offlinePanel->setVisible(m_offline);
}

void TFormMain::showServerLink(bool online)
{
    // Queued from another thread, the signal may come late: the state now is what counts.
    online = ServerLink::instance()->online();
    if (m_offline == online)
        MessageBox::show(mainMessage(
            MainOperation::ServerLink, online ? MainOutcome::Online : MainOutcome::Offline, session().mode()));
    m_offline = !online;
    offlinePanel->setVisible(m_offline);
}

void TFormMain::outboxPanelClick()
{
    if (!DM || !DM->con_main)
        return;
    TFormOutbox form(*DM->con_main, DM->outbox.get(), this);
    centreOnScreen(&form);
    form.exec();
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == outboxPanel) {
        const bool clicked = event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        const bool pressed = event->type() == QEvent::KeyPress
            && (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return
                || static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter
                || static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space);
        if (clicked || pressed) {
            runGuarded([this] { outboxPanelClick(); });
            return true;
        }
    }
    if ((watched == m_panelWidgets[2] || watched == m_panels[2]) && event->type() == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            runGuarded([this] { dxStatusBarPanels2Click(); });
            return true;
        }
    }
    // The tab bar must not see the middle press: a tab removed between its press and
    // release makes it close the neighbouring tab as well.
    if (watched == m_tabBar && event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton)
        return true;
    if (watched == m_tabBar && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::MiddleButton) {
            const int index = m_tabBar->tabAt(mouse->position().toPoint());
            const QList<QMdiSubWindow*> subs = dxTabbedMDIManager1->subWindowList(QMdiArea::CreationOrder);
            if (index >= 0 && index < subs.size())
                subs[index]->close();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool TFormMain::FormCreate()
{
    Session& s = session();
    s.configPath = Paths::configFile();
    Paths::prepareDataDir();
    // Started where no "src" folder exists yet, the file needs its folder first, as the
    // database beside the program does.
    QDir().mkpath(QFileInfo(s.configPath).absolutePath());
    EnsureFile(s.configPath);
    ServerConfig::loadFromConfig(s.configPath);
    s.token = RandomString(11);
    if (!login())
        return false;

    resize(1024, 800);
    Timer1->setInterval(3600000);
    centreOnScreen(this);
    // A screen too small for it (1024 x 768, or 1280 x 800 with a panel) would cut off the
    // title bar and the status bar, with the offline and waiting-sales panels: the window
    // fills the screen instead.
    if (!fitsOnScreen(size()))
        setWindowState(windowState() | Qt::WindowMaximized);

    showNotice();

    SessionStart::settleRole(s);
    if (auto text = userDisplayText(s.user)) {
        m_panels[1]->setText(*text);
        setWindowTitle(QStringLiteral("Tallyo"));
    }
    return true;
}

void TFormMain::sessionRefused(const QString& secret)
{
    // Several requests may have been refused; the first opens the login, the rest were
    // made with the same (or an already replaced) session.
    if (m_relogging || !SessionStart::refusalConcerns(session(), secret))
        return;
    m_relogging = true;
    MessageBox::show(mainMessage(MainOperation::SessionRefused, MainOutcome::Refused, session().mode()));
    // The cart and the outbox stay in the local database; only the session is new. The
    // session's account is fixed at its start: the windows open now were opened for its
    // rights, so only that account logs in again.
    Session& s = session();
    const Session before = s;
    const QString endedSecret = ServerConfig::sessionSecret();
    m_otherAccountScanned = false;
    s.token = RandomString(11);
    bool loggedIn = login();
    while (!loggedIn && m_otherAccountScanned) {
        MessageBox::show(mainMessage(
            MainOperation::SessionRefused, MainOutcome::OtherAccount, s.mode(), { maskedUser(before.user) }));
        s.token = RandomString(11);
        loggedIn = login();
    }
    m_relogging = false;
    if (!loggedIn || s.user != before.user) {
        // Whatever ended the login, the till keeps the session's own account and rights,
        // and the ended secret: the next refusal asks again.
        s.user = before.user;
        s.admin = before.admin;
        s.sell = before.sell;
        s.purchase = before.purchase;
        ServerConfig::setSessionSecret(endedSecret);
        return;
    }
    SessionStart::settleRoleAfterRelogin(s);
    if (auto text = userDisplayText(s.user))
        m_panels[1]->setText(*text);
    if (DM && DM->outbox)
        DM->outbox->nudge();
    if (DM && DM->goodsSync)
        DM->goodsSync->nudge();
}

void TFormMain::showNotice()
{
    // A reply that cannot be read leaves the panel empty as a failed request does; the
    // session start goes on either way.
    QString notice;
    runGuarded([&] { notice = Notice::fetch(); });
    m_panels[3]->setText(notice);
}

void TFormMain::Timer1Timer()
{
    m_panels[3]->clear();
}

void TFormMain::dxStatusBarPanels2Click()
{
    OpenUrl::open(SiteAddresses::downloadPage());
}

QList<QWidget*> TFormMain::childWindows() const
{
    QList<QWidget*> out;
    for (QMdiSubWindow* sub : dxTabbedMDIManager1->subWindowList(QMdiArea::CreationOrder))
        if (sub->widget() && !sub->isHidden())
            out << sub->widget();
    return out;
}

QWidget* TFormMain::findChildWindow(const QString& name) const
{
    for (QWidget* w : childWindows())
        if (w->objectName() == name)
            return w;
    return nullptr;
}

TFormMain::~TFormMain()
{
    // The tabs are freed with the window after this: their focus moves then are none of theirs.
    for (const QMetaObject::Connection& c : std::as_const(m_tabFocusWatches))
        disconnect(c);
}

QMdiSubWindow* TFormMain::addChildWindow(QWidget* window)
{
    window->setAttribute(Qt::WA_DeleteOnClose);
    QMdiSubWindow* sub = dxTabbedMDIManager1->addSubWindow(window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // A child that frees itself takes its tab with it (checked once control returns,
    // since the tab may itself be what is freeing the child).
    QPointer<QMdiSubWindow> tab(sub);
    connect(window, &QObject::destroyed, this, [tab] {
        QTimer::singleShot(0, [tab] {
            if (tab && !tab->widget())
                tab->close();
        });
    });
    // Shown again, a tab gives the focus back to the control that last had it while the
    // tab was in front. Qt's own choice on a tab switch is the next control in the focus
    // chain: on the cashier's tab the no-code price field or the checkout button, where a
    // scanned code would become a price. Focus moves while a tab is not in front (Qt
    // stepping it on when the tab is hidden or shown) are not the user's, and not kept.
    auto lastFocus = std::make_shared<QPointer<QWidget>>();
    m_tabFocusWatches << connect(
        qApp, &QApplication::focusChanged, sub, [this, sub, lastFocus](QWidget*, QWidget* now) {
            if (now && now->isVisible() && sub->isAncestorOf(now) && dxTabbedMDIManager1->activeSubWindow() == sub)
                *lastFocus = now;
        });
    connect(dxTabbedMDIManager1, &QMdiArea::subWindowActivated, sub, [sub, lastFocus](QMdiSubWindow* active) {
        QWidget* last = lastFocus->data();
        if (active == sub && last && last->isVisible() && last->isEnabled())
            last->setFocus(Qt::OtherFocusReason);
    });
    sub->showMaximized();
    showActiveCloseButtonOnly();
    return sub;
}

void TFormMain::Button1Click()
{
    const Session& s = session();
    MessageBox::show(mainMessage(MainOperation::Workbench, MainOutcome::Started, s.mode(), { s.role }));
    for (WorkbenchPlan::Window w : WorkbenchPlan::windowsFor(s.role)) {
        const bool goOn = w == WorkbenchPlan::Window::Cashier ? openCashier() : openStockIn();
        if (!goOn)
            return;
    }
}

void TFormMain::dxBarLargeButton3Click()
{
    if (findChildWindow(WorkbenchPlan::kAllianceName))
        return;
    auto* business = new TFormBusiness(this);
    business->setObjectName(WorkbenchPlan::kAllianceName);
    business->setWindowTitle(WorkbenchPlan::kAllianceName);
    business->WebBrowser1->navigate(SiteAddresses::allianceEmbedded());
    addChildWindow(business);
    MessageBox::show(mainMessage(MainOperation::OpenAlliance, MainOutcome::Opened, session().mode()));
}

void TFormMain::dxBarLargeButton6Click()
{
    openShiftHandover(this);
}

bool TFormMain::openCashier()
{
    if (findChildWindow(WorkbenchPlan::kCashierName))
        return false;
    auto* pay = new TFormPay(this);
    connect(pay, &TFormPay::journalRequested, this, guarded([this] { openJournal(); }));
    pay->setObjectName(WorkbenchPlan::kCashierName);
    pay->setWindowTitle(WorkbenchPlan::kCashierName);
    addChildWindow(pay);
    if (pay->layout())
        pay->layout()->activate(); // the list's columns are sized from the laid-out panel
    pay->edt_tiaoma->setFocus();

    pay->lv_old_date->clear();
    const int columnWidth = (pay->pnl1->width() - 60) / 6;
    for (int c = 0; c < pay->lv_old_date->columnCount(); ++c)
        pay->lv_old_date->setColumnWidth(c, columnWidth);
    // A new cashier window always starts with an empty cart.
    pay->delete_all();
    pay->Pay_Refresh();
    pay->tmr1->setInterval(1000);
    return true;
}

void TFormMain::openJournal()
{
    if (QWidget* open = findChildWindow(kJournalName)) {
        for (QMdiSubWindow* sub : dxTabbedMDIManager1->subWindowList())
            if (sub->widget() == open)
                dxTabbedMDIManager1->setActiveSubWindow(sub);
        return;
    }
    auto* journal = new TFormJournal(this);
    journal->setObjectName(kJournalName);
    journal->setWindowTitle(kJournalName);
    addChildWindow(journal);
    journal->edt_chazhao->setFocus();
}

bool TFormMain::openStockIn()
{
    if (findChildWindow(WorkbenchPlan::kStockInName))
        return false;
    auto* enter = new TFormEnter(this);
    enter->setObjectName(WorkbenchPlan::kStockInName);
    enter->setWindowTitle(WorkbenchPlan::kStockInName);
    addChildWindow(enter);
    enter->OpenByWorkbench();
    MessageBox::show(mainMessage(MainOperation::OpenStockIn, MainOutcome::Opened, session().mode()));
    return true;
}
