/*
 * The sales journal window: it lists a day's sales page by page through the session's
 * SaleJournalService, shows the selected row's lines, finds sales by typed or scanned text, and
 * starts a reprint or a refund. Each service answer passes through shown(), which returns true
 * only for Done and otherwise shows the matching Journal, Reprint or Refund message. Rows keep a
 * sale number in the number column's user data, which selectedSale reads back.
 */
#include "sales/UnitJournal.h"

#include "core/Clock.h"
#include "core/Session.h"
#include "core/UDm.h"
#include "gui/Controls.h"
#include "gui/MessageBox.h"
#include "gui/TallyoApplication.h"
#include "sales/ReceiptPrinter.h"
#include "sales/ReceiptSettings.h"
#include "sales/UnitRefund.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace {
// Every column but the last (which takes the rest) as wide as its widest text, with a
// little room between columns: a time or a name cut short would hide what the cashier
// looks for.
void fitColumns(QTreeWidget* list)
{
    // c + 1 < count stops before the last column, left to take the rest; each other column gets 16
    // pixels beyond its widest text.
    for (int c = 0; c + 1 < list->columnCount(); ++c) {
        list->resizeColumnToContents(c);
        list->setColumnWidth(c, list->columnWidth(c) + 16);
    }
}
} // namespace

// Order matters: the controls must exist before they are set up, and m_journal must be set before
// showDay, whose showPage asks it for the day.
TFormJournal::TFormJournal(QWidget* parent)
    : QWidget(parent)
{
    buildControls();
    m_journal = SaleJournalService::forSession();
    // The date is set before dateChanged is connected, so this does not load the day; showDay at
    // the end loads it once.
    dtp_riqi->setDate(Clock::now().date());
    // A scanner types the receipt's number and Enter.
    (new KeyFilter(edt_chazhao, FieldPolicy::FreeText))->onEnter([this] { btn_chazhaoClick(); });
    connect(dtp_riqi, &QDateEdit::dateChanged, this, guarded([this] { showDay(); }));
    connect(btn_chazhao, &QPushButton::clicked, this, guarded([this] { btn_chazhaoClick(); }));
    connect(btn_shangye, &QPushButton::clicked, this, guarded([this] { showPage(m_page - 1); }));
    connect(btn_xiaye, &QPushButton::clicked, this, guarded([this] { showPage(m_page + 1); }));
    connect(lv_xiaoshou, &QTreeWidget::currentItemChanged, this, guarded([this] { showLines(); }));
    connect(btn_chongda, &QPushButton::clicked, this, guarded([this] { btn_chongdaClick(); }));
    connect(btn_tuihuo, &QPushButton::clicked, this, guarded([this] { btn_tuihuoClick(); }));
    clickOnEnter(btn_chongda);
    clickOnEnter(btn_tuihuo);
    showDay();
}

TFormJournal::~TFormJournal() = default;

void TFormJournal::showMessage(SalesOperation op, SalesOutcome outcome, const QStringList& args)
{
    MessageBox::show(salesMessage(op, outcome, session().mode(), args));
}

// NoAnswer is shown as NoConnection; NotFound and Refused keep their names, with why as the
// Refused text's %1.
bool TFormJournal::shown(SalesOperation op, JournalOutcome outcome, const QString& why)
{
    switch (outcome) {
    case JournalOutcome::Done:
        return true;
    case JournalOutcome::NotFound:
        showMessage(op, SalesOutcome::NotFound);
        break;
    case JournalOutcome::Refused:
        showMessage(op, SalesOutcome::Refused, { why });
        break;
    case JournalOutcome::NoAnswer:
        showMessage(op, SalesOutcome::NoConnection);
        break;
    }
    return false;
}

void TFormJournal::showDay()
{
    showPage(0);
}

void TFormJournal::showPage(int page)
{
    m_page = std::max(page, 0);
    JournalPage shownPage = m_journal->day(dtp_riqi->date(), m_page);
    const int pageSize = SaleJournalService::kPageSize;
    // Ceiling division with at least one page: with a page size of 20, 41 sales give (41 + 19) /
    // 20 = 3 pages and 0 sales give 1 page.
    const int pages = std::max(1, (shownPage.count + pageSize - 1) / pageSize);
    // Only a Done read has a count to trust; when the page asked for lies past the end, e.g. index
    // 3 of a day now at 3 pages, the last page is fetched again.
    if (shownPage.outcome == JournalOutcome::Done && m_page >= pages) {
        // The day has fewer pages by now: its last one.
        m_page = pages - 1;
        shownPage = m_journal->day(dtp_riqi->date(), m_page);
    }
    showRows(shownPage.rows);
    const bool read = shown(SalesOperation::Journal, shownPage.outcome, shownPage.why);
    // A day that could not be read is not told as a day without sales.
    lbl_yeshu->setText(read ? QStringLiteral("第%1/%2页 共%3笔").arg(m_page + 1).arg(pages).arg(shownPage.count)
                            : QStringLiteral("未能读取销售记录"));
    // After a failed read both paging buttons stay off, as the page count then means nothing.
    btn_shangye->setEnabled(read && m_page > 0);
    btn_xiaye->setEnabled(read && m_page + 1 < pages);
}

