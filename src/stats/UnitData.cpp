#include "stats/UnitData.h"

#include "gui/Controls.h"
#include "core/Clock.h"
#include "core/Session.h"
#include "gui/TallyoApplication.h"
#include "core/UDm.h"
#include "stats/LocalStatistics.h"
#include "stats/RemoteStatistics.h"
#include "gui/ReportList.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace {

const QString kNotice = QStringLiteral("提示");

QList<ReportList::Column> rankingColumns()
{
    return { { QStringLiteral("序号"), 0 }, { QStringLiteral("编码"), 100 }, { QStringLiteral("名称"), 150 },
        { QStringLiteral("数量"), 120 } };
}

QString amountText(const std::optional<Amount>& sum)
{
    return sum ? sum->toString() : QString();
}

void fill(ReportList* list, const QList<SalesRankRow>& rows)
{
    for (const SalesRankRow& r : rows)
        list->addRow({ r.code, r.name, r.quantity });
}

} // namespace

TFormData::TFormData(QWidget* owner)
    : QDialog(owner)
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
    if (session().isLocal())
        fetchLocal();
    else
        fetchRemote();
}

void TFormData::fetchLocal()
{
    LocalStatistics stats(DM ? DM->qry_ruku.get() : nullptr, DM ? DM->qry_chuku.get() : nullptr);
    const QDateTime now = Clock::now();
    if (stats.hasPurchases()) {
        scGPEdit_day_in->setText(amountText(stats.purchases(QStringLiteral("d"), now)));
        scGPEdit_yue_in->setText(amountText(stats.purchases(QStringLiteral("m"), now)));
        scGPEdit_ji_in->setText(amountText(stats.purchases(QStringLiteral("q"), now)));
    } else {
        ShowTip(kNotice, QStringLiteral("入库数据库没有数据"));
    }
    if (!stats.hasSales()) {
        ShowTip(kNotice, QStringLiteral("销售数据库没有数据"));
        return;
    }
    scGPEdit_day_out->setText(amountText(stats.sales(QStringLiteral("d"), now)));
    scGPEdit_yue_out->setText(amountText(stats.sales(QStringLiteral("m"), now)));
    scGPEdit_ji_out->setText(amountText(stats.sales(QStringLiteral("q"), now)));
    fill(lv_top_date, stats.bestSellers());
    fill(lv_down_date, stats.worstSellers());
}

void TFormData::fetchRemote()
{
    RemoteStatistics server(session().user);
    // Each ranking: no reply skips it, a refusal is reported and the fetch goes on,
    // a ranking without entries ends the whole fetch.
    const auto ranking = [](const RemoteStatistics::Ranking& r, ReportList* list) {
        if (!r.replied)
            return true;
        if (!r.ok) {
            ShowTip(kNotice, QStringLiteral("数据为空"));
            return true;
        }
        if (r.rows.isEmpty()) {
            ShowTip(QStringLiteral("服务器连接异常"), QStringLiteral("数据采集不到"));
            return false;
        }
        fill(list, r.rows);
        return true;
    };
    if (!ranking(server.topSales(), lv_top_date))
        return;
    if (!ranking(server.lowSales(), lv_down_date))
        return;

    const auto figures = [](const RemoteStatistics::Figures& f, QLineEdit* sales, QLineEdit* purchases) {
        if (!f.replied)
            return;
        if (!f.ok) {
            ShowTip(QStringLiteral("服务器连接异常"), QStringLiteral("数据采集不到"));
            return;
        }
        sales->setText(f.sales);
        purchases->setText(f.purchases);
    };
    figures(server.today(), scGPEdit_day_out, scGPEdit_day_in);
    figures(server.month(), scGPEdit_yue_out, scGPEdit_yue_in);
    figures(server.quarter(), scGPEdit_ji_out, scGPEdit_ji_in);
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
