/*
 * Builds the shift window's named widgets and sets their sizes, fonts and limits. The report list
 * has three columns with set widths, the buttons are at least 32 tall, the variance value is bold
 * and the note is limited to 100 characters. The tab order runs from the float and the open button
 * through the count fields to confirm, and ends at print.
 */
#include "shift/UnitShiftClose.h"

#include "gui/Controls.h"
#include "gui/ReportList.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The shift window's controls: the shift and its opening along the top, the figures in
// a list, the count and the close at the bottom.
void TFormShiftClose::buildControls()
{
    setObjectName(QStringLiteral("FormShiftClose"));
    // A tool window with only a title and a close button.
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("交班结算"));
    resize(460, 560);

    TALLYO_NAMED(lbl_banci, QString(), this);
    TALLYO_NAMED(lbl_beiyongjin, QStringLiteral("备用金:"), this);
    TALLYO_NAMED(edt_beiyongjin, this);
    lbl_beiyongjin->setBuddy(edt_beiyongjin);
    TALLYO_NAMED(btn_kaiban, QStringLiteral("开班"), this);
    TALLYO_NAMED(lv_report,
        QList<ReportList::Column> {
            { QStringLiteral("序号"), 50 }, { QStringLiteral("项目"), 140 }, { QStringLiteral("金额"), 220 } },
        this);
    TALLYO_NAMED(btn_dayin, QStringLiteral("打印"), this);
    TALLYO_NAMED(lbl_shidian, QStringLiteral("实点现金:"), this);
    TALLYO_NAMED(edt_shidian, this);
    lbl_shidian->setBuddy(edt_shidian);
    TALLYO_NAMED(lbl_liucun, QStringLiteral("留存现金:"), this);
    TALLYO_NAMED(edt_liucun, this);
    lbl_liucun->setBuddy(edt_liucun);
    TALLYO_NAMED(lbl_chae, QStringLiteral("差额:"), this);
    // Stays empty until showVariance fills it.
    TALLYO_NAMED(lbl_chae_value, QString(), this);
    TALLYO_NAMED(lbl_beizhu, QStringLiteral("备注:"), this);
    TALLYO_NAMED(edt_beizhu, this);
    lbl_beizhu->setBuddy(edt_beizhu);
    TALLYO_NAMED(btn_queren, QStringLiteral("确认交班"), this);
    // The three buttons get a taller minimum height than the default.
    for (QPushButton* b : { btn_kaiban, btn_dayin, btn_queren })
        b->setMinimumHeight(32);
    QFont bold = lbl_chae_value->font();
    bold.setBold(true);
    lbl_chae_value->setFont(bold);
    edt_beizhu->setMaxLength(100);

    auto* opening = new QHBoxLayout;
    opening->addWidget(lbl_beiyongjin);
    // A stretch factor of 1 lets the float field take the spare width.
    opening->addWidget(edt_beiyongjin, 1);
    opening->addWidget(btn_kaiban);

    auto* count = new QGridLayout;
    count->addWidget(lbl_shidian, 0, 0);
    count->addWidget(edt_shidian, 0, 1);
    count->addWidget(lbl_liucun, 1, 0);
    count->addWidget(edt_liucun, 1, 1);
    count->addWidget(lbl_chae, 2, 0);
    count->addWidget(lbl_chae_value, 2, 1);
    count->addWidget(lbl_beizhu, 3, 0);
    count->addWidget(edt_beizhu, 3, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btn_dayin);
    buttons->addStretch();
    buttons->addWidget(btn_queren);

    auto* outer = new QVBoxLayout(this);
    outer->addWidget(lbl_banci);
    outer->addLayout(opening);
    // The report list takes the spare height when the window grows.
    outer->addWidget(lv_report, 1);
    outer->addLayout(count);
    outer->addLayout(buttons);

    setTabOrder(edt_beiyongjin, btn_kaiban);
    setTabOrder(btn_kaiban, edt_shidian);
    setTabOrder(edt_shidian, edt_liucun);
    setTabOrder(edt_liucun, edt_beizhu);
    setTabOrder(edt_beizhu, btn_queren);
    // Print comes last in the tab order, after confirm, although it stands to the left of it.
    setTabOrder(btn_queren, btn_dayin);
}
