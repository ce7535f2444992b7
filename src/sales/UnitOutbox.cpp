/*
 * A dialog listing the outbox's kept sales with their state, attempts and last server answer,
 * where the owner can resend a refused sale or mark it handled with a note. Refresh rebuilds the
 * list from m_sales each time, keeping the selection by sale id; the worker's countsChanged and
 * each action call it. showButtons enables the two actions only for an owner with a refused row
 * selected.
 */
#include "sales/UnitOutbox.h"

#include "core/OutboxWorker.h"
#include "core/Session.h"
#include "gui/Controls.h"
#include "gui/MessageBox.h"
#include "gui/TallyoApplication.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

TFormOutbox::TFormOutbox(Database& db, OutboxWorker* worker, QWidget* owner)
    : QDialog(owner)
    , m_sales(db, session().user, worker)
{
    buildControls();
    lbl_tishi->setText(session().isOwner()
            ? QStringLiteral("被拒绝的销售:改正原因后可重新上传(销售编号不变,服务器只记录一次),"
                             "或填写处理说明后标记为已处理。销售不会从本机删除。")
            : QStringLiteral("被拒绝的销售只有店主可以重新上传或标记为已处理。"));
    clickOnEnter(btn_chongchuan);
    clickOnEnter(btn_chuli);
    clickOnEnter(btn_guanbi);
    (new KeyFilter(edt_beizhu, FieldPolicy::FreeText))->onEnter([this] {
        if (btn_chuli->isEnabled())
            btn_chuli->click();
    });
    connect(btn_chongchuan, &QPushButton::clicked, this, guarded([this] { btn_chongchuanClick(); }));
    connect(btn_chuli, &QPushButton::clicked, this, guarded([this] { btn_chuliClick(); }));
    connect(btn_guanbi, &QPushButton::clicked, this, &QDialog::reject);
    connect(lv_xiaoshou, &QTreeWidget::itemSelectionChanged, this, [this] { showButtons(); });
    // The worker tells after each of its passes; the list is read again from the outbox.
    if (worker)
        connect(worker, &OutboxWorker::countsChanged, this, guarded([this] { Refresh(); }));
    Refresh();
    // The first refresh keeps no selection, so the first row is chosen.
    if (lv_xiaoshou->topLevelItemCount() > 0 && !lv_xiaoshou->currentItem())
        lv_xiaoshou->setCurrentItem(lv_xiaoshou->topLevelItem(0));
    lv_xiaoshou->setFocus();
}

QString TFormOutbox::selectedSaleId() const
{
    const QList<QTreeWidgetItem*> selected = lv_xiaoshou->selectedItems();
    // The sale id lives in the time column's user data, the state in the state column's.
    return selected.isEmpty() ? QString() : selected.first()->data(ColTime, Qt::UserRole).toString();
}

void TFormOutbox::selectSale(const QString& saleId)
{
    for (int i = 0; i < lv_xiaoshou->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = lv_xiaoshou->topLevelItem(i);
        if (item->data(ColTime, Qt::UserRole).toString() == saleId) {
            lv_xiaoshou->setCurrentItem(item);
            return;
        }
    }
}

void TFormOutbox::Refresh()
{
    // The list is rebuilt from scratch; the selected sale is remembered by id and chosen again if
    // it is still listed.
    const QString selected = selectedSaleId();
    lv_xiaoshou->clear();
    for (const Outbox::Entry& e : m_sales.list()) {
        auto* item = new QTreeWidgetItem(lv_xiaoshou,
            { e.created, e.total.toString(), outboxStateText(e.state), QString::number(e.attempts), e.lastError, e.note,
                outboxKindText(e.request) });
        item->setData(ColTime, Qt::UserRole, e.saleId);
        item->setData(ColState, Qt::UserRole, e.state);
        item->setTextAlignment(ColAmount, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(ColAttempts, Qt::AlignRight | Qt::AlignVCenter);
        if (!e.lastError.isEmpty())
            item->setToolTip(ColAnswer, e.lastError);
        if (!e.note.isEmpty())
            item->setToolTip(ColNote, QStringLiteral("%1 %2:%3").arg(e.handledAt, e.handledBy, e.note));
    }
    if (!selected.isEmpty())
        selectSale(selected);
    showButtons();
}

void TFormOutbox::showButtons()
{
    const QList<QTreeWidgetItem*> selected = lv_xiaoshou->selectedItems();
    // Compared with the stored state text, so only a row whose state is "refused" enables the
    // actions.
    const bool refused = !selected.isEmpty() && selected.first()->data(ColState, Qt::UserRole).toString() == u"refused";
    const bool owner = session().isOwner();
    btn_chongchuan->setEnabled(owner && refused);
    btn_chuli->setEnabled(owner && refused);
    // The note field follows ownership alone, so an owner can type before choosing a row.
    edt_beizhu->setEnabled(owner);
}

void TFormOutbox::showResult(OutboxOperation op, const KeptSales::ActionResult& r)
{
    MessageBox::show(outboxMessage(op, r.outcome, session().mode(), { r.why }));
}

void TFormOutbox::btn_chongchuanClick()
{
    const QString saleId = selectedSaleId();
    if (saleId.isEmpty()) {
        showResult(OutboxOperation::Resend, { OutboxOutcome::NoSelection, {} });
        return;
    }
    const KeptSales::ActionResult r = m_sales.resend(saleId);
    // The list is rebuilt before the result box, so the new state is already shown behind it.
    Refresh();
    showResult(OutboxOperation::Resend, r);
}

void TFormOutbox::btn_chuliClick()
{
    const QString saleId = selectedSaleId();
    if (saleId.isEmpty()) {
        showResult(OutboxOperation::MarkHandled, { OutboxOutcome::NoSelection, {} });
        return;
    }
    const KeptSales::ActionResult r = m_sales.markHandled(saleId, edt_beizhu->text());
    Refresh();
    // The note is cleared only when marking succeeded, so a failed attempt keeps the text for
    // another try.
    if (r.outcome == OutboxOutcome::Done)
        edt_beizhu->clear();
    showResult(OutboxOperation::MarkHandled, r);
}
