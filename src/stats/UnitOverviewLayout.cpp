/*
 * Creates the overview's controls and arranges them with layouts rather than fixed geometry, so
 * the resizable, maximisable window stretches its charts and lists. A filter row across the top
 * holds the period date edits, the threshold field and the query button. Below it a grid puts the
 * days chart across both columns, the goods chart over the goods list on the left, and the shift
 * list spanning two rows on the right. This must run before the constructor sets the dates or
 * connects the button, since it creates every member those steps use.
 */
#include "stats/UnitOverview.h"

#include "gui/Controls.h"
#include "gui/ReportList.h"

#include <QChartView>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The overview's controls: the period and the threshold along the top, the days chart
// across the window, the goods chart and list on the left, the shifts on the right.
void TFormOverview::buildControls()
{
    setObjectName(QStringLiteral("FormOverview"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    setWindowTitle(QStringLiteral("经营概览"));
    resize(1100, 760);

    TALLYO_NAMED(lbl_from, QStringLiteral("从:"), this);
    TALLYO_NAMED(dt_from, this);
    TALLYO_NAMED(lbl_to, QStringLiteral("到:"), this);
    TALLYO_NAMED(dt_to, this);
    for (QDateEdit* d : { dt_from, dt_to }) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    lbl_from->setBuddy(dt_from);
    lbl_to->setBuddy(dt_to);
    TALLYO_NAMED(lbl_jingjie, QStringLiteral("差额警戒(元):"), this);
    // The field starts with the same default text that showShifts falls back to when the field
    // cannot be parsed.
    TALLYO_NAMED(edt_jingjie, kDefaultThreshold, this);
    edt_jingjie->setMaximumWidth(80);
    lbl_jingjie->setBuddy(edt_jingjie);
    TALLYO_NAMED(btn_chaxun, QStringLiteral("查询"), this);

    TALLYO_NAMED(chart_days, this);
    TALLYO_NAMED(chart_top, this);
    for (QChartView* v : { chart_days, chart_top }) {
        v->setRenderHint(QPainter::Antialiasing);
        v->setMinimumHeight(240);
    }
    // The amount column is right-aligned, like the money columns of the shift list.
    TALLYO_NAMED(lv_top,
        QList<ReportList::Column> { { QStringLiteral("序号"), 50 }, { QStringLiteral("编码"), 130 },
            { QStringLiteral("名称"), 170 }, { QStringLiteral("金额"), 110, Qt::AlignRight | Qt::AlignVCenter } },
        this);
    TALLYO_NAMED(lv_shifts,
        QList<ReportList::Column> { { QStringLiteral("序号"), 40 }, { QStringLiteral("班次号"), 60 },
            { QStringLiteral("交班时间"), 140 }, { QStringLiteral("应有现金"), 80, Qt::AlignRight | Qt::AlignVCenter },
            { QStringLiteral("实点现金"), 80, Qt::AlignRight | Qt::AlignVCenter },
            { QStringLiteral("差额"), 70, Qt::AlignRight | Qt::AlignVCenter }, { QStringLiteral("警戒"), 50 },
            { QStringLiteral("收银员"), 100 } },
        this);

    auto* filters = new QHBoxLayout;
    filters->addWidget(lbl_from);
    filters->addWidget(dt_from);
    filters->addWidget(lbl_to);
    filters->addWidget(dt_to);
    filters->addSpacing(20);
    filters->addWidget(lbl_jingjie);
    filters->addWidget(edt_jingjie);
    filters->addWidget(btn_chaxun);
    filters->addStretch();

    auto* grid = new QGridLayout;
    grid->addWidget(chart_days, 0, 0, 1, 2);
    grid->addWidget(chart_top, 1, 0);
    grid->addWidget(lv_top, 2, 0);
    grid->addWidget(lv_shifts, 1, 1, 2, 1);
    // Row heights share the spare space 3:3:2 between the days chart, the goods chart and the
    // goods list.
    grid->setRowStretch(0, 3);
    grid->setRowStretch(1, 3);
    grid->setRowStretch(2, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    // Passing the dialog as parent installs this as the dialog's layout; the grid takes all of the
    // stretch.
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(filters);
    outer->addLayout(grid, 1);

    // Tab order is fixed for the four filter controls only.
    setTabOrder(dt_from, dt_to);
    setTabOrder(dt_to, edt_jingjie);
    setTabOrder(edt_jingjie, btn_chaxun);
}
