/*
 * Builds the journal window's controls and lays them out top to bottom: date and search row, sales
 * list, paging row, lines list, then the reprint and refund buttons.
 */
#include "sales/UnitJournal.h"

#include "gui/Controls.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Both lists are flat, read-only reports where one whole row is selected at a time and columns
// cannot be moved.
void reportList(QTreeWidget* list, const QStringList& captions)
{
    list->setColumnCount(static_cast<int>(captions.size()));
    list->setHeaderLabels(captions);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setItemsExpandable(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->header()->setSectionsMovable(false);
}
} // namespace

// The controls of the window, their looks and places; the handlers are in UnitJournal.cpp.
void TFormJournal::buildControls()
{
    // The window deletes itself when closed, taking m_journal with it.
    setAttribute(Qt::WA_DeleteOnClose);
    TALLYO_NAMED(lbl_riqi, QStringLiteral("日期:"), this);
    TALLYO_NAMED(dtp_riqi, this);
    dtp_riqi->setCalendarPopup(true);
    dtp_riqi->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    lbl_riqi->setBuddy(dtp_riqi);
    TALLYO_NAMED(lbl_chazhao, QStringLiteral("单号/会员手机/金额:"), this);
    TALLYO_NAMED(edt_chazhao, this);
    edt_chazhao->setPlaceholderText(QStringLiteral("扫描小票条码或输入后回车"));
    lbl_chazhao->setBuddy(edt_chazhao);
    TALLYO_NAMED(btn_chazhao, QStringLiteral("查找"), this);
    auto* top = new QHBoxLayout;
    top->addWidget(lbl_riqi);
    top->addWidget(dtp_riqi);
    top->addSpacing(20);
    top->addWidget(lbl_chazhao);
    top->addWidget(edt_chazhao, 1);
    top->addWidget(btn_chazhao);

    TALLYO_NAMED(lv_xiaoshou, this);
    // The captions' order must follow the Column enum, ColNumber to ColStatus, and the item texts
    // showRows builds.
    reportList(lv_xiaoshou,
        { QStringLiteral("单号"), QStringLiteral("时间"), QStringLiteral("收银员"), QStringLiteral("会员"),
            QStringLiteral("金额"), QStringLiteral("付款方式"), QStringLiteral("状态") });
    TALLYO_NAMED(btn_shangye, QStringLiteral("上一页"), this);
    TALLYO_NAMED(lbl_yeshu, this);
    TALLYO_NAMED(btn_xiaye, QStringLiteral("下一页"), this);
    auto* pages = new QHBoxLayout;
    pages->addStretch();
    pages->addWidget(btn_shangye);
    pages->addWidget(lbl_yeshu);
    pages->addWidget(btn_xiaye);

    TALLYO_NAMED(lv_mingxi, this);
    // These captions follow the order of the texts showLines puts in each line item.
    reportList(lv_mingxi,
        { QStringLiteral("序号"), QStringLiteral("编码"), QStringLiteral("名称"), QStringLiteral("单价"),
            QStringLiteral("数量"), QStringLiteral("已退"), QStringLiteral("小计") });
    TALLYO_NAMED(btn_chongda, QStringLiteral("重打小票"), this);
    TALLYO_NAMED(btn_tuihuo, QStringLiteral("退货"), this);
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    actions->addWidget(btn_chongda);
    actions->addWidget(btn_tuihuo);

    auto* outer = new QVBoxLayout(this);
    outer->addLayout(top);
    // Stretch factors 3 and 2 give the sales list three fifths of the spare height and the lines
    // list two fifths.
    outer->addWidget(lv_xiaoshou, 3);
    outer->addLayout(pages);
    outer->addWidget(lv_mingxi, 2);
    outer->addLayout(actions);
    // The search field comes right before its button in Tab order.
    setTabOrder(edt_chazhao, btn_chazhao);
}
