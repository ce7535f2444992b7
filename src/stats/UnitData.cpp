#include "stats/UnitData.h"

#include "gui/Controls.h"
#include "gui/MessageBox.h"
#include "gui/ReportList.h"
#include "gui/TallyoApplication.h"
#include "stats/StatsMessages.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace {

QList<ReportList::Column> rankingColumns()
{
    return { { QStringLiteral("序号"), 0 }, { QStringLiteral("编码"), 100 }, { QStringLiteral("名称"), 150 },
        { QStringLiteral("数量"), 120 } };
}

} // namespace

TFormData::TFormData(QWidget* owner)
    : QDialog(owner)
    , m_service(StatisticsService::forSession())
{
    setObjectName(QStringLiteral("FormData"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("数据分析"));
    setFixedSize(860, 470);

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
    scGPButton_huoqu->setAutoDefault(false);
    scGPButton_huoqu->setGeometry(640, 420, 90, 34);
    TALLYO_NAMED(scGPButton_guanbi, QStringLiteral("关闭"), this);
    scGPButton_guanbi->setAutoDefault(false);
    scGPButton_guanbi->setGeometry(750, 420, 90, 34);

    connect(scGPButton_huoqu, &QPushButton::clicked, this, guarded([this] { scGPButton_huoquClick(); }));
    connect(scGPButton_guanbi, &QPushButton::clicked, this, guarded([this] { scGPButton_guanbiClick(); }));
}

void TFormData::scGPButton_huoquClick()
{
    lv_top_date->clearRows();
    lv_down_date->clearRows();
    m_service->fetch(*this);
}

void TFormData::figure(StatsFigure which, const QString& text)
{
    QLineEdit* const fields[]
        = { scGPEdit_day_in, scGPEdit_day_out, scGPEdit_yue_in, scGPEdit_yue_out, scGPEdit_ji_in, scGPEdit_ji_out };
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
    TFormData form(owner);
    form.setWindowTitle(QStringLiteral("数据分析"));
    centreOnScreen(&form);
    form.exec();
}
