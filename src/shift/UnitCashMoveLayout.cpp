/*
 * Builds the cash-move dialog's controls and arranges them top to bottom. The layout is a row of
 * the two direction buttons, a grid of amount and reason, and the buttons at the bottom. The tab
 * order follows the same path.
 */
#include "shift/UnitCashMove.h"

#include "gui/Controls.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

void TFormCashMove::buildControls()
{
    setObjectName(QStringLiteral("FormCashMove"));
    // A tool window with only a title and a close button.
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("存取款"));
    resize(360, 200);

    TALLYO_NAMED(rb_cunru, QStringLiteral("存入"), this);
    TALLYO_NAMED(rb_quchu, QStringLiteral("取出"), this);
    // Taking cash out is the direction picked at the start.
    rb_quchu->setChecked(true);
    TALLYO_NAMED(lbl_jine, QStringLiteral("金额:"), this);
    TALLYO_NAMED(edt_jine, this);
    lbl_jine->setBuddy(edt_jine);
    TALLYO_NAMED(lbl_yuanyin, QStringLiteral("事由:"), this);
    TALLYO_NAMED(cbb_yuanyin, this);
    // The reason can be typed freely, up to 100 characters. Typed reasons are never added to the
    // list. The first item is empty, so the box starts with no reason.
    cbb_yuanyin->setEditable(true);
    cbb_yuanyin->setInsertPolicy(QComboBox::NoInsert);
    cbb_yuanyin->lineEdit()->setMaxLength(100);
    cbb_yuanyin->addItems(
        { QString(), QStringLiteral("补充零钱"), QStringLiteral("存入银行"), QStringLiteral("支付供应商") });
    lbl_yuanyin->setBuddy(cbb_yuanyin);
    TALLYO_NAMED(btn_queding, QStringLiteral("确定"), this);
    TALLYO_NAMED(btn_quxiao, QStringLiteral("取消"), this);

    auto* kind = new QHBoxLayout;
    kind->addWidget(rb_cunru);
    kind->addWidget(rb_quchu);
    kind->addStretch();
    auto* grid = new QGridLayout;
    grid->addWidget(lbl_jine, 0, 0);
    grid->addWidget(edt_jine, 0, 1);
    grid->addWidget(lbl_yuanyin, 1, 0);
    grid->addWidget(cbb_yuanyin, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn_queding);
    buttons->addWidget(btn_quxiao);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(kind);
    outer->addLayout(grid);
    // The stretch keeps the buttons at the bottom when the dialog is taller than its contents.
    outer->addStretch();
    outer->addLayout(buttons);

    setTabOrder(rb_cunru, rb_quchu);
    setTabOrder(rb_quchu, edt_jine);
    setTabOrder(edt_jine, cbb_yuanyin);
    setTabOrder(cbb_yuanyin, btn_queding);
    setTabOrder(btn_queding, btn_quxiao);
}
