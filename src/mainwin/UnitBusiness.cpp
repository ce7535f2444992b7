#include "mainwin/UnitBusiness.h"

#include "gui/Controls.h"
#include "gui/TallyoApplication.h"
#include "core/SiteAddresses.h"
#include "platform/OpenUrl.h"
#include "gui/platform/WebView.h"
#include "sales/SaleHandOver.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <fenv.h>

TFormBusiness* TFormBusiness::FormBusiness = nullptr;

namespace {
// Web page code run by the embedded browser divides by zero and overflows as a matter
// of course; with the program's floating-point traps masked for the whole process that
// yields infinities instead of a crash.
const bool g_floatingPointTrapsMasked = [] {
    fedisableexcept(FE_ALL_EXCEPT);
    return true;
}();
} // namespace

TFormBusiness::TFormBusiness(QWidget* owner)
    : QWidget(owner)
{
    setAttribute(Qt::WA_DeleteOnClose);
    resize(869, 607);
    FormBusiness = this;

    auto* strip = new QWidget(this);
    strip->setFixedHeight(65);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(12, 0, 16, 0);
    stripLayout->addStretch(1);
    TALLYO_NAMED(lbl_tishi, QStringLiteral("具体详细了解请打开商盟网站"), strip);
    lbl_tishi->setStyleSheet(QStringLiteral("color: red; font-size: 15px; font-weight: bold;"));
    stripLayout->addWidget(lbl_tishi);
    TALLYO_NAMED(scGPButton_fukuan, QStringLiteral("打开网站"), strip);
    scGPButton_fukuan->setMinimumSize(110, 36);
    scGPButton_fukuan->setCursor(Qt::PointingHandCursor);
    scGPButton_fukuan->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: rgb(52, 71, 160); border: none; border-radius: 6px;"
                       " font-size: 14px; font-weight: bold; } QPushButton:hover { background: rgb(65, 88, 189); }"));
    stripLayout->addWidget(scGPButton_fukuan);

    TALLYO_NAMED(WebBrowser1, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(strip);
    layout->addWidget(WebBrowser1, 1);

    connect(scGPButton_fukuan, &QPushButton::clicked, this, guarded([this] { scGPButton_fukuanClick(); }));
}

TFormBusiness::~TFormBusiness()
{
    // FormDestroy
    FormClose();
}

void TFormBusiness::scGPButton_fukuanClick()
{
    OpenUrl::open(SiteAddresses::allianceHome());
}

void TFormBusiness::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

void TFormBusiness::FormClose()
{
    if (FormBusiness == this)
        FormBusiness = nullptr;
    hotkeyOn = 1;
}
