#include "sales/UnitToVip.h"

#include "gui/Controls.h"
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// The controls of the window, their looks and places; the handlers are in UnitToVip.cpp.
void TFormToVip::buildControls()
{
    TALLYO_NAMED(lbl1, QStringLiteral("会员账号:"), this);
    TALLYO_NAMED(edt_vip, this);
    lbl1->setBuddy(edt_vip);
    TALLYO_NAMED(lbl2, QStringLiteral("(输入会员卡号后回车,无会员直接点击跳转或者直接回车即可)"), this);
    lbl2->setStyleSheet(QStringLiteral("color: grey;"));
    TALLYO_NAMED(scGPButton1, QStringLiteral("跳转结算收款"), this);
    // Enter belongs to the member field, never to a default button.
    scGPButton1->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(lbl1, 0, 0);
    grid->addWidget(edt_vip, 0, 1);
    grid->addWidget(lbl2, 1, 0, 1, 2);
    grid->addWidget(scGPButton1, 2, 1, Qt::AlignRight);
    setSizeGripEnabled(true);
    resize(420, 150);
}
