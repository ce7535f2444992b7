/*
 * Builds the login window's controls with fixed pixel geometry. A gradient background holds the
 * picture slider on the left, a white card with the prompt, QR code, status line, local-mode
 * button and hint, and the home and close buttons at the top right. The looks come from one style
 * sheet keyed by object name, so each control's name must match its selector. The timers are only
 * created here; FormCreate sets their intervals and starts them.
 */
#include "login/UnitLogin.h"

#include "core/UiFont.h"
#include "gui/Controls.h"
#include "login/ImageSlider.h"
#include "login/QrCodeView.h"
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it is wrapped in a file-scope function.
static void initLoginResources()
{
    Q_INIT_RESOURCE(login);
}

namespace {
// The same hint serves as tooltip and accessible name. NoFocus keeps these buttons out of the
// keyboard focus chain.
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

// The controls of the window, their looks and places; the handlers are in UnitLogin.cpp.
void TFormLogin::buildControls()
{
    // Registers the ":/login" resources before any icon below loads from them.
    initLoginResources();
    setObjectName(QStringLiteral("FormLogin"));
    setWindowTitle(QStringLiteral("Tallyo"));
    // Must come before the background's setGeometry(rect()), which relies on the final size.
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
    // Without this attribute a plain QWidget does not paint its style-sheet background.
    scgpnlP_Bk->setAttribute(Qt::WA_StyledBackground);
    scgpnlP_Bk->setGeometry(rect());

    TALLYO_NAMED(img_lunbo, scgpnlP_Bk);
    // The pictures are rendered at the same 313x490 size times the device pixel ratio, so filling
    // rect() never upscales them.
    img_lunbo->setGeometry(0, 0, 313, 490);
    for (const char* picture : { ":/login/counter.svg", ":/login/scanner.svg", ":/login/receipt.svg" })
        img_lunbo->addImage(QIcon(QString::fromLatin1(picture)).pixmap(QSize(313, 490), devicePixelRatioF()));

    TALLYO_NAMED(scgpnlP_Bk1, scgpnlP_Bk);
    scgpnlP_Bk1->setAttribute(Qt::WA_StyledBackground);
    // The card spans x 338 to 727 and y 37 to 449, leaving a 26 px right margin and a 41 px bottom
    // margin.
    scgpnlP_Bk1->setGeometry(338, 37, 389, 412);

    TALLYO_NAMED(scgplbl1, QStringLiteral("请使用Tallyo手机App扫描二维码登陆"), scgpnlP_Bk1);
    scgplbl1->setGeometry(1, 18, 387, 31);
    scgplbl1->setAlignment(Qt::AlignCenter);
    scgplbl1->setFont(yaheiFont(16, false));

    TALLYO_NAMED(dxBarCode, scgpnlP_Bk1);
    // The area is not square, so QrCodeView centres its pixel-aligned square in it, at most 169 px
    // on a side.
    dxBarCode->setGeometry(104, 88, 177, 169);
    dxBarCode->setAccessibleName(QStringLiteral("登陆二维码"));

    // A line of its own between the code and the button.
    TALLYO_NAMED(lbl_zhuangtai, QString(), scgpnlP_Bk1);
    // Starts at y 264, just below the code, which ends at 88 + 169 = 257.
    lbl_zhuangtai->setGeometry(1, 264, 387, 52);
    lbl_zhuangtai->setAlignment(Qt::AlignCenter);
    lbl_zhuangtai->setWordWrap(true);
    lbl_zhuangtai->setFont(yaheiFont(13, false));

    TALLYO_NAMED(btn1, QStringLiteral("登陆"), scgpnlP_Bk1);
    btn1->setGeometry(69, 326, 250, 58);
    btn1->setFont(yaheiFont(19, true));
    btn1->setCursor(Qt::PointingHandCursor);
    // Enter must not press this button; keyPressEvent swallows Enter as well.
    btn1->setAutoDefault(false);

    TALLYO_NAMED(scGPLabel1, QStringLiteral("无需账号,点击登陆直接进入单机模式"), scgpnlP_Bk1);
    scGPLabel1->setGeometry(1, 382, 387, 30);
    scGPLabel1->setAlignment(Qt::AlignCenter);
    scGPLabel1->setFont(yaheiFont(14, false));

    btn_home = glyphButton(scgpnlP_Bk, "btn_home", QStringLiteral(":/login/home.svg"), QStringLiteral("下载页面"));
    // The home and close buttons sit 40 px apart at x 667 and 707, each 28 px wide.
    btn_home->setGeometry(667, 3, 28, 28);
    btn_closewindow
        = glyphButton(scgpnlP_Bk, "btn_closewindow", QStringLiteral(":/login/close.svg"), QStringLiteral("关闭"));
    btn_closewindow->setGeometry(707, 3, 28, 28);

    // Parented to the dialog, so the timers are destroyed with it.
    TALLYO_NAMED(tmr1, this);
    TALLYO_NAMED(Timer_denglu, this);
}
