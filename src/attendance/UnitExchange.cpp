/*
 * Drives the attendance window. Each button's click makes one request on the AttendanceClient
 * built from the session's user, shows the outcome through attendanceMessage and MessageBox, and
 * then updates the clock-in label, the staff combo or the records list. openShiftHandover builds
 * the window and runs prepare before exec, so the owner-only controls and the clock-in label match
 * the server's answer when the window first appears. A clock-out that ends in Done queues the
 * application's quit. The shift-close button hands over to openShiftClose.
 */
#include "attendance/UnitExchange.h"

#include "attendance/AttendanceMessages.h"
#include "gui/Controls.h"
#include "gui/MessageBox.h"
#include "core/Session.h"
#include "gui/TallyoApplication.h"
#include "core/UDm.h"
#include "gui/ReportList.h"
#include "shift/ShiftMessages.h"
#include "shift/ShiftService.h"
#include "shift/UnitShiftClose.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

TFormExchange::TFormExchange(QWidget* owner)
    : QDialog(owner)
    , m_client(session().user)
{
    // The controls must exist before the connects below, which read the button pointers.
    buildControls();

    // Each handler runs through guarded. The window is the context object, so Qt drops the
    // connection when the window is destroyed.
    connect(Button_daka, &QPushButton::clicked, this, guarded([this] { Button_dakaClick(); }));
    connect(Button_exit, &QPushButton::clicked, this, guarded([this] { Button_exitClick(); }));
    connect(Button_chaxun, &QPushButton::clicked, this, guarded([this] { Button_chaxunClick(); }));
    connect(Button_kaishichaxun, &QPushButton::clicked, this, guarded([this] { Button_kaishichaxunClick(); }));
    connect(Button_mingdan, &QPushButton::clicked, this, guarded([this] { Button_mingdanClick(); }));
    connect(Button_jiaoban, &QPushButton::clicked, this, guarded([this] { Button_jiaobanClick(); }));
}

void TFormExchange::setClockLabel(ClockLabel state)
{
    // Clocked in shows in red, the other states in black.
    QPalette p = Label_daka->palette();
    p.setColor(QPalette::WindowText, state == ClockLabel::SignedIn ? Qt::red : Qt::black);
    Label_daka->setPalette(p);
    // The colour is set before the text. The later adjustSize lets the label grow to fit a longer
    // state text instead of clipping it, because buildControls gave the label only a position and
    // no fixed size.
    Label_daka->setText(clockLabelText(state));
    Label_daka->adjustSize();
}

void TFormExchange::prepare()
{
    // Only the owner may query other staff. For anyone else these controls stay disabled, as
    // buildControls left them.
    const bool owner = session().isOwner();
    cbb_chaxun->setEnabled(owner);
    Button_kaishichaxun->setEnabled(owner);
    Button_mingdan->setEnabled(owner);

    // The message is shown for every outcome, but the label changes only on Done. Any other
    // outcome keeps the text buildControls set.
    const AttendanceClient::ClockState state = m_client.clockState();
    MessageBox::show(attendanceMessage(AttendanceOperation::ClockState, state.outcome));
    if (state.outcome != AttendanceOutcome::Done)
        return;
    if (state.signedIn)
        setClockLabel(ClockLabel::SignedIn);
    else
        setClockLabel(ClockLabel::NotSignedIn);
}

void TFormExchange::Button_dakaClick()
{
    // Done sets the label to clocked in and Failed sets the error label. Any other outcome leaves
    // the label unchanged. The message is shown in every case.
    const AttendanceClient::Status s = m_client.clockIn();
    if (s.outcome == AttendanceOutcome::Done)
        setClockLabel(ClockLabel::SignedIn);
    else if (s.outcome == AttendanceOutcome::Failed)
        setClockLabel(ClockLabel::Error);
    MessageBox::show(attendanceMessage(AttendanceOperation::ClockIn, s.outcome));
}

void TFormExchange::Button_exitClick()
{
    // Clocking out stays as it is; an open shift of this account is only reminded of.
    if (const std::unique_ptr<ShiftService> shifts = ShiftService::forSession()) {
        try {
            const std::optional<Shift> open = shifts->openShift();
            // Only a shift opened by this same account triggers the reminder. A shift of another
            // account, no open shift, or no ShiftService for the session passes without a word,
            // and the clock-out goes ahead in every case.
            if (open && open->account == session().user)
                MessageBox::show(shiftMessage(ShiftOperation::ClockOut, ShiftOutcome::StillOpen));
        } catch (const ShiftRequestFailed&) {
            // A server that cannot tell the shift cannot take the clock-out either: its
            // own message follows.
        }
    }
    const AttendanceClient::Status s = m_client.clockOut();
    MessageBox::show(attendanceMessage(AttendanceOperation::ClockOut, s.outcome));
    // On any outcome but Done the window stays open, so the clock-out can be tried again.
    if (s.outcome != AttendanceOutcome::Done)
        return;
    // The shift is over: the program ends through its normal shutdown once this click
    // has returned, closing this window, the main window and its working windows.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

// Rows are only appended, so every caller clears the list first. After a failed outcome the list
// stays empty once the message is shown.
void TFormExchange::showRecords(const AttendanceClient::Records& r)
{
    MessageBox::show(attendanceMessage(AttendanceOperation::Records, r.outcome));
    if (r.outcome != AttendanceOutcome::Done)
        return;
    for (const AttendanceRecord& rec : r.records)
        lv_old_date->addRow({ rec.date, rec.loginTime, rec.loginOutTime });
}

void TFormExchange::Button_chaxunClick()
{
    // The list is cleared before the request, so a failure leaves it empty rather than showing
    // earlier records.
    lv_old_date->clearRows();
    showRecords(m_client.records());
}

void TFormExchange::Button_kaishichaxunClick()
{
    // The combo is editable, so the phone may be typed as well as picked from the fetched staff
    // list.
    const QString phone = cbb_chaxun->currentText();
    if (phone.isEmpty()) {
        // An empty phone is refused here with the MissingPhone message, and the list and the
        // server are left untouched.
        MessageBox::show(attendanceMessage(AttendanceOperation::Records, AttendanceOutcome::MissingPhone));
        return;
    }
    lv_old_date->clearRows();
    showRecords(m_client.records(phone));
}

void TFormExchange::Button_mingdanClick()
{
    // Both the items and the edit text are cleared. After a failed fetch nothing is left to query,
    // and the query button then answers MissingPhone.
    cbb_chaxun->clear();
    cbb_chaxun->clearEditText();
    const AttendanceClient::Staff s = m_client.staff();
    MessageBox::show(attendanceMessage(AttendanceOperation::Staff, s.outcome));
    if (s.outcome != AttendanceOutcome::Done)
        return;
    cbb_chaxun->addItems(s.phones);
    // Selects the first fetched phone, so a query can follow at once.
    cbb_chaxun->setCurrentIndex(0);
}

void TFormExchange::Button_jiaobanClick()
{
    // The attendance window is passed as the owner of the shift-close window.
    openShiftClose(this);
}

void openShiftHandover(QWidget* owner)
{
    // The form lives on the stack, so it is freed when exec has returned and the function ends.
    TFormExchange form(owner);
    form.setWindowTitle(QStringLiteral("交换班"));
    centreOnScreen(&form);
    // The clock-in state is asked before the window shows; the window opens whatever
    // the answer.
    runGuarded([&] { form.prepare(); });
    // exec blocks until the window closes. A clock-out's queued quit runs only after the click
    // handler has returned.
    form.exec();
}
