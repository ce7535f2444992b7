/*
 * Builds the payment window: a picture title band on top, then a grid with amount due, cash
 * received and change, the WeChat code field, the two action buttons and a hint. A picture label
 * kept off-screen holds the receipt's QR image. The amount-due and change fields are disabled, so
 * only code fills them.
 */
#include "sales/UnitToPay.h"

#include "gui/Controls.h"
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The controls of the window, their looks and places; the handlers are in UnitToPay.cpp.
void TFormToPay::buildControls()
{
    // This registers the "sales" resource set so that the :/sales/title.svg path in the stylesheet
    // below resolves.
    Q_INIT_RESOURCE(sales);
    TALLYO_NAMED(scGPLabel1, QStringLiteral("应付总额:"), this);
    TALLYO_NAMED(scGPEdit_sale, this);
    scGPEdit_sale->setEnabled(false);
    scGPLabel1->setBuddy(scGPEdit_sale);

    TALLYO_NAMED(scGPLabel2, QStringLiteral("实收找零:"), this);
    TALLYO_NAMED(scGPEdit_shishou, this);
    scGPLabel2->setBuddy(scGPEdit_shishou);
    TALLYO_NAMED(lbl4, QStringLiteral("(手动输入实收金额后,\"Enter\"键回车)"), this);
    lbl4->setStyleSheet(QStringLiteral("color: grey;"));
    TALLYO_NAMED(scGPEdit1, this);
    scGPEdit1->setEnabled(false);

    TALLYO_NAMED(scGPLabel4, QStringLiteral("微信付款:"), this);
    TALLYO_NAMED(scGPEdit_weixin, this);
    scGPLabel4->setBuddy(scGPEdit_weixin);

    TALLYO_NAMED(scGPButton_fukuan, QStringLiteral("确认收款"), this);
    // With autoDefault off, Enter in the cash or code field is left to their key filters instead
    // of pressing one of these buttons.
    scGPButton_fukuan->setAutoDefault(false);
    TALLYO_NAMED(scGPButton_xiaopiao, QStringLiteral("打印小票"), this);
    scGPButton_xiaopiao->setAutoDefault(false);
    TALLYO_NAMED(scGPLabel3, QStringLiteral("请先  确认收款  再进行  打印小票"), this);

    // The title band: the picture stretched over the panel's whole width.
    TALLYO_NAMED(scGPPanel2, this);
    scGPPanel2->setFixedHeight(60);
    // The object-name selector keeps the border-image on the panel itself, and the zero slices
    // with stretch spread the whole picture over its width and height.
    scGPPanel2->setStyleSheet(
        QStringLiteral("#scGPPanel2 { border-image: url(:/sales/title.svg) 0 0 0 0 stretch stretch; }"));

    // Holds the receipt's QR picture; kept out of sight.
    TALLYO_NAMED(img, this);
    // The picture label has the same fixed size and scaling as the settings window's preview.
    img->setFixedSize(120, 115);
    img->setScaledContents(true);
    img->setAlignment(Qt::AlignCenter);

    auto* grid = new QGridLayout;
    grid->addWidget(scGPLabel1, 0, 0);
    grid->addWidget(scGPEdit_sale, 0, 1);
    grid->addWidget(scGPLabel2, 1, 0);
    grid->addWidget(scGPEdit_shishou, 1, 1);
    grid->addWidget(scGPEdit1, 1, 2);
    grid->addWidget(lbl4, 2, 1, 1, 2);
    grid->addWidget(scGPLabel4, 3, 0);
    grid->addWidget(scGPEdit_weixin, 3, 1, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(scGPButton_fukuan);
    buttons->addWidget(scGPButton_xiaopiao);
    grid->addLayout(buttons, 4, 1, 1, 2);
    grid->addWidget(scGPLabel3, 5, 1, 1, 2);

    auto* outer = new QVBoxLayout(this);
    // The outer margins are zero so the title band reaches the window edges; the body gets its own
    // margins.
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scGPPanel2);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 8, 16, 12);
    body->addLayout(grid);
    outer->addLayout(body);
    // img is a child of the window but belongs to no layout; moving it far off-screen hides it
    // while it still holds the pixmap that pay_new_print reads.
    img->move(-1000, -1000);

    // Only the two input fields and the two buttons are chained; the disabled fields take no
    // focus.
    setTabOrder(scGPEdit_shishou, scGPEdit_weixin);
    setTabOrder(scGPEdit_weixin, scGPButton_fukuan);
    setTabOrder(scGPButton_fukuan, scGPButton_xiaopiao);
    resize(609, 338);
}
