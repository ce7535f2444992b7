/*
 * Builds the outbox window's controls: a wrapping hint label above a single-selection,
 * row-selecting list of kept sales, then a row with the note field and the three buttons. Column
 * positions come from the Column enum, so the header labels and widths here must follow its order.
 */
#include "sales/UnitOutbox.h"

#include "gui/Controls.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// The controls of the window, their looks and places; the handlers are in UnitOutbox.cpp.
void TFormOutbox::buildControls()
{
    setWindowTitle(QStringLiteral("待上传销售"));
    TALLYO_NAMED(lbl_tishi, this);
    lbl_tishi->setWordWrap(true);
    TALLYO_NAMED(lv_xiaoshou, this);
    // ColCount is one past the last column, so the list gets exactly the seven headers below; a
    // new column means extending the enum and this label list together.
    lv_xiaoshou->setColumnCount(ColCount);
    lv_xiaoshou->setHeaderLabels({ QStringLiteral("时间"), QStringLiteral("金额"), QStringLiteral("状态"),
        QStringLiteral("尝试次数"), QStringLiteral("服务器回复"), QStringLiteral("处理说明"), QStringLiteral("类型") });
    lv_xiaoshou->setRootIsDecorated(false);
    lv_xiaoshou->setItemsExpandable(false);
    lv_xiaoshou->setSelectionMode(QAbstractItemView::SingleSelection);
    lv_xiaoshou->setSelectionBehavior(QAbstractItemView::SelectRows);
    lv_xiaoshou->header()->setSectionsMovable(false);
    // ColKind, the last column, gets no fixed width here.
    lv_xiaoshou->setColumnWidth(ColTime, 150);
    lv_xiaoshou->setColumnWidth(ColAmount, 80);
    lv_xiaoshou->setColumnWidth(ColState, 110);
    lv_xiaoshou->setColumnWidth(ColAttempts, 70);
    lv_xiaoshou->setColumnWidth(ColAnswer, 220);
    lv_xiaoshou->setColumnWidth(ColNote, 150);
    TALLYO_NAMED(edt_beizhu, this);
    edt_beizhu->setMaxLength(200); // as much as the server keeps
    edt_beizhu->setPlaceholderText(QStringLiteral("处理说明"));
    TALLYO_NAMED(btn_chongchuan, QStringLiteral("重新上传"), this);
    TALLYO_NAMED(btn_chuli, QStringLiteral("标记已处理"), this);
    TALLYO_NAMED(btn_guanbi, QStringLiteral("关闭"), this);
    auto* actions = new QHBoxLayout;
    // Stretch factor 1 gives the note field all spare width; the buttons keep their natural size.
    actions->addWidget(edt_beizhu, 1);
    actions->addWidget(btn_chongchuan);
    actions->addWidget(btn_chuli);
    actions->addWidget(btn_guanbi);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(lbl_tishi);
    // The list takes all spare height of the window.
    outer->addWidget(lv_xiaoshou, 1);
    outer->addLayout(actions);
    resize(930, 420);
}
