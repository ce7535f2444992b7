#include "login/UnitLogin.h"

#include "gui/Controls.h"
#include "core/UiFont.h"
#include "core/Clock.h"
#include "gui/MessageBox.h"
#include "core/Session.h"
#include "gui/TallyoApplication.h"
#include "login/ImageSlider.h"
#include "login/LoginMessages.h"
#include "login/QrCodeView.h"
#include "login/RoundControl.h"
#include "core/SiteAddresses.h"
#include "platform/OpenUrl.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

static void initLoginResources()
{
    Q_INIT_RESOURCE(login);
}

namespace {
QToolButton* glyphButton(QWidget* parent, const char* name, const QString& icon, const QString& hint)
{
    auto* button = named(new QToolButton(parent), name);
    button->setIcon(QIcon(icon));
    button->setIconSize(QSize(20, 20));
    button->setAutoRaise(true);
    button->setToolTip(hint);
    button->setAccessibleName(hint);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

TFormLogin::TFormLogin(QWidget* owner)
    : QDialog(owner, Qt::FramelessWindowHint | Qt::Dialog)
    , m_poll(Clock::tickMs())
{
    initLoginResources();
    setObjectName(QStringLiteral("FormLogin"));
    setWindowTitle(QStringLiteral("Tallyo"));
    setFixedSize(753, 490);
    setStyleSheet(QStringLiteral(
        "#FormLogin { background: white; }"
        "#scgpnlP_Bk { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #eef2fc, stop:1 #dfe6f7); }"
        "#scgpnlP_Bk1 { background: white; border: 1px solid #d5dcee; border-radius: 10px; }"
        "#scgplbl1 { color: #34479f; }"
        "#scGPLabel1 { color: #7a7f8c; }"
        "#btn1 { color: white; background: #3447a0; border: none; border-radius: 8px; }"
        "#btn1:hover { background: #4158bd; }"
        "#btn1:pressed { background: #2a3a85; }"));

    TALLYO_NAMED(scgpnlP_Bk, this);
    scgpnlP_Bk->setAttribute(Qt::WA_StyledBackground);
    scgpnlP_Bk->setGeometry(rect());
    scgpnlP_Bk->installEventFilter(this);

    TALLYO_NAMED(img_lunbo, scgpnlP_Bk);
    img_lunbo->setGeometry(0, 0, 313, 490);
    for (const char* picture : { ":/login/counter.svg", ":/login/scanner.svg", ":/login/receipt.svg" })
        img_lunbo->addImage(QIcon(QString::fromLatin1(picture)).pixmap(QSize(313, 490), devicePixelRatioF()));

    TALLYO_NAMED(scgpnlP_Bk1, scgpnlP_Bk);
    scgpnlP_Bk1->setAttribute(Qt::WA_StyledBackground);
    scgpnlP_Bk1->setGeometry(338, 37, 389, 412);

    TALLYO_NAMED(scgplbl1, QStringLiteral("请使用Tallyo手机App扫描二维码登陆"), scgpnlP_Bk1);
    scgplbl1->setGeometry(1, 18, 387, 31);
    scgplbl1->setAlignment(Qt::AlignCenter);
    scgplbl1->setFont(yaheiFont(16, false));

    TALLYO_NAMED(dxBarCode, scgpnlP_Bk1);
    dxBarCode->setGeometry(104, 88, 177, 169);
    dxBarCode->setAccessibleName(QStringLiteral("登陆二维码"));

    TALLYO_NAMED(btn1, QStringLiteral("登陆"), scgpnlP_Bk1);
    btn1->setGeometry(69, 326, 250, 58);
    btn1->setFont(yaheiFont(19, true));
    btn1->setCursor(Qt::PointingHandCursor);
    btn1->setAutoDefault(false);

    TALLYO_NAMED(scGPLabel1, QStringLiteral("无需账号,点击登陆直接进入单机模式"), scgpnlP_Bk1);
    scGPLabel1->setGeometry(1, 382, 387, 30);
    scGPLabel1->setAlignment(Qt::AlignCenter);
    scGPLabel1->setFont(yaheiFont(14, false));

    btn_home = glyphButton(scgpnlP_Bk, "btn_home", QStringLiteral(":/login/home.svg"), QStringLiteral("下载页面"));
    btn_home->setGeometry(667, 3, 28, 28);
    btn_closewindow
        = glyphButton(scgpnlP_Bk, "btn_closewindow", QStringLiteral(":/login/close.svg"), QStringLiteral("关闭"));
    btn_closewindow->setGeometry(707, 3, 28, 28);

    TALLYO_NAMED(tmr1, this);
    TALLYO_NAMED(Timer_denglu, this);

    connect(tmr1, &QTimer::timeout, this, guarded([this] { tmr1Timer(); }));
    connect(Timer_denglu, &QTimer::timeout, this, guarded([this] { Timer_dengluTimer(); }));
    connect(btn1, &QPushButton::clicked, this, guarded([this] { btn1Click(); }));
    connect(btn_closewindow, &QToolButton::clicked, this, guarded([this] { btn_closewindowClick(); }));
    connect(btn_home, &QToolButton::clicked, this, guarded([this] { btn_homeClick(); }));

    FormCreate();
}

void TFormLogin::FormCreate()
{
    RoundControl(this, 20, 20);
    RoundControl(scgpnlP_Bk, 10, 10);
    tmr1->setInterval(1500);
    Timer_denglu->setInterval(3000);
    tmr1->start();
    Timer_denglu->start();
}

void TFormLogin::tmr1Timer()
{
    if (img_lunbo->canGoNext())
        img_lunbo->goNext();
    else
        img_lunbo->goTo(0);
}

void TFormLogin::Timer_dengluTimer()
{
    // A tick that starts while an earlier tick's error is still on screen would stack
    // another box on it every three seconds.
    if (m_showingError)
        return;
    LoginPoll::Outcome outcome;
    try {
        outcome = m_poll.requests(session().token);
    } catch (...) {
        // An unreadable reply (a right that is not a number, a reply that is not JSON)
        // is shown, and the tick goes on to the time-out: the login still ends.
        m_showingError = true;
        reportException(std::current_exception());
        m_showingError = false;
    }
    if (outcome.refusal != LoginPoll::Refusal::None) {
        Timer_denglu->stop();
        const auto [op, refused] = refusalStep(outcome.refusal);
        MessageBox::show(loginMessage(op, refused));
    }
    // While the time-out box is open the poll goes on, but only the box's closing
    // decides how the window ends.
    if (m_poll.timedOut())
        return;
    bool close = false;
    if (m_poll.checkTimeout(Clock::tickMs())) {
        MessageBox::show(loginMessage(LoginOperation::Wait, LoginOutcome::TimedOut));
        close = true;
    }
    if (!Timer_denglu->isActive()) {
        m_terminate = true;
        close = true;
    }
    if (close)
        reject();
    else if (outcome.accepted)
        accept();
}

void TFormLogin::btn1Click()
{
    centreOnScreen(parentWidget());
    session().user = kLocalUser;
    accept();
}

void TFormLogin::btn_closewindowClick()
{
    reject();
}

void TFormLogin::btn_homeClick()
{
    OpenUrl::open(SiteAddresses::downloadPage());
}

void TFormLogin::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

bool TFormLogin::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scgpnlP_Bk) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            scgpnlP_BkMouseDown(static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::MouseMove:
            if (m_manualDrag) {
                move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - m_dragOffset);
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            m_manualDrag = false;
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormLogin::scgpnlP_BkMouseDown(QMouseEvent* event)
{
    // The window has no caption bar: the background is where it is dragged.
    if (QWindow* window = windowHandle(); window && window->startSystemMove())
        return;
    m_manualDrag = true;
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}
