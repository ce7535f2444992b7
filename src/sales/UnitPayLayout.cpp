/*
 * Builds the cashier window's controls: a bar of six tool buttons, the panel pnl1 with the cart
 * list, totals and line buttons, and the entry grid with the barcode and no-code fields and the
 * checkout button. The list's column order comes from the Column enum shared with UnitPay.cpp, so
 * the headers here and the row texts there must agree. The timer is only given its interval here;
 * the constructor starts it.
 */
#include "sales/UnitPay.h"

#include "gui/Controls.h"
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QToolButton* barButton(QWidget* parent, const char* name, const QString& caption, QStyle::StandardPixmap icon)
{
    // Makes one bar button: a 32-pixel standard icon with its caption under it, drawn flat until
    // the pointer is over it.
    auto* b = named(new QToolButton(parent), name);
    b->setText(caption);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setIconSize(QSize(32, 32));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    return b;
}

} // namespace

// The controls of the window, their looks and places; the handlers are in UnitPay.cpp.
void TFormPay::buildControls()
{
    // The window deletes itself on close, which btn1Click guards against with a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    // Without filling the background, the yellow palette would not show on a plain QWidget.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(Qt::yellow));
    setPalette(pal);

    dxBarLargeButton1 = barButton(this, "dxBarLargeButton1", QStringLiteral("我是收银员"), QStyle::SP_ComputerIcon);
    dxBarLargeButton2 = barButton(this, "dxBarLargeButton2", QStringLiteral("会员管理注册"), QStyle::SP_DirHomeIcon);
    dxBarLargeButton3
        = barButton(this, "dxBarLargeButton3", QStringLiteral("小票打印设置"), QStyle::SP_FileDialogDetailedView);
    dxBarLargeButton4 = barButton(this, "dxBarLargeButton4", QStringLiteral("销售记录"), QStyle::SP_FileDialogListView);
    dxBarLargeButton_cunqu = barButton(this, "dxBarLargeButton_cunqu", QStringLiteral("存取款"), QStyle::SP_ArrowDown);
    dxBarLargeButton_qianxiang
        = barButton(this, "dxBarLargeButton_qianxiang", QStringLiteral("开钱箱"), QStyle::SP_DialogOpenButton);
    auto* bar = new QHBoxLayout;
    bar->addWidget(dxBarLargeButton1);
    bar->addWidget(dxBarLargeButton2);
    bar->addWidget(dxBarLargeButton3);
    bar->addWidget(dxBarLargeButton4);
    bar->addWidget(dxBarLargeButton_cunqu);
    bar->addWidget(dxBarLargeButton_qianxiang);
    bar->addStretch();

    TALLYO_NAMED(pnl1, this);
    // The list lives inside pnl1, whose resizes drive FormResize.
    TALLYO_NAMED(lv_old_date, pnl1);
    lv_old_date->setColumnCount(ColCount);
    lv_old_date->setHeaderLabels({ QStringLiteral("序号"), QStringLiteral("编码"), QStringLiteral("名称"),
        QStringLiteral("售价"), QStringLiteral("数量"), QStringLiteral("小计") });
    // Header cells from ColCode on are centred to match the row cells set in Pay_Refresh; the
    // position column keeps the default.
    for (int c = ColCode; c < ColCount; ++c)
        lv_old_date->headerItem()->setTextAlignment(c, Qt::AlignCenter);
    lv_old_date->setRootIsDecorated(false);
    // With uniform heights the view need not measure each row, which matters with many cart lines.
    lv_old_date->setUniformRowHeights(true);
    lv_old_date->setItemsExpandable(false);
    lv_old_date->setSelectionMode(QAbstractItemView::SingleSelection);
    lv_old_date->setSelectionBehavior(QAbstractItemView::SelectRows);
    // No editing: the cell texts mirror m_shownLines and are rewritten on each refresh.
    lv_old_date->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // No stretching of the last column, so FormResize's equal widths hold.
    lv_old_date->header()->setStretchLastSection(false);
    lv_old_date->header()->setSectionsMovable(false);
    lv_old_date->setStyleSheet(QStringLiteral(
        "QTreeWidget::item { border-right: 1px solid #d8d8d8; border-bottom: 1px solid #d8d8d8; }"
        // A styled item paints no selection of its own: the selected line
        // would show its text in the highlight colour on white.
        "QTreeWidget::item:selected { background: palette(highlight); color: palette(highlighted-text); }"));

    TALLYO_NAMED(lbl_gshl, QStringLiteral("总数量:0"), pnl1);
    TALLYO_NAMED(lbl_zlsh, QStringLiteral("总类数:0"), pnl1);
    TALLYO_NAMED(lbl_zje, QStringLiteral("总金额:0"), pnl1);
    lbl_zje->setStyleSheet(QStringLiteral("color: red;"));
    TALLYO_NAMED(btn_quanbu, QStringLiteral("全部删除"), pnl1);
    TALLYO_NAMED(btn_delete, QStringLiteral("选中删除"), pnl1);
    TALLYO_NAMED(btn_add, QStringLiteral("选中增加"), pnl1);
    TALLYO_NAMED(btn_flow, QStringLiteral("选中减少"), pnl1);

    auto* totals = new QHBoxLayout;
    totals->addWidget(lbl_gshl);
    totals->addWidget(lbl_zlsh);
    totals->addWidget(lbl_zje);
    totals->addStretch();
    totals->addWidget(btn_quanbu);
    totals->addWidget(btn_delete);
    totals->addWidget(btn_add);
    totals->addWidget(btn_flow);
    auto* panel = new QVBoxLayout(pnl1);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->addWidget(lv_old_date, 1);
    panel->addLayout(totals);

    TALLYO_NAMED(lbl_tiaoma, QStringLiteral("条码："), this);
    TALLYO_NAMED(edt_tiaoma, this);
    lbl_tiaoma->setBuddy(edt_tiaoma);
    TALLYO_NAMED(lbl_tiaoma_tip, QStringLiteral("(手动或扫码枪输入条码,\"Enter\"键回车)"), this);
    TALLYO_NAMED(lbl_wuma, QStringLiteral("无码："), this);
    TALLYO_NAMED(edt_wuma, this);
    lbl_wuma->setBuddy(edt_wuma);
    TALLYO_NAMED(lbl_wuma_tip, QStringLiteral("(手动输入无码商品价格,\"Enter\"键回车)"), this);
    TALLYO_NAMED(lbl10, QStringLiteral("快捷键:空格键(在线结算)打印"), this);
    TALLYO_NAMED(btn1, QStringLiteral("结算"), this);
    btn1->setMinimumHeight(40);

    auto* entry = new QGridLayout;
    entry->addWidget(lbl_tiaoma, 0, 0);
    entry->addWidget(edt_tiaoma, 0, 1);
    entry->addWidget(lbl_tiaoma_tip, 0, 2);
    entry->addWidget(lbl_wuma, 1, 0);
    entry->addWidget(edt_wuma, 1, 1);
    entry->addWidget(lbl_wuma_tip, 1, 2);
    // lbl10 spans the two right-hand columns of the third row, and btn1 spans all three rows of
    // column 3.
    entry->addWidget(lbl10, 2, 1, 1, 2);
    entry->addWidget(btn1, 0, 3, 3, 1);
    // Column 1, holding the two fields, takes the spare width.
    entry->setColumnStretch(1, 1);

    auto* outer = new QVBoxLayout(this);
    outer->addLayout(bar);
    outer->addWidget(pnl1, 1);
    outer->addLayout(entry);

    // Tab goes barcode, no-code, checkout, the same way Enter on an empty field moves between the
    // two fields.
    setTabOrder(edt_tiaoma, edt_wuma);
    setTabOrder(edt_wuma, btn1);

    TALLYO_NAMED(tmr1, this);
    // One second between checks of saleClosed in tmr1Timer.
    tmr1->setInterval(1000);
}
