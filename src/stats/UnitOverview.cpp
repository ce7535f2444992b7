/*
 * The owner's overview dialog. On construction and on each "查询" it asks its OverviewService for
 * the daily net takings, the top goods and the shifts of the picked period. Only when all three
 * requests succeed does it replace what is shown. drawDays and drawTop each build a new QChart,
 * swap it into its view and delete the old one. showShifts refills the shift list and marks the
 * rows whose variance exceeds the typed threshold. openOverview checks the session, creates the
 * service, and shows the dialog only if the first read succeeded.
 */
#include "stats/UnitOverview.h"

#include "core/Clock.h"
#include "core/Session.h"
#include "gui/Controls.h"
#include "gui/MessageBox.h"
#include "gui/ReportList.h"
#include "gui/TallyoApplication.h"
#include "shift/ShiftMessages.h"
#include "shift/ShiftService.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateEdit>
#include <QHorizontalBarSeries>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {
double yuan(Amount a)
{
    // An Amount's raw value is taken as ten-thousandths of a yuan: raw 123450 gives 12.345.
    return static_cast<double>(a.raw()) / 10000.0;
}

// A chart with the window's font, no animation (it is drawn at once) and its legend below.
QChart* newChart(const QString& title)
{
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    return chart;
}

// The largest value of an axis: a round number above the largest bar.
double axisTop(double largest)
{
    // Zero or a negative largest value, such as no bars at all, gives 1, so the axis never has an
    // empty range.
    if (largest <= 0)
        return 1;
    // Rounds up after adding 10%. For example, 4321 gives step 1000, 4.7531 rounds up to 5, so the
    // top is 5000; 95 gives step 10, 10.45 rounds up to 11, so the top is 110.
    const double step = std::pow(10.0, std::floor(std::log10(largest)));
    return std::ceil(largest / step * 1.1) * step;
}
} // namespace

TFormOverview::TFormOverview(std::unique_ptr<OverviewService> service, QWidget* owner)
    : QDialog(owner)
    , m_service(std::move(service))
{
    buildControls();
    new KeyFilter(edt_jingjie, FieldPolicy::Amount);
    const QDate today = Clock::now().date();
    // The default period is the last kDays days including today; with 30 days, from is today minus
    // 29.
    dt_from->setDate(today.addDays(1 - OverviewService::kDays));
    dt_to->setDate(today);
    connect(btn_chaxun, &QPushButton::clicked, this, guarded([this] { btn_chaxunClick(); }));
    // The first read decides whether openOverview shows the window at all; the button's later
    // calls discard the result.
    m_shownOnce = btn_chaxunClick();
}

bool TFormOverview::btn_chaxunClick()
{
    QDate from = dt_from->date();
    QDate to = dt_to->date();
    // A reversed period is swapped only here; the date edits keep what was entered, and drawTop's
    // title reads the edits, not these values.
    if (from > to)
        std::swap(from, to);
    std::vector<DayTakings> days;
    std::vector<GoodsTakings> top;
    std::vector<Shift> shifts;
    // All three replies go into locals first, so a failure in any of them leaves m_days and every
    // chart and list as they were.
    try {
        // The daily figures ignore the picked period: they are always asked for up to today.
        days = m_service->dailyNet(Clock::now().date());
        top = m_service->topGoods(from, to);
        shifts = m_service->shifts(from, to);
    } catch (const ShiftRequestFailed& e) {
        // What was drawn before stays, all of it: never new days beside the old goods.
        // The owner asks again with "查询".
        MessageBox::show(shiftMessage(ShiftOperation::Overview, e.outcome, { e.why }));
        return false;
    }
    m_days = std::move(days);
    drawDays();
    drawTop(top);
    showShifts(shifts);
    return true;
}

