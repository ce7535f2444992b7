/*
 * Runs the shift window. It reads the open shift through the service, shows its report rows and a
 * live variance, and opens, prints or closes the shift. refresh is the one place that reloads
 * m_shift and decides which controls work. Opening and closing call it afterwards, and printing
 * calls it first so the paper shows current figures. The shop server's failures arrive as
 * ShiftRequestFailed and are shown through shiftMessage, with the window's state left as it was.
 */
#include "shift/UnitShiftClose.h"

#include "core/Clock.h"
#include "gui/Controls.h"
#include "gui/MessageBox.h"
#include "gui/ReportList.h"
#include "gui/TallyoApplication.h"
#include "sales/ReceiptPrinter.h"
#include "shift/ShiftMessages.h"
#include "shift/ShiftReport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
// An amount of money typed into a field: nothing when it is none, below zero or more
// than a drawer holds.
std::optional<Amount> typedAmount(const QLineEdit* field)
{
    // Zero passes here, since a float, a count or the cash left may be nothing. Negative,
    // unparsable or above-mostCash text gives nothing.
    const std::optional<Amount> a = Amount::tryParse(field->text().trimmed());
    if (!a || *a < Amount() || *a > ShiftService::mostCash())
        return std::nullopt;
    return a;
}
} // namespace

TFormShiftClose::TFormShiftClose(std::unique_ptr<ShiftService> service, QWidget* owner)
    : QDialog(owner)
    , m_service(std::move(service))
{
    buildControls();
    (new KeyFilter(edt_beiyongjin, FieldPolicy::Amount))->onEnter([this] { btn_kaibanClick(); });
    (new KeyFilter(edt_shidian, FieldPolicy::Amount))->onEnter([this] { edt_liucun->setFocus(); });
    (new KeyFilter(edt_liucun, FieldPolicy::Amount))->onEnter([this] { edt_beizhu->setFocus(); });
    connect(edt_shidian, &QLineEdit::textChanged, this, [this] { showVariance(); });
    connect(btn_kaiban, &QPushButton::clicked, this, guarded([this] { btn_kaibanClick(); }));
    connect(btn_dayin, &QPushButton::clicked, this, guarded([this] { btn_dayinClick(); }));
    connect(btn_queren, &QPushButton::clicked, this, guarded([this] { btn_querenClick(); }));
    // The first read decides readable(), and openShiftClose does not show a window whose first
    // read failed.
    m_readable = refresh();
}

bool TFormShiftClose::refresh()
{
    // The list is cleared first, so a failed read leaves no figures from an earlier shift.
    lv_report->clearRows();
    Amount lastLeft;
    try {
        m_shift = m_service->openShift();
        // The last cash left is asked for only when no shift is open, to fill in the float.
        if (!m_shift)
            lastLeft = m_service->lastLeftCash();
    } catch (const ShiftRequestFailed& e) {
        // Nothing to show or close until the server answers.
        m_shift.reset();
        MessageBox::show(shiftMessage(ShiftOperation::Report, e.outcome, { e.why }));
        lbl_banci->setText(QStringLiteral("读不到本班次"));
        // Every input and button is disabled, so nothing can be opened, printed or closed on an
        // unknown state.
        for (QWidget* w : std::initializer_list<QWidget*> {
                 edt_beiyongjin, btn_kaiban, btn_dayin, edt_shidian, edt_liucun, edt_beizhu, btn_queren })
            w->setEnabled(false);
        // With m_shift reset, this blanks the variance label.
        showVariance();
        return false;
    }
    // The float field is enabled again after an earlier failed read disabled it. With a shift open
    // it only shows the float, read-only.
    edt_beiyongjin->setEnabled(true);
    const bool open = m_shift.has_value();
    edt_beiyongjin->setReadOnly(open);
    btn_kaiban->setEnabled(!open);
    for (QWidget* w : std::initializer_list<QWidget*> { btn_dayin, edt_shidian, edt_liucun, edt_beizhu, btn_queren })
        w->setEnabled(open);
    // The count and the note start empty on every reload.
    edt_shidian->clear();
    edt_beizhu->clear();
    if (!open) {
        lbl_banci->setText(QStringLiteral("当前没有开班"));
        edt_beiyongjin->setText(lastLeft.toString());
        edt_liucun->clear();
        showVariance();
        edt_beiyongjin->setFocus();
        return true;
    }
    lbl_banci->setText(QStringLiteral("班次号:%1  开班:%2").arg(m_shift->number).arg(m_shift->opened));
    edt_beiyongjin->setText(m_shift->figures.openingFloat.toString());
    for (const ShiftReportRow& row : shiftReportRows(*m_shift))
        lv_report->addRow({ row.caption, row.value });
    // The cash left starts at the opening float: a float of 500 proposes leaving 500 for the next
    // shift.
    edt_liucun->setText(m_shift->figures.openingFloat.toString());
    showVariance();
    edt_shidian->setFocus();
    return true;
}

