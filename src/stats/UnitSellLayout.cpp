/*
 * Places the staff ranking dialog's controls with fixed geometry. Every control sits inside one
 * group box, so its coordinates are relative to the box. Nothing here connects the fetch button or
 * fills the list.
 */
#include "stats/UnitSell.h"

#include "gui/Controls.h"
#include "gui/ReportList.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

// The staff ranking window's controls: one group with the query type, the fetch button
// and the ranking.

void TFormSell::buildControls()
{
    setObjectName(QStringLiteral("FormSell"));
    // openStaffRanking sets this same title again after construction.
    setWindowTitle(QStringLiteral("营业分析统计"));
    setFixedSize(700, 460);

    TALLYO_NAMED(grp1, QStringLiteral("营业员单体排名"), this);
    grp1->setGeometry(8, 8, 684, 444);

    TALLYO_NAMED(lbl1, QStringLiteral("查询类型:"), grp1);
    lbl1->setGeometry(16, 30, 70, 26);
    TALLYO_NAMED(ComboBox_type, grp1);
    ComboBox_type->addItems({ QStringLiteral("日"), QStringLiteral("月"), QStringLiteral("季") });
    // The first query type is selected at start.
    ComboBox_type->setCurrentIndex(0);
    ComboBox_type->setGeometry(90, 30, 120, 26);
    lbl1->setBuddy(ComboBox_type);
    TALLYO_NAMED(Button_paiming, QStringLiteral("获取"), grp1);
    Button_paiming->setAutoDefault(false);
    Button_paiming->setGeometry(230, 29, 90, 28);

    // The two figure columns are centred; the others use the list's default alignment.
    const auto centred = Qt::AlignCenter;
    const QList<ReportList::Column> columns { { QStringLiteral("序号"), 80 }, { QStringLiteral("手机号码"), 150 },
        { QStringLiteral("销量"), 200, centred }, { QStringLiteral("销售额度"), 200, centred } };
    TALLYO_NAMED(lv_top_date, columns, grp1);
    lv_top_date->setGeometry(16, 70, 652, 360);
}