void TFormJournal::showRows(const std::vector<JournalRow>& rows)
{
    lv_xiaoshou->clear();
    for (const JournalRow& r : rows) {
        // A refund row shows a negative amount and, in its status, the number of the sale it
        // refunds.
        const bool refund = r.kind == JournalRow::Kind::Refund;
        auto* item = new QTreeWidgetItem(lv_xiaoshou,
            { r.number, r.riqi, maskedUser(r.cashier), r.member, refund ? (-r.amount).toString() : r.amount.toString(),
                r.payment,
                refund ? r.status + QStringLiteral(" (原单 ") + r.saleNumber + QLatin1Char(')') : r.status });
        // The user data holds saleNumber, which for a refund row is the original sale, not the
        // row's own number, so reprint and refund act on that sale.
        item->setData(ColNumber, Qt::UserRole, r.saleNumber);
    }
    fitColumns(lv_xiaoshou);
    lv_mingxi->clear();
}

QString TFormJournal::selectedSale() const
{
    const QTreeWidgetItem* item = lv_xiaoshou->currentItem();
    // No current row, as after clear(), gives an empty number, which reprint and refund turn into
    // NoSelection.
    return item ? item->data(ColNumber, Qt::UserRole).toString() : QString();
}

void TFormJournal::showLines()
{
    lv_mingxi->clear();
    const QString number = selectedSale();
    if (number.isEmpty())
        return;
    const SaleLookup found = m_journal->sale(number);
    if (!found.sale) {
        // Not found says nothing here: the row was just listed.
        if (found.outcome != JournalOutcome::NotFound)
            shown(SalesOperation::Journal, found.outcome, found.why);
        return;
    }
    // Subtotal is the charged price times the quantity sold, e.g. 2.50 x 3 = 7.50; the refunded
    // quantity is shown apart, not subtracted.
    for (const StoredLine& l : found.sale->lines)
        new QTreeWidgetItem(lv_mingxi,
            { QString::number(l.line), l.sold.bianma, l.sold.mingcheng, l.charged.toString(),
                QString::number(l.sold.shuliang), QString::number(l.refunded),
                (l.charged * l.sold.shuliang).toString() });
    fitColumns(lv_mingxi);
}

void TFormJournal::btn_chazhaoClick()
{
    const QString text = edt_chazhao->text().trimmed();
    if (text.isEmpty()) {
        showDay();
        return;
    }
    const JournalPage found = m_journal->find(text);
    // A failed search leaves the previous list in place under the message.
    if (!shown(SalesOperation::Journal, found.outcome, found.why))
        return;
    const std::vector<JournalRow>& rows = found.rows;
    showRows(rows);
    lbl_yeshu->setText(QStringLiteral("查找结果 %1笔").arg(rows.size()));
    btn_shangye->setEnabled(false);
    btn_xiaye->setEnabled(false);
    // The sale itself when its number was scanned.
    for (int i = 0; i < lv_xiaoshou->topLevelItemCount(); ++i)
        if (lv_xiaoshou->topLevelItem(i)->text(ColNumber) == text)
            lv_xiaoshou->setCurrentItem(lv_xiaoshou->topLevelItem(i));
    // Otherwise the first row; with no rows topLevelItem(0) is null and nothing becomes current.
    if (!lv_xiaoshou->currentItem())
        lv_xiaoshou->setCurrentItem(lv_xiaoshou->topLevelItem(0));
    // Selecting the text lets the next scan replace it rather than add to it.
    edt_chazhao->selectAll();
}

void TFormJournal::btn_chongdaClick()
{
    if (selectedSale().isEmpty()) {
        showMessage(SalesOperation::Reprint, SalesOutcome::NoSelection);
        return;
    }
    // Printed only from what the reprint itself answers (in account mode the server
    // records it first).
    const SaleLookup found = m_journal->reprint(selectedSale());
    if (!shown(SalesOperation::Reprint, found.outcome, found.why))
        return;
    const StoredSale* sale = &*found.sale;
    showMessage(SalesOperation::Reprint, SalesOutcome::Started);
    const QString config = session().configPath;
    const ReceiptData data = reprintReceipt(*sale, ReceiptSettings::load(config), Clock::now());
    // The picture is prepared only when the receipt data asks for one; otherwise an empty picture
    // goes to the printer.
    const ReceiptPicture picture = data.picture ? ReceiptPicture::prepare(config) : ReceiptPicture {};
    ReceiptPrinter::print(data, picture.image);
}

void TFormJournal::btn_tuihuoClick()
{
    if (selectedSale().isEmpty()) {
        showMessage(SalesOperation::Refund, SalesOutcome::NoSelection);
        return;
    }
    const SaleLookup found = m_journal->sale(selectedSale());
    if (!shown(SalesOperation::Refund, found.outcome, found.why))
        return;
    const StoredSale* sale = &*found.sale;
    // A modal dialog on the stack; exec() returns when it closes.
    TFormRefund refund(*m_journal, *sale, this);
    centreOnScreen(&refund);
    refund.exec();
    // After a completed refund the sale's number is searched again, so the list and its lines are
    // read afresh for that sale.
    if (refund.result().outcome == RefundResult::Outcome::Done && !refund.result().number.isEmpty()) {
        const QString number = sale->number;
        edt_chazhao->setText(number);
        btn_chazhaoClick();
    }
}
