#include "sales/UnitToVip.h"

#include "core/Session.h"
#include "gui/Controls.h"
#include "gui/TallyoApplication.h"
#include "core/UDm.h"
#include "sales/Cart.h"
#include "gui/MessageBox.h"
#include "sales/MemberLookup.h"
#include "sales/SaleCheckout.h"
#include "sales/SalesMessages.h"
#include "sales/UnitToPay.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>

TFormToVip::TFormToVip(QWidget* owner)
    : QDialog(owner, Qt::Tool)
{
    buildControls();

    edt_vip->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edt_vip));
    (new KeyFilter(edt_vip, FieldPolicy::Digits))->onEnter([this] { vipEnter(); });

    connect(scGPButton1, &QPushButton::clicked, this, guarded([this] { scGPButton1Click(); }));
}

TFormToVip::~TFormToVip() = default;

void TFormToVip::FormCloseQuery()
{
    m_hotKeyPause.resume();
}

void TFormToVip::FormClose()
{
    m_hotKeyPause.resume();
}

void TFormToVip::closeEvent(QCloseEvent* event)
{
    FormCloseQuery();
    QDialog::closeEvent(event);
}

void TFormToVip::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void TFormToVip::vipEnter()
{
    Cart cart(*DM->qry_pay);
    saleTotal = cart.sumOfSubtotals();
    vipTotal = cart.sumOfMemberSubtotals();
    const QString phone = edt_vip->text();
    if (phone.isEmpty()) {
        openPayment(false);
        return;
    }
    const auto lookup = MemberLookup::forSession(*DM->qry_huiyuan);
    const MemberLookupResult member = lookup->find(phone);
    MessageBox::show(
        salesMessage(SalesOperation::FindMember, memberOutcome(member.kind), lookup->mode(), { member.points }));
    // The server cannot be asked: the sale keeps the phone, and the server credits the
    // member's points when the sale reaches it.
    if (member.kind != MemberLookupResult::Kind::Exists && member.kind != MemberLookupResult::Kind::Unreachable) {
        // The step stays open with the number in the field for another try.
        vipPhone.clear();
        return;
    }
    vipPhone = phone;
    openPayment(true);
}

void TFormToVip::scGPButton1Click()
{
    Cart cart(*DM->qry_pay);
    saleTotal = cart.sumOfPriceTimesQuantity();
    vipTotal = cart.sumOfMemberPriceTimesQuantity();
    openPayment(false);
}

void TFormToVip::openPayment(bool member)
{
    QPointer<TFormToPay> pay = new TFormToPay(this);
    // vipPhone is set only for a member found by this step.
    pay->prepare();
    // The step may go while the payment window is open (the program closing): then
    // nothing is left to do here.
    const QPointer<TFormToVip> self(this);
    pay->exec();
    delete pay.data();
    // The closed sale's cart goes now, before the cashier window takes the next
    // customer's first scan; the cashier's timer would only come up to a second later.
    if (saleClosed == 1) {
        saleClosed = 0;
        Cart(*DM->qry_pay).clear();
    }
    if (!self)
        return;
    MessageBox::show(salesMessage(SalesOperation::FinishCheckout,
        member ? SalesOutcome::WithMember : SalesOutcome::WithoutMember, session().mode()));
    close();
}
