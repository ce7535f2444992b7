/*
 * Runs the statistics dialog. It owns the service chosen for the session at construction and is
 * itself the sink that the service fills. The fetch button clears both rankings and lets the
 * service write fields, rows and messages as it goes. Closing by the button, by a close event or
 * by done clears everything.
 */
#include "stats/UnitData.h"

#include "gui/Controls.h"
#include "gui/MessageBox.h"
#include "gui/ReportList.h"
#include "gui/TallyoApplication.h"
#include "stats/StatsMessages.h"
#include "stats/UnitOverview.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>

TFormData::TFormData(QWidget* owner)
    : QDialog(owner)
    , m_service(StatisticsService::forSession())
{
    buildControls();

    connect(scGPButton_huoqu, &QPushButton::clicked, this, guarded([this] { scGPButton_huoquClick(); }));
    connect(scGPButton_guanbi, &QPushButton::clicked, this, guarded([this] { scGPButton_guanbiClick(); }));
    connect(scGPButton_gailan, &QPushButton::clicked, this, guarded([this] { scGPButton_gailanClick(); }));
}

void TFormData::scGPButton_gailanClick()
{
    openOverview(this);
}

void TFormData::scGPButton_huoquClick()
{
    lv_top_date->clearRows();
    lv_down_date->clearRows();
    // The figure fields are not cleared here, so a skipped step leaves the value from the previous
    // fetch.
    m_service->fetch(*this);
}

void TFormData::figure(StatsFigure which, const QString& text)
{
    QLineEdit* const fields[]
        = { scGPEdit_day_in, scGPEdit_day_out, scGPEdit_yue_in, scGPEdit_yue_out, scGPEdit_ji_in, scGPEdit_ji_out };
    // The array follows the declaration order of StatsFigure, DayIn to QuarterOut, so the enum
    // value indexes it directly.
    fields[static_cast<int>(which)]->setText(text);
}

void TFormData::ranking(StatsRanking which, const QList<SalesRankRow>& rows)
{
    ReportList* list = which == StatsRanking::Best ? lv_top_date : lv_down_date;
    for (const SalesRankRow& r : rows)
        list->addRow({ r.code, r.name, r.quantity });
}

void TFormData::outcome(StatsOperation op, StatsOutcome outcome)
{
    // The mode selects between the local and the account message for the same operation and
    // outcome.
    MessageBox::show(statsMessage(op, outcome, m_service->mode()));
}

void TFormData::clearAll()
{
    lv_top_date->clearRows();
    lv_down_date->clearRows();
    for (QLineEdit* e :
        { scGPEdit_day_in, scGPEdit_day_out, scGPEdit_yue_in, scGPEdit_yue_out, scGPEdit_ji_in, scGPEdit_ji_out })
        e->clear();
}

void TFormData::scGPButton_guanbiClick()
{
    clearAll();
    close();
}

void TFormData::FormClose()
{
    clearAll();
}

void TFormData::closeEvent(QCloseEvent* event)
{
    FormClose();
    QDialog::closeEvent(event);
}

void TFormData::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void openDataAnalysis(QWidget* owner)
{
    // The dialog lives on the stack, so it is destroyed when exec returns.
    TFormData form(owner);
    form.setWindowTitle(QStringLiteral("数据分析"));
    centreOnScreen(&form);
    form.exec();
}
