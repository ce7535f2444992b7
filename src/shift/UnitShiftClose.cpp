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
// An amount of money typed into a field: nothing when it is none or below zero.
std::optional<Amount> typedAmount(const QLineEdit* field)
{
    const std::optional<Amount> a = Amount::tryParse(field->text().trimmed());
    if (!a || *a < Amount())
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
    refresh();
}

void TFormShiftClose::refresh()
{
    m_shift = m_service->openShift();
    lv_report->clearRows();
    const bool open = m_shift.has_value();
    edt_beiyongjin->setReadOnly(open);
    btn_kaiban->setEnabled(!open);
    for (QWidget* w : std::initializer_list<QWidget*> { btn_dayin, edt_shidian, edt_liucun, edt_beizhu, btn_queren })
        w->setEnabled(open);
    edt_shidian->clear();
    edt_beizhu->clear();
    if (!open) {
        lbl_banci->setText(QStringLiteral("当前没有开班"));
        edt_beiyongjin->setText(m_service->lastLeftCash().toString());
        edt_liucun->clear();
        showVariance();
        edt_beiyongjin->setFocus();
        return;
    }
    lbl_banci->setText(QStringLiteral("班次号:%1  开班:%2").arg(m_shift->number).arg(m_shift->opened));
    edt_beiyongjin->setText(m_shift->figures.openingFloat.toString());
    for (const ShiftReportRow& row : shiftReportRows(*m_shift))
        lv_report->addRow({ row.caption, row.value });
    edt_liucun->setText(m_shift->figures.openingFloat.toString());
    showVariance();
    edt_shidian->setFocus();
}

void TFormShiftClose::showVariance()
{
    const std::optional<Amount> counted = typedAmount(edt_shidian);
    if (!m_shift || !counted) {
        lbl_chae_value->clear();
        return;
    }
    const Amount variance = *counted - m_shift->expected();
    lbl_chae_value->setText(variance.toString() + QStringLiteral("元"));
    QPalette p = lbl_chae_value->palette();
    p.setColor(QPalette::WindowText, variance == Amount() ? Qt::black : Qt::red);
    lbl_chae_value->setPalette(p);
}

void TFormShiftClose::btn_kaibanClick()
{
    const std::optional<Amount> openingFloat = typedAmount(edt_beiyongjin);
    if (!openingFloat) {
        MessageBox::show(shiftMessage(ShiftOperation::Open, ShiftOutcome::BadAmount));
        return;
    }
    const Shift s = m_service->open(*openingFloat);
    MessageBox::show(shiftMessage(ShiftOperation::Open, ShiftOutcome::Done, { s.figures.openingFloat.toString() }));
    refresh();
}

void TFormShiftClose::btn_dayinClick()
{
    refresh();
    if (m_shift)
        ReceiptPrinter::printLines(shiftReportLines(*m_shift, Clock::now()));
}

void TFormShiftClose::btn_querenClick()
{
    if (!m_shift)
        return;
    const std::optional<Amount> counted = typedAmount(edt_shidian);
    const std::optional<Amount> left = typedAmount(edt_liucun);
    if (!counted || !left) {
        MessageBox::show(shiftMessage(ShiftOperation::Close, ShiftOutcome::BadAmount));
        return;
    }
    const ShiftClosed closed = m_service->close(m_shift->number, { *counted, *left, edt_beizhu->text().trimmed() });
    if (closed.outcome == ShiftClosed::Outcome::NotOpen) {
        MessageBox::show(shiftMessage(ShiftOperation::Close, ShiftOutcome::NotOpen));
        refresh();
        return;
    }
    refresh();
    // The record is kept whatever becomes of its paper.
    ReceiptPrinter::printLines(shiftReportLines(closed.shift, Clock::now()));
    MessageBox::show(shiftMessage(ShiftOperation::Close, ShiftOutcome::Done,
        { QString::number(closed.shift.number), closed.shift.variance.toString() }));
}

void openShiftClose(QWidget* owner)
{
    std::unique_ptr<ShiftService> service = ShiftService::forSession();
    if (!service) {
        MessageBox::show(shiftMessage(ShiftOperation::Close, ShiftOutcome::Unavailable));
        return;
    }
    TFormShiftClose form(std::move(service), owner);
    centreOnScreen(&form);
    form.exec();
}
