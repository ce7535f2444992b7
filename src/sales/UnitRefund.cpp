/*
 * Runs the refund dialog for one stored sale. Each sale line has a spin box in m_fields, in the
 * same order as m_sale.lines, for the quantity to return, and the refund amount is recomputed on
 * every change. Confirming builds a ReturnLine for every line, asks for owner approval when the
 * journal needs it, then calls SaleJournalService::refund. Every outcome other than Done shows a
 * message and keeps the dialog open. Done stores the result, opens the cash drawer for a cash
 * payment, accepts the dialog and prints the refund receipt.
 */
#include "sales/UnitRefund.h"

#include "core/Session.h"
#include "gui/Controls.h"
#include "gui/MessageBox.h"
#include "gui/TallyoApplication.h"
#include "sales/CashDrawer.h"
#include "sales/ReceiptPrinter.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <algorithm>

TFormRefund::TFormRefund(SaleJournalService& journal, StoredSale sale, QWidget* owner)
    : QDialog(owner)
    , m_journal(journal)
    , m_sale(std::move(sale))
{
    // The result starts as NothingToReturn, so a dialog that is cancelled or closed reports no
    // refund through result().
    m_result.outcome = RefundResult::Outcome::NothingToReturn;
    buildControls();
    // The dialog filters each quantity field's events, so Enter in a spin box reaches eventFilter
    // before the spin box or the dialog can act on it.
    for (QSpinBox* field : m_fields) {
        connect(field, &QSpinBox::valueChanged, this, [this] { showAmount(); });
        field->installEventFilter(this);
    }
    // Phone and PIN: digits only; Enter goes on to the next field, then confirms.
    (new KeyFilter(edt_dianzhu, FieldPolicy::Digits))->onEnter([this] { edt_mima->setFocus(); });
    (new KeyFilter(edt_mima, FieldPolicy::Digits))->onEnter([this] { btn_queren->click(); });
    clickOnEnter(btn_queren);
    clickOnEnter(btn_quxiao);
    connect(btn_queren, &QPushButton::clicked, this, guarded([this] { btn_querenClick(); }));
    connect(btn_quxiao, &QPushButton::clicked, this, &QDialog::reject);
    // Calling showAmount once here fills the label with the amount for all-zero quantities before
    // any change.
    showAmount();
    // Focus goes to the first line that still has something to return; when every line is fully
    // refunded, no quantity field gets focus.
    for (QSpinBox* field : m_fields)
        if (field->isEnabled()) {
            field->setFocus();
            field->selectAll();
            break;
        }
}

QSpinBox* TFormRefund::quantityField(int row) const
{
    // An out-of-range row, whether negative or not less than the number of lines, gives nullptr
    // instead of indexing past the vector.
    return row >= 0 && row < static_cast<int>(m_fields.size()) ? m_fields[row] : nullptr;
}

