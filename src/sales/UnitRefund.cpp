#include "sales/UnitRefund.h"

#include "core/Session.h"
#include "gui/Controls.h"
#include "gui/MessageBox.h"
#include "gui/TallyoApplication.h"
#include "sales/CashDrawer.h"
#include "sales/ReceiptPrinter.h"

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

TFormRefund::TFormRefund(SaleJournal& journal, StoredSale sale, QWidget* owner)
    : QDialog(owner)
    , m_journal(journal)
    , m_sale(std::move(sale))
{
    m_result.outcome = RefundResult::Outcome::NothingToReturn;
    buildControls();
    for (QSpinBox* field : m_fields)
        connect(field, &QSpinBox::valueChanged, this, [this] { showAmount(); });
    clickOnEnter(btn_queren);
    clickOnEnter(btn_quxiao);
    connect(btn_queren, &QPushButton::clicked, this, guarded([this] { btn_querenClick(); }));
    connect(btn_quxiao, &QPushButton::clicked, this, &QDialog::reject);
    showAmount();
    for (QSpinBox* field : m_fields)
        if (field->isEnabled()) {
            field->setFocus();
            field->selectAll();
            break;
        }
}

QSpinBox* TFormRefund::quantityField(int row) const
{
    return row >= 0 && row < static_cast<int>(m_fields.size()) ? m_fields[row] : nullptr;
}

void TFormRefund::showMessage(SalesOperation op, SalesOutcome outcome, const QStringList& args)
{
    MessageBox::show(salesMessage(op, outcome, session().mode(), args));
}

void TFormRefund::showAmount()
{
    Amount amount;
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        amount += m_sale.lines[i].charged * m_fields[i]->value();
    lbl_jine->setText(QStringLiteral("退款金额:%1元").arg(amount.toString()));
}

void TFormRefund::btn_querenClick()
{
    std::vector<ReturnLine> lines;
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        lines.push_back({ m_sale.lines[i].line, m_fields[i]->value() });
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
    case RefundResult::Outcome::Done:
        break;
    }
    m_result = r;
    showMessage(SalesOperation::Refund, SalesOutcome::Done, { r.number, r.amount.toString() });
    if (r.pointsKept > Amount())
        showMessage(SalesOperation::Refund, SalesOutcome::PointsKept, { r.pointsKept.toString() });
    // Cash goes back out of the drawer.
    if (r.payment == u"现金")
        CashDrawer::afterCashSale();
    accept();
    ReceiptPrinter::printRefund(refundReceipt(r));
}
