#include "login/UnitLogin.h"

#include "core/Clock.h"
#include "core/ServerConfig.h"
#include "core/Session.h"
#include "core/SiteAddresses.h"
#include "core/UiFont.h"
#include "gui/Controls.h"
#include "gui/MessageBox.h"
#include "gui/TallyoApplication.h"
#include "login/ImageSlider.h"
#include "login/LoginMessages.h"
#include "login/QrCodeView.h"
#include "login/RoundControl.h"
#include "platform/OpenUrl.h"

#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

TFormLogin::TFormLogin(QWidget* owner)
    : QDialog(owner, Qt::FramelessWindowHint | Qt::Dialog)
    , m_poll(Clock::tickMs())
{
    buildControls();
    scgpnlP_Bk->installEventFilter(this);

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
    showPollLine();
}

void TFormLogin::showPollLine()
{
    const QString text
        = loginStatusLine(m_poll.line(), LoginPoll::serverAddress(ServerConfig::baseUrl()), m_poll.httpStatus());
    const bool trouble = m_poll.line() != LoginPoll::Line::Connecting && m_poll.line() != LoginPoll::Line::Waiting;
    lbl_zhuangtai->setStyleSheet(trouble ? QStringLiteral("color: #b3261e;") : QStringLiteral("color: #7a7f8c;"));
    lbl_zhuangtai->setText(text);
    lbl_zhuangtai->setAccessibleName(text);
}

void TFormLogin::tmr1Timer()
{
    if (img_lunbo->canGoNext())
        img_lunbo->goNext();
    else
        img_lunbo->goTo(0);
}

void TFormLogin::holdCode()
{
    m_poll.holdCode(session().token);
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
    showPollLine();
    if (outcome.otherAccount) {
        // The caller asks for the session's own account with a new code.
        Timer_denglu->stop();
        m_otherAccount = true;
        reject();
        return;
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

void TFormLogin::offerAccountLoginOnly(const QString& account)
{
    m_poll.requireAccount(account);
    btn1->setEnabled(false);
    btn1->hide();
    scGPLabel1->hide();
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