void TFormOverview::drawDays()
{
    // With no days the title gets no date span.
    const QString span = m_days.empty() ? QString()
                                        : QStringLiteral(", %1 至 %2")
                                              .arg(m_days.front().day.toString(QStringLiteral("MM-dd")),
                                                  m_days.back().day.toString(QStringLiteral("MM-dd")));
    QChart* chart = newChart(QStringLiteral("近%1天净销售额(已扣除退款%2)").arg(OverviewService::kDays).arg(span));
    // The previous sets belong to the old chart deleted at the end; from here on m_cash and
    // m_wechat point into the new chart.
    m_cash = new QBarSet(QStringLiteral("现金"));
    m_wechat = new QBarSet(QStringLiteral("微信"));
    m_cash->setColor(QColor(0xd9, 0x8c, 0x1f));
    m_wechat->setColor(QColor(0x2a, 0xae, 0x67));
    QStringList categories;
    double largest = 0;
    double lowest = 0;
    for (const DayTakings& d : m_days) {
        *m_cash << yuan(d.cash);
        *m_wechat << yuan(d.wechat);
        // The day of the month: thirty of them fit under the bars unrotated.
        categories << d.day.toString(QStringLiteral("dd"));
        // Stacked bars reach cash plus WeChat, so the total counts toward the top.
        largest = std::max({ largest, yuan(d.total()), yuan(d.cash), yuan(d.wechat) });
        // lowest starts at 0 and only drops for a negative cash or WeChat figure, which pulls the
        // axis below zero.
        lowest = std::min({ lowest, yuan(d.cash), yuan(d.wechat) });
    }
    auto* series = new QStackedBarSeries;
    series->append(m_cash);
    series->append(m_wechat);
    chart->addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(categories);
    auto* y = new QValueAxis;
    // For example, lowest -35 gives a bottom of -axisTop(35), which is -40.
    y->setRange(lowest < 0 ? -axisTop(-lowest) : 0, axisTop(largest));
    y->applyNiceNumbers();
    y->setLabelFormat(QStringLiteral("%.0f"));
    y->setTitleText(QStringLiteral("元"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    // A QChartView releases its previous chart without deleting it when given a new one, so the
    // old chart is deleted here, after the swap.
    QChart* old = chart_days->chart();
    chart_days->setChart(chart);
    delete old;
}

void TFormOverview::drawTop(const std::vector<GoodsTakings>& top)
{
    lv_top->clearRows();
    for (const GoodsTakings& g : top)
        lv_top->addRow({ g.code, g.name, g.amount.toString() });

    // The title shows kTopGoods even when fewer goods came back.
    QChart* chart = newChart(
        QStringLiteral("商品销售额前%1名(%2 至 %3)")
            .arg(OverviewService::kTopGoods)
            .arg(dt_from->date().toString(QStringLiteral("MM-dd")), dt_to->date().toString(QStringLiteral("MM-dd"))));
    chart->legend()->hide();
    auto* set = new QBarSet(QStringLiteral("金额"));
    set->setColor(QColor(0x3d, 0x7e, 0xc9));
    QStringList shown;
    double largest = 0;
    // Largest at the top: a horizontal bar chart draws its first category at the bottom.
    for (auto it = top.rbegin(); it != top.rend(); ++it) {
        *set << yuan(it->amount);
        QString name = it->name;
        // Longer names are cut to 11 characters plus an ellipsis, 12 in all.
        if (name.size() > 12)
            name = name.left(11) + QStringLiteral("…");
        // A QBarCategoryAxis keeps only distinct categories, so a repeated shown name gets the
        // last four characters of its code appended.
        shown << (shown.contains(name) ? name + QLatin1Char(' ') + it->code.right(4) : name);
        largest = std::max(largest, yuan(it->amount));
    }
    auto* series = new QHorizontalBarSeries;
    series->append(set);
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsInsideEnd);
    series->setLabelsFormat(QStringLiteral("@value"));
    chart->addSeries(series);
    // The axis reads its labels as markup: a name is shown as it is written.
    QStringList labels;
    // Escaping runs after the duplicate check, so names are compared as written.
    for (const QString& name : shown)
        labels << name.toHtmlEscaped();
    auto* y = new QBarCategoryAxis;
    y->append(labels);
    auto* x = new QValueAxis;
    x->setRange(0, axisTop(largest));
    x->applyNiceNumbers();
    x->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(y, Qt::AlignLeft);
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(y);
    series->attachAxis(x);
    QChart* old = chart_top->chart();
    chart_top->setChart(chart);
    delete old;
}

void TFormOverview::showShifts(const std::vector<Shift>& shifts)
{
    lv_shifts->clearRows();
    // An empty or unparsable threshold falls back to kDefaultThreshold, the same text the field
    // starts with.
    const Amount threshold = Amount::tryParse(edt_jingjie->text().trimmed()).value_or(Amount::parse(kDefaultThreshold));
    for (const Shift& s : shifts) {
        // The variance's size is compared regardless of sign.
        const Amount off = s.variance < Amount() ? -s.variance : s.variance;
        // The comparison is strict: a variance exactly at the threshold is not marked.
        const bool beyond = off > threshold;
        lv_shifts->addRow({ QString::number(s.number), s.closed, s.expected().toString(), s.counted.toString(),
            s.variance.toString(), beyond ? kBeyond : QString(), s.account });
        // Every cell of the row just added is coloured; cells without an item are skipped.
        if (beyond)
            for (int c = 0; c < lv_shifts->columnCount(); ++c)
                if (QTableWidgetItem* item = lv_shifts->item(lv_shifts->rowCount() - 1, c))
                    item->setForeground(Qt::red);
    }
}

void openOverview(QWidget* owner)
{
    // In local mode anyone may open the overview; in account mode only the owner may.
    if (!session().isLocal() && !session().isOwner()) {
        MessageBox::show(shiftMessage(ShiftOperation::Overview, ShiftOutcome::NotAllowed));
        return;
    }
    std::unique_ptr<OverviewService> service = OverviewService::forSession();
    if (!service) {
        MessageBox::show(shiftMessage(ShiftOperation::Overview, ShiftOutcome::Unavailable));
        return;
    }
    // The constructor already reads everything; on failure it has shown its message, and the form
    // is destroyed without appearing.
    TFormOverview form(std::move(service), owner);
    if (!form.shownOnce())
        return;
    centreOnScreen(&form);
    form.exec();
}
