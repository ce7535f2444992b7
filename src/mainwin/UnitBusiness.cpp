#include "mainwin/UnitBusiness.h"

#include "gui/Controls.h"
#include "gui/TallyoApplication.h"
#include "core/SiteAddresses.h"
#include "platform/OpenUrl.h"
#include "gui/platform/WebView.h"
#include "sales/SaleHandOver.h"

#include <QCloseEvent>
#include <QPushButton>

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
    FormBusiness = this;

    buildControls();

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
