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

TFormJournal::TFormJournal(QWidget* parent)
    : QWidget(parent)
{
    buildControls();
    if (!DM || !DM->con_main)
        throw TallyoError(QStringLiteral("数据库未打开"));
    m_journal = std::make_unique<SaleJournal>(*DM->con_main);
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

void TFormJournal::showDay()
{
    showPage(0);
}

void TFormJournal::showPage(int page)
{
    const int count = m_journal->dayCount(dtp_riqi->date());
    const int pages = std::max(1, (count + SaleJournal::kPageSize - 1) / SaleJournal::kPageSize);
    m_page = std::clamp(page, 0, pages - 1);
    showRows(m_journal->day(dtp_riqi->date(), m_page));
    lbl_yeshu->setText(QStringLiteral("第%1/%2页 共%3笔").arg(m_page + 1).arg(pages).arg(count));
    btn_shangye->setEnabled(m_page > 0);
    btn_xiaye->setEnabled(m_page + 1 < pages);
}

void TFormJournal::showRows(const std::vector<JournalRow>& rows)
{
    lv_xiaoshou->clear();
    for (const JournalRow& r : rows) {
        const bool refund = r.kind == JournalRow::Kind::Refund;
        auto* item = new QTreeWidgetItem(lv_xiaoshou,
            { r.number, r.riqi, maskedUser(r.cashier), r.member, refund ? (-r.amount).toString() : r.amount.toString(),
                r.payment,
                refund ? r.status + QStringLiteral(" (原单 ") + r.saleNumber + QLatin1Char(')') : r.status });
        item->setData(ColNumber, Qt::UserRole, r.saleNumber);
    }
    lv_mingxi->clear();
}

QString TFormJournal::selectedSale() const
{
    const QTreeWidgetItem* item = lv_xiaoshou->currentItem();
    return item ? item->data(ColNumber, Qt::UserRole).toString() : QString();
}

void TFormJournal::showLines()
{
    lv_mingxi->clear();
    const QString number = selectedSale();
    if (number.isEmpty())
        return;
    const std::optional<StoredSale> sale = m_journal->sale(number);
    if (!sale)
        return;
    for (const StoredLine& l : sale->lines)
        new QTreeWidgetItem(lv_mingxi,
            { QString::number(l.line), l.sold.bianma, l.sold.mingcheng, l.charged.toString(),
                QString::number(l.sold.shuliang), QString::number(l.refunded),
                (l.charged * l.sold.shuliang).toString() });
}

void TFormJournal::btn_chazhaoClick()
{
    const QString text = edt_chazhao->text().trimmed();
    if (text.isEmpty()) {
        showDay();
        return;
    }
    const std::vector<JournalRow> rows = m_journal->find(text);
    if (rows.empty()) {
        showMessage(SalesOperation::Journal, SalesOutcome::NotFound);
        return;
    }
    showRows(rows);
    lbl_yeshu->setText(QStringLiteral("查找结果 %1笔").arg(rows.size()));
    btn_shangye->setEnabled(false);
    btn_xiaye->setEnabled(false);
    // The sale itself when its number was scanned.
    for (int i = 0; i < lv_xiaoshou->topLevelItemCount(); ++i)
        if (lv_xiaoshou->topLevelItem(i)->text(ColNumber) == text)
            lv_xiaoshou->setCurrentItem(lv_xiaoshou->topLevelItem(i));
    if (!lv_xiaoshou->currentItem())
        lv_xiaoshou->setCurrentItem(lv_xiaoshou->topLevelItem(0));
    edt_chazhao->selectAll();
}

void TFormJournal::btn_chongdaClick()
{
    const std::optional<StoredSale> sale = selectedSale().isEmpty() ? std::nullopt : m_journal->sale(selectedSale());
    if (!sale) {
        showMessage(SalesOperation::Reprint, SalesOutcome::NoSelection);
        return;
    }
    showMessage(SalesOperation::Reprint, SalesOutcome::Started);
    const QString config = session().configPath;
    const ReceiptData data = reprintReceipt(*sale, ReceiptSettings::load(config), Clock::now());
    const ReceiptPicture picture = data.picture ? ReceiptPicture::prepare(config) : ReceiptPicture {};
    ReceiptPrinter::print(data, picture.image);
}

void TFormJournal::btn_tuihuoClick()
{
    const std::optional<StoredSale> sale = selectedSale().isEmpty() ? std::nullopt : m_journal->sale(selectedSale());
    if (!sale) {
        showMessage(SalesOperation::Refund, SalesOutcome::NoSelection);
        return;
    }
    TFormRefund refund(*m_journal, *sale, this);
    centreOnScreen(&refund);
    refund.exec();
    if (refund.result().outcome == RefundResult::Outcome::Done && !refund.result().number.isEmpty()) {
        const QString number = sale->number;
        edt_chazhao->setText(number);
        btn_chazhaoClick();
    }
}
