/*
 * The member management dialog. Each of its five buttons runs a guarded handler that first checks
 * rights and the fields it needs. The handler then calls the store chosen for the session when the
 * dialog was built and passes the result to report. report updates the points label, then shows
 * the message memberMessage picks. Closing the dialog by any path runs FormClose, which resumes
 * m_hotKeyPause. openMemberManagement shows the dialog modally.
 */
#include "members/UnitVip.h"

#include "core/Convert.h"
#include "gui/Controls.h"
#include "gui/MessageBox.h"
#include "core/Session.h"
#include "gui/TallyoApplication.h"
#include "core/UDm.h"
#include "members/MemberMessages.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TFormVip::TFormVip(QWidget* owner)
    : QDialog(owner)
    , m_store(MemberStore::forSession())
{
    buildControls();

    connect(btn_tianjia, &QPushButton::clicked, this, guarded([this] { btn_tianjiaClick(); }));
    connect(btn_chazhao, &QPushButton::clicked, this, guarded([this] { btn_chazhaoClick(); }));
    connect(btn_duihuan, &QPushButton::clicked, this, guarded([this] { btn_duihuanClick(); }));
    connect(btn_shezhi, &QPushButton::clicked, this, guarded([this] { btn_shezhiClick(); }));
    connect(btn_shanchu, &QPushButton::clicked, this, guarded([this] { btn_shanchuClick(); }));
}

TFormVip::~TFormVip() = default;

void TFormVip::FormClose()
{
    m_hotKeyPause.resume();
}

void TFormVip::done(int result)
{
    // done covers accept, reject and Escape; closeEvent covers the window's close button. Both
    // routes resume the paused hot keys.
    FormClose();
    QDialog::done(result);
}

void TFormVip::closeEvent(QCloseEvent* event)
{
    FormClose();
    QDialog::closeEvent(event);
}

void TFormVip::showBalance(const QString& balance)
{
    lbl_jifen->setText(memberBalanceCaption(balance));
}

void TFormVip::report(MemberOperation op, const MemberResult& r)
{
    // The label is updated before the message box opens, so the new balance is visible behind it.
    // A result without a balance leaves the label untouched.
    if (r.balance)
        showBalance(*r.balance);
    MessageBox::show(memberMessage(op, r.outcome, m_store->mode(), r.balance.value_or(QString())));
}

void TFormVip::refuse(MemberOperation op, MemberOutcome refusal)
{
    // A refusal carries no balance, so the label keeps whatever it showed.
    report(op, { refusal, {} });
}

void TFormVip::btn_tianjiaClick()
{
    const QString phone = edt_tianjia->text();
    if (phone.isEmpty()) {
        refuse(MemberOperation::Add, MemberOutcome::MissingPhone);
        return;
    }
    report(MemberOperation::Add, m_store->add(phone));
}

void TFormVip::btn_chazhaoClick()
{
    // The search field is passed to the store as is, even when empty.
    report(MemberOperation::Search, m_store->search(edt_chazhao->text()));
}

void TFormVip::btn_duihuanClick()
{
    const auto op = MemberOperation::Exchange;
    // Exchange takes the member from the search field, not a field of its own. The phone is
    // checked before the value.
    if (edt_chazhao->text().isEmpty()) {
        refuse(op, MemberOutcome::MissingPhone);
        return;
    }
    if (edt_duihuan->text().isEmpty()) {
        refuse(op, MemberOutcome::MissingValue);
        return;
    }
    const int points = toInt32(edt_duihuan->text());
    report(op, m_store->exchange(edt_chazhao->text(), points));
}

void TFormVip::btn_shezhiClick()
{
    const auto op = MemberOperation::SetPoints;
    // Rights are checked before the fields, so a non-owner gets NoRights even with empty fields.
    if (!session().isOwner()) {
        refuse(op, MemberOutcome::NoRights);
        return;
    }
    if (edt_chazhao->text().isEmpty()) {
        refuse(op, MemberOutcome::MissingPhone);
        return;
    }
    const QString value = edt_shezhi->text();
    if (value.isEmpty()) {
        refuse(op, MemberOutcome::MissingValue);
        return;
    }
    report(op, m_store->setPoints(edt_chazhao->text(), value));
}

void TFormVip::btn_shanchuClick()
{
    const auto op = MemberOperation::Remove;
    if (!session().isOwner()) {
        refuse(op, MemberOutcome::NoRights);
        return;
    }
    // Removal uses its own field, edt_shanchu, not the search field.
    const QString phone = edt_shanchu->text();
    if (phone.isEmpty()) {
        refuse(op, MemberOutcome::MissingPhone);
        return;
    }
    report(op, m_store->remove(phone));
}

void openMemberManagement(QWidget* owner)
{
    // The dialog lives on the stack. exec blocks until it closes, and it is destroyed on return.
    TFormVip form(owner);
    form.setWindowTitle(QStringLiteral("会员管理"));
    centreOnScreen(&form);
    form.exec();
}
