#include "sales/UnitToPay.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TFormToPay::TFormToPay(QWidget* owner)
    : QDialog(owner, Qt::Tool)
{
    scGPLabel1 = new QLabel(QStringLiteral("应付总额:"), this);
    scGPLabel1->setObjectName(QStringLiteral("scGPLabel1"));
    scGPEdit_sale = new QLineEdit(this);
    scGPEdit_sale->setObjectName(QStringLiteral("scGPEdit_sale"));
    scGPEdit_sale->setEnabled(false);
    scGPLabel1->setBuddy(scGPEdit_sale);

    scGPLabel2 = new QLabel(QStringLiteral("实收找零:"), this);
    scGPLabel2->setObjectName(QStringLiteral("scGPLabel2"));
    scGPEdit_shishou = new QLineEdit(this);
    scGPEdit_shishou->setObjectName(QStringLiteral("scGPEdit_shishou"));
    scGPLabel2->setBuddy(scGPEdit_shishou);
    lbl4 = new QLabel(QStringLiteral("(手动输入实收金额后,\"Enter\"键回车)"), this);
    lbl4->setObjectName(QStringLiteral("lbl4"));
    lbl4->setStyleSheet(QStringLiteral("color: grey;"));
    scGPEdit1 = new QLineEdit(this);
    scGPEdit1->setObjectName(QStringLiteral("scGPEdit1"));
    scGPEdit1->setEnabled(false);

    scGPLabel4 = new QLabel(QStringLiteral("微信付款:"), this);
    scGPLabel4->setObjectName(QStringLiteral("scGPLabel4"));
    scGPEdit_weixin = new QLineEdit(this);
    scGPEdit_weixin->setObjectName(QStringLiteral("scGPEdit_weixin"));
    scGPLabel4->setBuddy(scGPEdit_weixin);

    scGPButton_fukuan = new QPushButton(QStringLiteral("确认收款"), this);
    scGPButton_fukuan->setObjectName(QStringLiteral("scGPButton_fukuan"));
    scGPButton_fukuan->setAutoDefault(false);
    scGPButton_xiaopiao = new QPushButton(QStringLiteral("打印小票"), this);
    scGPButton_xiaopiao->setObjectName(QStringLiteral("scGPButton_xiaopiao"));
    scGPButton_xiaopiao->setAutoDefault(false);
    scGPLabel3 = new QLabel(QStringLiteral("请先  确认收款  再进行  打印小票"), this);
    scGPLabel3->setObjectName(QStringLiteral("scGPLabel3"));

    scGPPanel2 = new QFrame(this);
    scGPPanel2->setObjectName(QStringLiteral("scGPPanel2"));
    scGPPanel2->setMinimumHeight(40);
    scGPPanel2->setStyleSheet(QStringLiteral("#scGPPanel2 { background: #2b7bd6; }"));

    // Holds the receipt's QR picture; kept out of sight.
    img = new QLabel(this);
    img->setObjectName(QStringLiteral("img"));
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
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scGPPanel2);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 8, 16, 12);
    body->addLayout(grid);
    outer->addLayout(body);
    img->move(-1000, -1000);

    setTabOrder(scGPEdit_shishou, scGPEdit_weixin);
    setTabOrder(scGPEdit_weixin, scGPButton_fukuan);
    setTabOrder(scGPButton_fukuan, scGPButton_xiaopiao);
    resize(609, 338);

    FormCreate();
}

TFormToPay::~TFormToPay()
{
    FormDestroy();
}

void TFormToPay::FormCreate()
{
    hotkeyOn = 0;
}

void TFormToPay::FormCloseQuery()
{
    hotkeyOn = 1;
}

void TFormToPay::FormClose()
{
    hotkeyOn = 1;
    saleClosed = 1;
}

void TFormToPay::FormDestroy()
{
    hotkeyOn = 1;
}

void TFormToPay::closeEvent(QCloseEvent* event)
{
    FormCloseQuery();
    QDialog::closeEvent(event);
}

void TFormToPay::done(int result)
{
    // The close box reaches done() through reject(); count the close once.
    if (!m_closed) {
        m_closed = true;
        FormClose();
    }
    QDialog::done(result);
}