void TFormShiftClose::showVariance()
{
    // This runs on each edit of the counted field; without a shift or a valid count the label
    // stays blank.
    const std::optional<Amount> counted = typedAmount(edt_shidian);
    if (!m_shift || !counted) {
        lbl_chae_value->clear();
        return;
    }
    // The variance is counted minus expected. A float of 200, cash sales of 350, refunds of 20 and
    // 50 taken out expect 480, so a count of 475 shows a variance of -5, in red.
    const Amount variance = *counted - m_shift->expected();
    lbl_chae_value->setText(variance.toString() + QStringLiteral("元"));
    QPalette p = lbl_chae_value->palette();
    // The label is black only for an exact match, and red when the drawer is over or short.
    p.setColor(QPalette::WindowText, variance == Amount() ? Qt::black : Qt::red);
    lbl_chae_value->setPalette(p);
}

void TFormShiftClose::btn_kaibanClick()
{
    // Enter in the float field also lands here.
    const std::optional<Amount> openingFloat = typedAmount(edt_beiyongjin);
    if (!openingFloat) {
        MessageBox::show(shiftMessage(ShiftOperation::Open, ShiftOutcome::BadAmount));
        return;
    }
    Shift s;
    try {
        s = m_service->open(*openingFloat);
    } catch (const ShiftRequestFailed& e) {
        MessageBox::show(shiftMessage(ShiftOperation::Open, e.outcome, { e.why }));
        return;
    }
    MessageBox::show(shiftMessage(ShiftOperation::Open, ShiftOutcome::Done, { s.figures.openingFloat.toString() }));
    // Reloads so the window shows the new shift and its close controls.
    refresh();
}

void TFormShiftClose::btn_dayinClick()
{
    // Printing reads the shift again first. After a failed read, already told, or a shift closed
    // in the meantime, nothing prints.
    if (refresh() && m_shift)
        ReceiptPrinter::printLines(shiftReportLines(*m_shift, Clock::now()));
}

void TFormShiftClose::btn_querenClick()
{
    // A click with no shown shift does nothing.
    if (!m_shift)
        return;
    const std::optional<Amount> counted = typedAmount(edt_shidian);
    const std::optional<Amount> left = typedAmount(edt_liucun);
    if (!counted || !left) {
        MessageBox::show(shiftMessage(ShiftOperation::Close, ShiftOutcome::BadAmount));
        return;
    }
    // What stays in the drawer comes out of what is in it.
    if (*left > *counted) {
        // For example, a count of 300 with 500 to leave stops here, with focus on the cash-left
        // field.
        MessageBox::show(shiftMessage(ShiftOperation::Close, ShiftOutcome::LeftOverCounted));
        edt_liucun->setFocus();
        return;
    }
    ShiftClosed closed;
    try {
        // The shown shift's number goes with the count, and the service answers NotOpen when that
        // shift is no longer open.
        closed = m_service->close(m_shift->number, { *counted, *left, edt_beizhu->text().trimmed() });
    } catch (const ShiftRequestFailed& e) {
        // Nothing is known to be closed: the count stays typed in, to be confirmed again.
        MessageBox::show(shiftMessage(ShiftOperation::Close, e.outcome, { e.why }));
        return;
    }
    // The window and the typed count stay as they are, so the cashier can confirm again once the
    // uploads are in.
    if (closed.outcome == ShiftClosed::Outcome::Waiting) {
        MessageBox::show(
            shiftMessage(ShiftOperation::Close, ShiftOutcome::Waiting, { QString::number(closed.waiting) }));
        return;
    }
    // The shift was closed meanwhile, so a reload shows the current state.
    if (closed.outcome == ShiftClosed::Outcome::NotOpen) {
        MessageBox::show(shiftMessage(ShiftOperation::Close, ShiftOutcome::NotOpen));
        refresh();
        return;
    }
    // Reloads before printing, so the window turns to opening a new shift whatever the printer
    // does.
    refresh();
    // The record is kept whatever becomes of its paper: the close and its variance are told
    // also when the report cannot go to a printer, and then why it did not.
    std::exception_ptr notPrinted;
    try {
        ReceiptPrinter::printLines(shiftReportLines(closed.shift, Clock::now()), QStringLiteral("交班已保存"));
    } catch (...) {
        notPrinted = std::current_exception();
    }
    // The number and variance come from the record that close returned, not from the figures shown
    // on screen.
    MessageBox::show(shiftMessage(ShiftOperation::Close, ShiftOutcome::Done,
        { QString::number(closed.shift.number), closed.shift.variance.toString() }));
    if (notPrinted)
        reportException(notPrinted);
}

void openShiftClose(QWidget* owner)
{
    std::unique_ptr<ShiftService> service = ShiftService::forSession();
    if (!service) {
        MessageBox::show(shiftMessage(ShiftOperation::Close, ShiftOutcome::Unavailable));
        return;
    }
    // The constructor reads the shift; a failed read has already shown its message.
    TFormShiftClose form(std::move(service), owner);
    // A shift the server could not tell has nothing to show: the message said so.
    if (!form.readable())
        return;
    centreOnScreen(&form);
    form.exec();
}
