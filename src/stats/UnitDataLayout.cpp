/*
 * Builds the fixed-size statistics tool window by hand. It holds six read-only figure fields in a
 * column, each with a buddy label, two ranking lists that share one column set, and three buttons.
 * Each figure row is described once in a table whose member pointers let one loop create both
 * widgets, give them their object names and store them into the form's members. All geometry is
 * absolute, so moving or resizing a control means editing its numbers here.
 */
#include "stats/UnitData.h"

#include "gui/Controls.h"
#include "gui/ReportList.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// The statistics window's controls: the six figures in a column on the left, the two
// rankings on the right, the two buttons at the bottom right.

namespace {

QList<ReportList::Column> rankingColumns()
{
    // Both ranking lists are built from this list, so a change to a caption or width applies to
    // both.
    return { { QStringLiteral("序号"), 0 }, { QStringLiteral("编码"), 100 }, { QStringLiteral("名称"), 150 },
        { QStringLiteral("数量"), 120 } };
}

} // namespace

void TFormData::buildControls()
{
    setObjectName(QStringLiteral("FormData"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("数据分析"));
    setFixedSize(860, 470);

    // label and edit point at the form's own members, so the loop can assign the widgets it
    // creates; the two names become the widgets' object names.
    struct FigureRow {
        QLabel** label;
        QLineEdit** edit;
        const char* labelName;
        const char* editName;
        QString caption;
    };
    const FigureRow figures[] = {
        { &lbl_day_in, &scGPEdit_day_in, "lbl_day_in", "scGPEdit_day_in", QStringLiteral("今日进货额:") },
        { &lbl_day_out, &scGPEdit_day_out, "lbl_day_out", "scGPEdit_day_out", QStringLiteral("今日销售额:") },
        { &lbl_yue_in, &scGPEdit_yue_in, "lbl_yue_in", "scGPEdit_yue_in", QStringLiteral("本月进货额:") },
        { &lbl_yue_out, &scGPEdit_yue_out, "lbl_yue_out", "scGPEdit_yue_out", QStringLiteral("本月销售额:") },
        { &lbl_ji_in, &scGPEdit_ji_in, "lbl_ji_in", "scGPEdit_ji_in", QStringLiteral("季度进货额:") },
        { &lbl_ji_out, &scGPEdit_ji_out, "lbl_ji_out", "scGPEdit_ji_out", QStringLiteral("季度销售额:") },
    };
    // Rows start at 30 and step by 60, giving 30, 90, 150, 210, 270 and 330; the last edit ends at
    // 358, inside the 470-pixel height.
    int y = 30;
    for (const FigureRow& f : figures) {
        auto* label = named(new QLabel(f.caption, this), f.labelName);
        label->setGeometry(20, y, 90, 28);
        auto* edit = named(new QLineEdit(this), f.editName);
        edit->setReadOnly(true);
        edit->setGeometry(112, y, 180, 28);
        label->setBuddy(edit);
        *f.label = label;
        *f.edit = edit;
        y += 60;
    }

    TALLYO_NAMED(lbl_top, QStringLiteral("畅销排名统计:"), this);
    lbl_top->setGeometry(320, 8, 200, 22);
    TALLYO_NAMED(lv_top_date, rankingColumns(), this);
    lv_top_date->setGeometry(320, 32, 520, 170);
    lbl_top->setBuddy(lv_top_date);

    TALLYO_NAMED(lbl_down, QStringLiteral("滞销排名统计:"), this);
    lbl_down->setGeometry(320, 212, 200, 22);
    TALLYO_NAMED(lv_down_date, rankingColumns(), this);
    lv_down_date->setGeometry(320, 236, 520, 170);
    lbl_down->setBuddy(lv_down_date);

    TALLYO_NAMED(scGPButton_huoqu, QStringLiteral("获取"), this);
    // Each button is kept from becoming the default button when it takes focus.
    scGPButton_huoqu->setAutoDefault(false);
    scGPButton_huoqu->setGeometry(640, 420, 90, 34);
    TALLYO_NAMED(scGPButton_guanbi, QStringLiteral("关闭"), this);
    scGPButton_guanbi->setAutoDefault(false);
    scGPButton_guanbi->setGeometry(750, 420, 90, 34);
    TALLYO_NAMED(scGPButton_gailan, QStringLiteral("经营概览"), this);
    scGPButton_gailan->setAutoDefault(false);
    scGPButton_gailan->setGeometry(530, 420, 100, 34);
}