bool TFormRefund::eventFilter(QObject* watched, QEvent* event)
{
    // Only Enter key presses on one of the quantity fields are handled here; returning true
    // consumes the key, so the dialog never sees that Enter.
    if (event->type() == QEvent::KeyPress && classifyKey(static_cast<QKeyEvent*>(event)) == KeyKind::Enter) {
        const auto at = std::find(m_fields.begin(), m_fields.end(), watched);
        if (at != m_fields.end()) {
            quantityEntered(static_cast<std::size_t>(at - m_fields.begin()));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormRefund::quantityEntered(std::size_t line)
{
    // Enter after one line's quantity goes on to the next line's, as the owner's phone
    // goes on to the PIN: the dialog's own Enter would refund the first line alone.
    m_fields[line]->interpretText();
    for (std::size_t next = line + 1; next < m_fields.size(); ++next)
        if (m_fields[next]->isEnabled()) {
            m_fields[next]->setFocus();
            m_fields[next]->selectAll();
            return;
        }
    // The phone field is skipped when it is hidden (no approval needed) or disabled after
    // freeze(); Enter on the last line then confirms directly.
    if (edt_dianzhu->isVisibleTo(this) && edt_dianzhu->isEnabled()) {
        edt_dianzhu->setFocus();
        return;
    }
    btn_queren->click();
}

void TFormRefund::showMessage(SalesOperation op, SalesOutcome outcome, const QStringList& args)
{
    MessageBox::show(salesMessage(op, outcome, session().mode(), args));
}

void TFormRefund::showAmount()
{
    Amount amount;
    // The amount is the sum of each line's charged price times its quantity, for example 3.50 × 2
    // + 2.00 × 1 = 9.00. This relies on m_fields and m_sale.lines having the same length and
    // order.
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        amount += m_sale.lines[i].charged * m_fields[i]->value();
    lbl_jine->setText(QStringLiteral("退款金额:%1元").arg(amount.toString()));
}

void TFormRefund::freeze()
{
    for (QSpinBox* field : m_fields)
        field->setEnabled(false);
    edt_dianzhu->setEnabled(false);
    edt_mima->setEnabled(false);
}

void TFormRefund::btn_querenClick()
{
    // Lines with zero quantity are included too, so refund() always receives the whole sale.
    std::vector<ReturnLine> lines;
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        lines.push_back({ m_sale.lines[i].line, m_fields[i]->value() });
    // When every quantity is zero, approval is skipped and refund() is still called; its
    // NothingToReturn answer then produces the message.
    const bool nothing = std::all_of(lines.begin(), lines.end(), [](const ReturnLine& l) { return l.quantity == 0; });
    // The owner's consent for this refund, unless one is on its way already (frozen).
    if (m_journal.needsOwnerApproval() && !nothing && edt_mima->isEnabled()) {
        if (edt_dianzhu->text().isEmpty() || edt_mima->text().isEmpty()) {
            showMessage(SalesOperation::Refund, SalesOutcome::NeedsApproval);
            (edt_dianzhu->text().isEmpty() ? edt_dianzhu : edt_mima)->setFocus();
            return;
        }
        // NoAnswer counts as a lost connection; any other answer except Done is a refusal with its
        // reason. After a refusal only the PIN is cleared for retyping, and the phone is kept.
        const RefundApproval approval = m_journal.approve(m_sale.number, edt_dianzhu->text(), edt_mima->text());
        if (approval.outcome == JournalOutcome::NoAnswer) {
            showMessage(SalesOperation::Refund, SalesOutcome::NoConnection);
            return;
        }
        if (approval.outcome != JournalOutcome::Done) {
            showMessage(SalesOperation::Refund, SalesOutcome::Refused, { approval.why });
            edt_mima->clear();
            edt_mima->setFocus();
            return;
        }
    }
    const RefundResult r = m_journal.refund(m_sale.number, lines);
    switch (r.outcome) {
    case RefundResult::Outcome::UnknownSale:
        showMessage(SalesOperation::Refund, SalesOutcome::NotFound);
        return;
    case RefundResult::Outcome::NothingToReturn:
        showMessage(SalesOperation::Refund, SalesOutcome::NothingToReturn);
        return;
    case RefundResult::Outcome::TooMany: {
        QStringList rows;
        for (int line : r.overLimit)
            rows << QString::number(line);
        showMessage(SalesOperation::Refund, SalesOutcome::TooMany, { rows.join(QLatin1Char(',')) });
        return;
    }
    case RefundResult::Outcome::NeedsApproval:
        showMessage(SalesOperation::Refund, SalesOutcome::NeedsApproval);
        return;
    case RefundResult::Outcome::Refused:
        showMessage(SalesOperation::Refund, SalesOutcome::Refused, { r.why });
        return;
    case RefundResult::Outcome::Kept:
        // On its way: nothing is paid back until the server has it; "确认退货" asks again.
        freeze();
        showMessage(SalesOperation::Refund, SalesOutcome::Kept, { r.why });
        return;
    case RefundResult::Outcome::Done:
        break;
    }
    // m_result changes only on Done, so result() reports only a refund that was actually made.
    m_result = r;
    showMessage(SalesOperation::Refund, SalesOutcome::Done, { r.number, r.amount.toString() });
    // The points message appears only when some points were kept, that is, when the kept amount is
    // above zero.
    if (r.pointsKept > Amount())
        showMessage(SalesOperation::Refund, SalesOutcome::PointsKept, { r.pointsKept.toString() });
    // Cash goes back out of the drawer; a WeChat payment the server has refunded.
    if (r.payment == u"现金")
        CashDrawer::afterCashSale();
    // The dialog is accepted before the receipt is sent, so result() is already final while
    // printing runs.
    accept();
    ReceiptPrinter::printRefund(refundReceipt(r));
}
