/*
 * Builds the main window's controls: a tabbed MDI area as the central widget, a fixed top bar with
 * a logo, an empty block, large buttons and a right-hand button, and a status bar of four
 * icon-and-text panels plus two hidden indicators. buildControls runs the steps in order:
 * resources, tabs, bar, then status bar. The steps fill members the window keeps: m_tabBar, the
 * three large buttons, m_panels and m_panelWidgets, outboxPanel and offlinePanel.
 */
#include "mainwin/UnitMain.h"

#include "core/SiteAddresses.h"
#include "core/UiFont.h"
#include "gui/Controls.h"
#include "mainwin/TabbedAreaAccessible.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMdiArea>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it sits in this file-level function.
static void initMainWindowResources()
{
    Q_INIT_RESOURCE(mainwin);
}

namespace {
// Each large button is 120 by 70 with a 30 by 30 icon above its caption and the caption repeated
// as tooltip. The 70 matches the height of the logo and the empty block, so the bar keeps one
// height.
QToolButton* largeButton(QWidget* parent, const char* name, const QString& caption, const QString& icon, int pixelSize)
{
    auto* button = named(new QToolButton(parent), name);
    button->setText(caption);
    button->setToolTip(caption);
    button->setIcon(QIcon(icon));
    button->setIconSize(QSize(30, 30));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setFixedSize(120, 70);
    button->setFont(yaheiFont(pixelSize, true));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// The controls of the window, their looks and places; the handlers are in UnitMain.cpp.
void TFormMain::buildControls()
{
    // The ":/mainwin/..." icons loaded below need these resources registered first, or they come
    // out empty.
    initMainWindowResources();
    TabbedAreaAccessible::install();
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("Tallyo"));
    setWindowIcon(QIcon(QStringLiteral(":/mainwin/workbench.svg")));
    resize(1044, 761);
    setContextMenuPolicy(Qt::NoContextMenu); // the bar can be neither hidden nor customised

    TALLYO_NAMED(dxTabbedMDIManager1, this);
    dxTabbedMDIManager1->setBackground(QColor(236, 239, 247));
    // The window takes ownership of the area. The tab bar set up next lives inside it.
    setCentralWidget(dxTabbedMDIManager1);
    // The tabs are set up before the bar and the status bar. All three steps only configure
    // widgets and show nothing yet.
    setUpTabs();
    buildBar();
    buildStatusBar();

    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Only the name and a one-second interval are set here. The timer is not started in this
    // method.
    Timer1->setInterval(1000);
}

void TFormMain::setUpTabs()
{
    // In tabbed view QMdiArea creates its own QTabBar, which is what findChild looks for below. In
    // subwindow view there would be none.
    dxTabbedMDIManager1->setViewMode(QMdiArea::TabbedView);
    dxTabbedMDIManager1->setTabsClosable(true);
    dxTabbedMDIManager1->setDocumentMode(true);
    m_tabBar = dxTabbedMDIManager1->findChild<QTabBar*>();
    // With no tab bar found, m_tabBar stays null and the tabs keep their default look. Code using
    // m_tabBar has to allow for null.
    if (!m_tabBar)
        return;
    m_tabBar->setObjectName(QStringLiteral("dxTabbedMDIManager1Tabs"));
    // Without expanding, tabs keep the 120px width from the style sheet instead of stretching
    // across the area. Long captions are cut at the right.
    m_tabBar->setExpanding(false);
    m_tabBar->setElideMode(Qt::ElideRight);
    m_tabBar->setIconSize(QSize(0, 0)); // the captions need the tab's whole width
    m_tabBar->setFont(yaheiFont(13, false));
    m_tabBar->setStyleSheet(
        QStringLiteral("QTabBar::tab { height: 29px; width: 120px; padding: 0 4px; background: #dfe4f3; color: #24305e;"
                       " border: 1px solid #c3cbe6; border-bottom: none; margin: 0px; }"
                       "QTabBar::tab:selected { background: white; color: #34479f; font-weight: bold; }"));
}

void TFormMain::buildBar()
{
    TALLYO_NAMED(dxBarManager1, this);
    // The bar is neither movable nor floatable, and its toggle action is disabled and hidden.
    // Together with the window's NoContextMenu policy, the user has no way to detach or hide it.
    dxBarManager1->setMovable(false);
    dxBarManager1->setFloatable(false);
    dxBarManager1->toggleViewAction()->setEnabled(false);
    dxBarManager1->toggleViewAction()->setVisible(false);
    dxBarManager1->setFont(yaheiFont(12, true));
    // The selectors match by the object name dxBarManager1. The bar must carry that name for these
    // colours to apply.
    dxBarManager1->setStyleSheet(QStringLiteral(
        "QToolBar#dxBarManager1 { background: rgb(52, 71, 160); border: none; spacing: 0px; padding: 0px; }"
        "QToolBar#dxBarManager1 QToolButton { color: white; background: transparent; border: none; }"
        "QToolBar#dxBarManager1 QToolButton:hover { background: rgba(255, 255, 255, 40); }"
        "QToolBar#dxBarManager1 QToolButton:pressed { background: rgba(0, 0, 0, 50); }"));
    addToolBar(Qt::TopToolBarArea, dxBarManager1);

    TALLYO_NAMED(dxBarStatic1, dxBarManager1);
    dxBarStatic1->setFixedSize(200, 70);
    // Rendering at devicePixelRatioF keeps the SVG logo sharp on high-DPI screens.
    dxBarStatic1->setPixmap(QIcon(QStringLiteral(":/mainwin/logo.svg")).pixmap(QSize(200, 70), devicePixelRatioF()));
    // The label shows only an image, so screen readers get this name instead.
    dxBarStatic1->setAccessibleName(QStringLiteral("Tallyo"));
    dxBarManager1->addWidget(dxBarStatic1);

    TALLYO_NAMED(dxBarStatic2, dxBarManager1);
    // Nothing is put into this label here. It takes a fixed 400 by 70 of the bar between the logo
    // and the buttons.
    dxBarStatic2->setFixedSize(400, 70);
    dxBarManager1->addWidget(dxBarStatic2);

    dxBarLargeButton3 = largeButton(dxBarManager1, "dxBarLargeButton3", QStringLiteral(" 商      盟  "),
        QStringLiteral(":/mainwin/alliance.svg"), 16);
    dxBarManager1->addWidget(dxBarLargeButton3);
    dxBarLargeButton6 = largeButton(
        dxBarManager1, "dxBarLargeButton6", QStringLiteral("交 换 班"), QStringLiteral(":/mainwin/shift.svg"), 16);
    dxBarManager1->addWidget(dxBarLargeButton6);

    // The workbench button keeps to the bar's right end.
    auto* stretch = new QWidget(dxBarManager1);
    // The expanding policy makes this empty widget take all free width. Every widget added after
    // it is pushed to the far end.
    stretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    dxBarManager1->addWidget(stretch);
    dxBarLargeButton2 = largeButton(dxBarManager1, "dxBarLargeButton2", QStringLiteral("我的工作台"),
        QStringLiteral(":/mainwin/workbench.svg"), 14);
    dxBarManager1->addWidget(dxBarLargeButton2);
}

void TFormMain::buildStatusBar()
{
    // statusBar() creates the window's status bar on first call and returns the same one
    // afterwards.
    dxStatusBar = statusBar();
    dxStatusBar->setObjectName(QStringLiteral("dxStatusBar"));
    dxStatusBar->setSizeGripEnabled(false);
    dxStatusBar->setFont(yaheiFont(12, false));
    // The texts, icons and widths arrays run in parallel by index. Index 2 shows the download page
    // address, and index 3 is the panel the notice goes into.
    const QString texts[4] = { QStringLiteral("当前版本:2.6"), QStringLiteral("当前用户名:"),
        QStringLiteral("官方网站 :  ") + SiteAddresses::downloadPage(), QStringLiteral("Tallyoruv") };
    const char* icons[4]
        = { ":/mainwin/version.svg", ":/mainwin/user.svg", ":/mainwin/website.svg", ":/mainwin/notice.svg" };
    // A width of 0 means no fixed width and a stretch of 1, so panel 3 takes whatever the status
    // bar has left after 200, 230 and 230 pixels.
    const int widths[4] = { 200, 230, 230, 0 };
    for (int i = 0; i < 4; ++i) {
        auto* panel = new QWidget(dxStatusBar);
        panel->setObjectName(QStringLiteral("dxStatusBarPanels%1").arg(i));
        auto* layout = new QHBoxLayout(panel);
        layout->setContentsMargins(4, 0, 4, 0);
        layout->setSpacing(4);
        auto* icon = new QLabel(panel);
        icon->setPixmap(QIcon(QString::fromLatin1(icons[i])).pixmap(QSize(16, 16), devicePixelRatioF()));
        icon->setFixedSize(16, 16);
        layout->addWidget(icon);
        // Stretch 1 gives the label all the panel width left after the 16px icon and spacing.
        m_panels[i] = new ElidedLabel(texts[i], panel);
        m_panels[i]->setObjectName(QStringLiteral("panel%1").arg(i));
        m_panels[i]->setTextFormat(Qt::PlainText); // the notice and the user come from the server
        layout->addWidget(m_panels[i], 1);
        if (widths[i] > 0)
            panel->setFixedWidth(widths[i]);
        m_panelWidgets[i] = panel;
        // Fixed panels get stretch 0. Only the unfixed one grows.
        dxStatusBar->addWidget(panel, widths[i] > 0 ? 0 : 1);
    }
    // Sales waiting for the shop server; hidden while there are none. A click, or Enter
    // or Space while it has the focus, opens the window "待上传销售".
    TALLYO_NAMED(outboxPanel, dxStatusBar);
    outboxPanel->setStyleSheet(
        QStringLiteral("QLabel { color: #c0392b; } QLabel:focus { text-decoration: underline; }"));
    outboxPanel->setCursor(Qt::PointingHandCursor);
    // StrongFocus lets the label take focus by Tab and by click, which the Enter and Space
    // handling needs.
    outboxPanel->setFocusPolicy(Qt::StrongFocus);
    outboxPanel->setContentsMargins(0, 0, 12, 0);
    outboxPanel->hide();
    // Shown while the till sells without the shop server.
    TALLYO_NAMED(offlinePanel, QStringLiteral("离线收银"), dxStatusBar);
    offlinePanel->setStyleSheet(QStringLiteral("color: #c0392b; font-weight: bold;"));
    offlinePanel->setContentsMargins(0, 0, 12, 0);
    offlinePanel->hide();
    // Permanent widgets sit at the status bar's right end and are not covered by temporary
    // messages. The offline label is added first, so it stands left of the outbox label.
    dxStatusBar->addPermanentWidget(offlinePanel);
    dxStatusBar->addPermanentWidget(outboxPanel);
    // The panel text may be elided, so the full address is also given as a tooltip.
    m_panels[2]->setToolTip(SiteAddresses::downloadPage());
    // The cursor is set on the whole panel, icon included, not just the label.
    m_panelWidgets[2]->setCursor(Qt::PointingHandCursor);
}
