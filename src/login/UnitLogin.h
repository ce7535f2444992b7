#pragma once

#include "login/LoginPoll.h"

#include <QDialog>

class ImageSlider;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class QrCodeView;

// The borderless login window: scan the QR code with the shop's phone app (account
// mode) or press "登陆" for local mode. Accepted when a session was established.
class TFormLogin : public QDialog {
    Q_OBJECT
public:
    explicit TFormLogin(QWidget* owner = nullptr);

    // Set when a refusal disabled the poll: the program is to end.
    bool terminationRequested() const { return m_terminate; }
    // A login again after the shop server ended the session of `account`: the till
    // stays in account mode, so the way into local mode is not offered, and only that
    // account logs in.
    void offerAccountLoginOnly(const QString& account);
    // Set when another account than the one required scanned the code: the window
    // ended with Cancel and took nothing of that account.
    bool otherAccountScanned() const { return m_otherAccount; }
    // The secret sent with every poll of this window ("X-Till-Key").
    const QString& tillKey() const { return m_poll.tillKey(); }
    // Binds the code to this window's till key on the server before the window shows it
    // (see LoginPoll::holdCode): called once the code is set, before exec().
    void holdCode();

    void tmr1Timer();
    void Timer_dengluTimer();
    void btn1Click();
    void btn_closewindowClick();
    void btn_homeClick();

    QWidget* scgpnlP_Bk;
    ImageSlider* img_lunbo;
    QWidget* scgpnlP_Bk1;
    QLabel* scgplbl1;
    QrCodeView* dxBarCode;
    QLabel* lbl_zhuangtai; // what the poll meets: connecting, no connection, untrusted, expired
    QPushButton* btn1;
    QLabel* scGPLabel1;
    QToolButton* btn_closewindow;
    QToolButton* btn_home;
    QTimer* tmr1;
    QTimer* Timer_denglu;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Esc would reject the window and end the program, Enter would press "登陆" and
    // start local mode: the window closes only by its close button, and local mode
    // starts only by pressing "登陆".
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Creates and places the controls (the window's layout file).
    void buildControls();
    void FormCreate();
    void scgpnlP_BkMouseDown(QMouseEvent* event);
    void showPollLine();

    LoginPoll m_poll;
    bool m_terminate = false;
    bool m_otherAccount = false;
    bool m_showingError = false;
    QPoint m_dragOffset;
    bool m_manualDrag = false;
};
