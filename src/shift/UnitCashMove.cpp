/*
 * Runs the cash-move dialog and the no-sale drawer opening, each with a shift service made for the
 * session. The dialog checks the typed amount, hands the direction, amount and reason to the
 * service, shows the outcome and closes. Both entry points show a tip instead when the session's
 * mode gives no service.
 */
#include "shift/UnitCashMove.h"

#include "gui/Controls.h"
#include "gui/MessageBox.h"
#include "gui/TallyoApplication.h"
#include "sales/CashDrawer.h"
#include "shift/ShiftMessages.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

TFormCashMove::TFormCashMove(std::unique_ptr<ShiftService> service, QWidget* owner)
    : QDialog(owner)
    , m_service(std::move(service))
{
    buildControls();
    (new KeyFilter(edt_jine, FieldPolicy::Amount))->onEnter([this] { cbb_yuanyin->setFocus(); });
    connect(btn_queding, &QPushButton::clicked, this, guarded([this] { btn_quedingClick(); }));
    connect(btn_quxiao, &QPushButton::clicked, this, &QDialog::reject);
    edt_jine->setFocus();
}

void TFormCashMove::btn_quedingClick()
{
    const std::optional<Amount> amount = Amount::tryParse(edt_jine->text().trimmed());
    // A move must be above zero and at most mostCash, so a zero that the close window would take
    // is refused here. An empty or unparsable field fails too.
    if (!amount || *amount <= Amount() || *amount > ShiftService::mostCash()) {
        MessageBox::show(shiftMessage(ShiftOperation::CashMove, ShiftOutcome::BadAmount));
        edt_jine->setFocus();
        return;
    }
    // The direction word fills %1 of the message and the amount fills %2.
    const bool in = rb_cunru->isChecked();
    const QString word = in ? QStringLiteral("存入") : QStringLiteral("取出");
    const ShiftOutcome outcome = m_service->moveCash(in, *amount, cbb_yuanyin->currentText().trimmed());
    // Kept or refused, the move stays recorded on the till: the window's work is done.
    MessageBox::show(shiftMessage(ShiftOperation::CashMove, outcome, { word, amount->toString() }));
    m_pause.resume();
    accept();
}

void openCashMove(QWidget* owner)
{
    std::unique_ptr<ShiftService> service = ShiftService::forSession();
    if (!service) {
        MessageBox::show(shiftMessage(ShiftOperation::CashMove, ShiftOutcome::Unavailable));
        return;
    }
    // The form owns the service for its whole life, and exec blocks until accept or reject.
    TFormCashMove form(std::move(service), owner);
    centreOnScreen(&form);
    form.exec();
}

void openDrawerWithoutSale()
{
    std::unique_ptr<ShiftService> service = ShiftService::forSession();
    if (!service) {
        MessageBox::show(shiftMessage(ShiftOperation::Drawer, ShiftOutcome::Unavailable));
        return;
    }
    // The shift counts the opening before the tip shows and the drawer is kicked open.
    service->drawerOpened();
    MessageBox::show(shiftMessage(ShiftOperation::Drawer, ShiftOutcome::Done));
    CashDrawer::open();
}
