#pragma once

#include "core/Session.h"

#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include <functional>

class OutboxWorker;
class QMdiArea;
class QMdiSubWindow;
class QStatusBar;
class QTabBar;
class QToolBar;
class QToolButton;

// The main window: a multi-document frame whose working windows are tabs, with the
// top bar (alliance, shift handover, workbench) and the four-panel status bar. Its
// unit holds the session values (see core/Session.h: session()).
class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    // The session start: configuration file, token, login, size, notice, role.
    // Returns false when the login ended without OK: the program then terminates.
    bool FormCreate();

    // Shows the login window modally and fixes the session's user and rights; true
    // for OK. Tests put a session in place here instead of showing the window.
    std::function<bool()> login;

    void Button1Click();
    void dxBarLargeButton3Click();
    void dxBarLargeButton6Click();
    void dxStatusBarPanels2Click();
    void Timer1Timer();

    // The open child windows (the widgets inside the tabs), in the order they were opened.
    QList<QWidget*> childWindows() const;
    // The open child window with that name, or nullptr.
    QWidget* findChildWindow(const QString& name) const;
    // Shows a window as a tab filling the client area; it is freed when closed.
    QMdiSubWindow* addChildWindow(QWidget* window);

    QLabel* statusPanel(int index) const { return m_panels[index]; }

    // Shows in the status bar how many sales wait for the shop server or were refused,
    // and how many WeChat charges of cash sales are still to cancel or refund.
    void watchOutbox(OutboxWorker* worker);
    void showOutboxCounts(int waiting, int refused, int undoing = 0);
    // "离线收银" in the status bar while the till does not reach the shop server, and a
    // tip when it goes offline and when it is back.
    void watchServerLink();
    void showServerLink(bool online);
    // The outbox count, clicked or Enter / Space on it: the window "待上传销售".
    void outboxPanelClick();
    // The shop server refused the session: says so and opens the login again; the cart
    // and the outbox stay as they are.
    void sessionRefused(const QString& secret);

    QMdiArea* dxTabbedMDIManager1;
    QToolBar* dxBarManager1;
    QLabel* dxBarStatic1;
    QWidget* dxBarStatic2;
    QToolButton* dxBarLargeButton3;
    QToolButton* dxBarLargeButton6;
    QToolButton* dxBarLargeButton2;
    QStatusBar* dxStatusBar;
    QLabel* outboxPanel;
    QLabel* offlinePanel;
    QTimer* Timer1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_offline = false;
    // Creates and places the controls (the window's layout file).
    void buildControls();
    void buildBar();
    void buildStatusBar();
    void setUpTabs();
    void showActiveCloseButtonOnly();
    void showNotice();
    // Each returns false when the whole workbench action ends here.
    bool openCashier();
    bool openStockIn();
    // The sales journal's tab "销售记录", at most one; an open one comes to the front.
    void openJournal();
    static inline const QString kJournalName = QStringLiteral("销售记录");

    QLabel* m_panels[4];
    QWidget* m_panelWidgets[4];
    QTabBar* m_tabBar = nullptr;
    // Each tab's watch of the application's focus, given up before the tabs go.
    QList<QMetaObject::Connection> m_tabFocusWatches;
    bool m_relogging = false;
    // The last login window was ended by a scan of another account than the session's.
    bool m_otherAccountScanned = false;
};
