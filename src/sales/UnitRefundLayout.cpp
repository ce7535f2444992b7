/*
 * Builds the refund dialog's controls from m_sale. A six-column tree gets one row per sale line,
 * and each row carries a QSpinBox in its last column that is also appended to m_fields, so
 * m_fields[i] matches m_sale.lines[i]. The owner's phone and PIN row is hidden unless the journal
 * needs owner approval. The constructor connects the handlers after this runs, so the fields must
 * exist by then.
 */
#include "sales/UnitRefund.h"

#include "gui/Controls.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

// The controls of the window, their looks and places; the handlers are in UnitRefund.cpp.
void TFormRefund::buildControls()
{
    setWindowTitle(QStringLiteral("退货"));
    TALLYO_NAMED(lbl_danhao, QStringLiteral("单号:") + m_sale.number, this);
    TALLYO_NAMED(lv_tuihuo, this);
    lv_tuihuo->setColumnCount(ColCount);
    lv_tuihuo->setHeaderLabels({ QStringLiteral("序号"), QStringLiteral("名称"), QStringLiteral("单价"),
        QStringLiteral("已售"), QStringLiteral("已退"), QStringLiteral("本次退货") });
    lv_tuihuo->setRootIsDecorated(false);
    lv_tuihuo->setItemsExpandable(false);
    lv_tuihuo->setSelectionMode(QAbstractItemView::NoSelection);
    lv_tuihuo->header()->setSectionsMovable(false);
    for (const StoredLine& l : m_sale.lines) {
        auto* item = new QTreeWidgetItem(lv_tuihuo,
            { QString::number(l.line), l.sold.mingcheng, l.charged.toString(), QString::number(l.sold.shuliang),
                QString::number(l.refunded), QString() });
        auto* field = new QSpinBox(lv_tuihuo);
        field->setObjectName(QStringLiteral("spn_tuihuo_%1").arg(l.line));
        // The upper bound is clamped at 0, so a line whose returnable() is below zero still gets a
        // valid 0..0 range; if returnable() is 3, the range is 0..3.
        field->setRange(0, std::max(0, l.returnable()));
        // Lines with nothing left to return are disabled, so the initial focus and Enter in a
        // quantity field both skip them.
        field->setEnabled(l.returnable() > 0);
        // The spin box is drawn over the ColNow cell, which is why that column's text is left
        // empty.
        lv_tuihuo->setItemWidget(item, ColNow, field);
        m_fields.push_back(field);
    }
    // Every column fits the window: the name takes what the figures leave, so typing a
    // quantity never scrolls the line number out of view.
    lv_tuihuo->header()->setStretchLastSection(false);
    // Every column is first sized to its contents, and then only the name column is switched to
    // stretch.
    lv_tuihuo->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    lv_tuihuo->header()->setSectionResizeMode(ColName, QHeaderView::Stretch);
    TALLYO_NAMED(lbl_dianzhu, QStringLiteral("店主手机号:"), this);
    TALLYO_NAMED(edt_dianzhu, this);
    // These lengths only cap how much can be typed; the constructor's key filters restrict the
    // fields to digits.
    edt_dianzhu->setMaxLength(11);
    lbl_dianzhu->setBuddy(edt_dianzhu);
    TALLYO_NAMED(lbl_mima, QStringLiteral("店主密码:"), this);
    TALLYO_NAMED(edt_mima, this);
    edt_mima->setEchoMode(QLineEdit::Password);
    edt_mima->setMaxLength(12);
    lbl_mima->setBuddy(edt_mima);
    auto* owner = new QHBoxLayout;
    owner->addWidget(lbl_dianzhu);
    owner->addWidget(edt_dianzhu);
    owner->addWidget(lbl_mima);
    owner->addWidget(edt_mima);
    owner->addStretch();
    // Visibility is decided once, at build time; quantityEntered checks isVisibleTo so Enter never
    // lands in a hidden field.
    const bool approval = m_journal.needsOwnerApproval();
    for (QWidget* w : std::initializer_list<QWidget*> { lbl_dianzhu, edt_dianzhu, lbl_mima, edt_mima })
        w->setVisible(approval);
    TALLYO_NAMED(lbl_jine, this);
    TALLYO_NAMED(btn_queren, QStringLiteral("确认退货"), this);
    TALLYO_NAMED(btn_quxiao, QStringLiteral("取消"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lbl_jine);
    buttons->addStretch();
    buttons->addWidget(btn_queren);
    buttons->addWidget(btn_quxiao);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(lbl_danhao);
    // The stretch factor of 1 gives the tree all the extra height when the dialog is resized.
    outer->addWidget(lv_tuihuo, 1);
    outer->addLayout(owner);
    outer->addLayout(buttons);
    resize(640, 360);
}
