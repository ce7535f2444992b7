/*
 * Tests the overview window TFormOverview over LocalOverview. The fixture posts cash sales and
 * refunds the way the till does, pinning the clock to each one's day. It keeps its own per-day
 * cash and WeChat totals and per-code net takings, which the tests compare with the window's day
 * list, bar sets, goods ranking and shift list. Further tests cover a picked period and threshold,
 * a service failing halfway, goods names with markup on the chart, and opening the window from
 * TFormData.
 */
#include "StatsFixture.h"

#include "core/Session.h"
#include "gui/ReportList.h"
#include "sales/LocalSalePosting.h"
#include "sales/SaleJournal.h"
#include "shift/LocalShifts.h"
#include "shift/ShiftService.h"
#include "stats/LocalOverview.h"
#include "stats/UnitData.h"
#include "stats/UnitOverview.h"

#include <QBarSet>
#include <QChartView>
#include <QDateEdit>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <map>

namespace {
struct SoldGoods {
    QString code;
    QString name;
    Amount price;
};

// Parses decimal text into an Amount for the expected figures.
Amount money(const char* text)
{
    return Amount::parse(QString::fromUtf8(text));
}
} // namespace

// Sales posted the way the till posts them, on days around the pinned clock, and the
// figures the overview should show worked out here from the same sales.
class Overview : public StatsFixture {
protected:
    void SetUp() override
    {
        StatsFixture::SetUp();
        localSession();
        // Thirteen goods with codes ending 00 to 12 and raw prices 10000 × (i + 1) + 2500. For
        // example, goods 0 is 12500 raw, which the bar sets show as 1.25, since the checks below
        // divide raw by 10000.
        for (int i = 0; i < 13; ++i)
            m_goods.push_back({ QStringLiteral("69000000000%1").arg(i, 2, 10, QLatin1Char('0')),
                QStringLiteral("商品%1").arg(i), Amount::fromRaw(10000 * (i + 1) + 2500) });
        for (const SoldGoods& g : m_goods)
            seed().goods(g.code, g.name, g.price.toString(), 1000);
    }
    void TearDown() override
    {
        // Puts the clock back on the fixture's day, because a failed ASSERT inside giveBack
        // returns while the clock is still pinned to another day.
        Clock::pin(now());
        StatsFixture::TearDown();
    }

    // Posts one cash sale at `daysAgo` of goods index -> quantity; returns its number.
    QString sell(int daysAgo, const std::map<int, int>& lines)
    {
        // The sale is posted on that day, so its rows carry that date.
        Clock::pin(now().addDays(-daysAgo));
        Amount total;
        for (const auto& [i, qty] : lines) {
            const SoldGoods& g = m_goods[i];
            seed().cartLine(g.code, g.name, g.price.toString(), g.price.toString(), qty);
            total += g.price * qty;
            // Only sales younger than kPeriod count toward the ranking, and only those younger
            // than kDays toward the day chart. Index kDays - 1 is today, so a sale 3 days ago
            // lands at kDays - 4.
            if (daysAgo < kPeriod)
                m_byCode[g.code] += g.price * qty;
        }
        const PostingResult r = LocalSalePosting(*dm->con_main, *dm->qry_pay, *dm->qry_chuku, *dm->qry_huiyuan)
                                    .post({ {}, total, total });
        dm->con_main->exec(QStringLiteral("delete from pay"));
        if (daysAgo < OverviewService::kDays)
            m_cash[OverviewService::kDays - 1 - daysAgo] += total;
        Clock::pin(now());
        return r.saleNumber;
    }

    // Returns `qty` of line `line` (goods index `goods`) of a sale, on `daysAgo`.
    void giveBack(const QString& sale, int line, int goods, int qty, int daysAgo)
    {
        Clock::pin(now().addDays(-daysAgo));
        ASSERT_EQ(SaleJournal(*dm->con_main).refund(sale, { { line, qty } }).outcome, RefundResult::Outcome::Done);
        const Amount back = m_goods[goods].price * qty;
        // The refund counts on the day it is made, not on the day of the sale.
        m_cash[OverviewService::kDays - 1 - daysAgo] -= back;
        if (daysAgo < kPeriod)
            m_byCode[m_goods[goods].code] -= back;
        Clock::pin(now());
    }

    static constexpr int kPeriod = 30; // the window's default period: the last 30 days
    std::vector<SoldGoods> m_goods;
    std::map<QString, Amount> m_byCode; // net per code over the period
    // Expected cash for each chart day, oldest first and ending today.
    Amount m_cash[OverviewService::kDays] {};
    // Expected WeChat amounts, indexed the same way as m_cash.
    Amount m_wechat[OverviewService::kDays] {};
};

TEST_F(Overview, FiguresAreTheRecordedSalesNetOfRefunds)
{
    // Every goods sold on some day; a few days with more; one sale too old to count.
    for (int i = 0; i < 13; ++i)
        sell(i * 2, { { i, 1 + i % 3 } });
    // The big sale gives goods 0 40 units three days ago. When 15 come back one day ago, day kDays
    // - 2 goes down by 15 × price, and goods 0's ranking total is net of that refund.
    const QString big = sell(3, { { 0, 40 }, { 5, 2 } });
    sell(0, { { 12, 1 }, { 3, 3 } });
    sell(45, { { 1, 100 } });
    giveBack(big, 1, 0, 15, 1);
    // WeChat sales (account mode's) recorded in the same tables count apart from cash.
    LocalShifts shifts = LocalShifts::ofThisTill(*dm->con_main);
    const qint64 shift = shifts.ensureOpen();
    seed().shiftSale(shift, "W1", dateTimeText(now().addDays(-2)), "88.8", QStringLiteral("微信"));
    seed().shiftRefund(shift, "WR1", "W1", dateTimeText(now()), "8.8", QStringLiteral("微信"));
    // A WeChat sale two days ago and its partial refund today count apart from cash, at kDays - 3
    // and kDays - 1.
    m_wechat[OverviewService::kDays - 3] += money("88.8");
    m_wechat[OverviewService::kDays - 1] -= money("8.8");
    // Today's prices have nothing to say about what was sold.
    dm->con_main->exec(QStringLiteral("update ruku set shoujia = shoujia * 3, zhekou = zhekou * 3"));

    // Constructing the window runs its first query. The prices tripled just before must change
    // none of the figures, which come from the recorded sales.
    TFormOverview w(std::make_unique<LocalOverview>(*dm->con_main));
    w.show();
    ASSERT_EQ(w.cashSet()->count(), OverviewService::kDays);
    ASSERT_EQ(w.days().size(), std::size_t(OverviewService::kDays));
    EXPECT_EQ(w.days().back().day, now().date());
    for (int d = 0; d < OverviewService::kDays; ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(w.days()[d].cash, m_cash[d]);
        EXPECT_EQ(w.days()[d].wechat, m_wechat[d]);
        EXPECT_DOUBLE_EQ(w.cashSet()->at(d), m_cash[d].raw() / 10000.0);
        EXPECT_DOUBLE_EQ(w.wechatSet()->at(d), m_wechat[d].raw() / 10000.0);
    }

    std::vector<std::pair<Amount, QString>> ranked;
    for (const auto& [code, amount] : m_byCode)
        ranked.push_back({ amount, code });
    // Stable sort by net amount, highest first; ties keep the map's code order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // Ten goods rows plus one row that sums the takings of the remaining codes.
    ASSERT_EQ(w.lv_top->rowCount(), 11);
    Amount rest;
    for (std::size_t i = 10; i < ranked.size(); ++i)
        rest += ranked[i].first;
    for (int r = 0; r < 10; ++r) {
        EXPECT_EQ(w.lv_top->cell(r, 1), ranked[r].second) << r;
        EXPECT_EQ(w.lv_top->cell(r, 3), ranked[r].first.toString()) << r;
    }
    EXPECT_EQ(w.lv_top->cell(10, 2), QStringLiteral("其他"));
    EXPECT_EQ(w.lv_top->cell(10, 3), rest.toString());
}

TEST_F(Overview, ThePickedPeriodAndTheShiftsBeyondTheThreshold)
{
    LocalShifts shifts = LocalShifts::ofThisTill(*dm->con_main);
    struct Close {
        int daysAgo;
        const char* counted; // the float is 100 and nothing else happens
        bool beyond;
    };
    // Counted minus the float of 100 gives differences of 0.5, -15, 10.01 and -10. Under the
    // default threshold, -15 and 10.01 are flagged and the other two are not.
    const Close closes[] = { { 20, "100.5", false }, { 10, "85", true }, { 2, "110.01", true }, { 1, "90", false } };
    for (const Close& c : closes) {
        Clock::pin(now().addDays(-c.daysAgo));
        const Shift s = shifts.open(money("100"));
        shifts.close(s.number, { money(c.counted), money("100"), {} });
    }
    Clock::pin(now());
    sell(15, { { 4, 2 } });
    sell(5, { { 7, 1 } });

    TFormOverview w(std::make_unique<LocalOverview>(*dm->con_main));
    ASSERT_EQ(w.lv_shifts->rowCount(), 4);
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(w.lv_shifts->cell(r, 5), (money(closes[r].counted) - money("100")).toString());
        EXPECT_EQ(w.lv_shifts->cell(r, 6), closes[r].beyond ? TFormOverview::kBeyond : QString());
        EXPECT_EQ(w.lv_shifts->cell(r, 7), session().user); // who worked the shift
    }
    // A narrower period and a lower threshold.
    w.dt_from->setDate(now().date().addDays(-12));
    w.dt_to->setDate(now().date().addDays(-3));
    w.edt_jingjie->setText(QStringLiteral("0.4"));
    QTest::mouseClick(w.btn_chaxun, Qt::LeftButton);
    ASSERT_EQ(w.lv_shifts->rowCount(), 1);
    EXPECT_EQ(w.lv_shifts->cell(0, 5), QStringLiteral("-15"));
    ASSERT_EQ(w.lv_top->rowCount(), 1);
    EXPECT_EQ(w.lv_top->cell(0, 1), m_goods[7].code);
    // The days chart stays the last 30 days whatever the period.
    EXPECT_EQ(w.days().size(), std::size_t(OverviewService::kDays));
    // Index kDays - 16 is 15 days ago, which still holds goods 4's sale even though it lies
    // outside the picked period.
    EXPECT_EQ(w.days()[OverviewService::kDays - 16].cash, m_goods[4].price * 2);
}

// The shop server's answers can stop between two of the overview's requests.
class OverviewThatStops : public LocalOverview {
public:
    using LocalOverview::LocalOverview;
    // Each override throws when stopAt names its query, and otherwise answers as LocalOverview
    // does.
    std::vector<Shift> shifts(const QDate& from, const QDate& to) override
    {
        if (stopAt == Stop::Shifts)
            throw ShiftRequestFailed(ShiftOutcome::NoAnswer, QString());
        return LocalOverview::shifts(from, to);
    }
    std::vector<GoodsTakings> topGoods(const QDate& from, const QDate& to, int count) override
    {
        if (stopAt == Stop::Goods)
            throw ShiftRequestFailed(ShiftOutcome::NoAnswer, QString());
        return LocalOverview::topGoods(from, to, count);
    }
    // The test sets this between queries, through the pointer it kept before moving the service
    // into the window.
    enum class Stop { Never, Goods, Shifts } stopAt = Stop::Never;
};

TEST_F(Overview, AQueryThatFailsHalfwayLeavesTheWholeViewAsItWas)
{
    sell(3, { { 1, 1 } });
    auto service = std::make_unique<OverviewThatStops>(*dm->con_main);
    OverviewThatStops* answers = service.get();
    TFormOverview w(std::move(service));
    ASSERT_TRUE(w.shownOnce());
    const Amount before = w.days()[OverviewService::kDays - 4].cash;
    ASSERT_EQ(w.lv_top->rowCount(), 1);

    // A new sale on the same day lets an applied query be told apart from a view that was kept.
    sell(3, { { 2, 1 } });
    for (const auto stop : { OverviewThatStops::Stop::Goods, OverviewThatStops::Stop::Shifts }) {
        answers->stopAt = stop;
        // Whichever of the two requests fails, the query returns false and must leave the day
        // figure, the bar set and the goods list as they were.
        EXPECT_FALSE(w.btn_chaxunClick());
        EXPECT_EQ(w.days()[OverviewService::kDays - 4].cash, before);
        EXPECT_EQ(w.cashSet()->at(OverviewService::kDays - 4), static_cast<double>(before.raw()) / 10000.0);
        EXPECT_EQ(w.lv_top->rowCount(), 1);
    }
    answers->stopAt = OverviewThatStops::Stop::Never;
    EXPECT_TRUE(w.btn_chaxunClick());
    EXPECT_EQ(w.days()[OverviewService::kDays - 4].cash, before + m_goods[2].price);
    EXPECT_EQ(w.lv_top->rowCount(), 2);
}

// Goods names are shown as they are written: the chart's labels read markup, so a name
// such as "<b>" must not turn into formatting and vanish.
TEST_F(Overview, GoodsNamesWithMarkupAreShownAsWritten)
{
    const QStringList names { QStringLiteral("面包's & <b>"), QStringLiteral("<i>糖</i> 1<2"),
        QStringLiteral("盐 & 醋") };
    for (int i = 0; i < names.size(); ++i) {
        // Single quotes in a name are doubled to fit inside the SQL literal.
        dm->con_main->exec(
            QStringLiteral("update ruku set mingcheng = '%1' where bianma = '%2'")
                .arg(QString(names[i]).replace(QLatin1Char('\''), QStringLiteral("''")), m_goods[i].code));
        m_goods[i].name = names[i];
        sell(1, { { i, 1 } });
    }
    TFormOverview w(std::make_unique<LocalOverview>(*dm->con_main));
    w.resize(1000, 700);
    w.show();
    QStringList labels;
    // Collects the plain text of every text item on the chart's scene. It succeeds once each name
    // appears literally, tags and entities included.
    const auto shown = [&] {
        labels.clear();
        for (QGraphicsItem* item : w.chart_top->scene()->items())
            if (auto* text = dynamic_cast<QGraphicsTextItem*>(item))
                labels << text->toPlainText();
        return std::all_of(names.begin(), names.end(), [&](const QString& n) { return labels.contains(n); });
    };
    // Chart labels may be laid out after show(), so the check is retried for up to 5 seconds.
    EXPECT_TRUE(QTest::qWaitFor(shown, 5000)) << labels.join(QLatin1Char('|')).toStdString();
}

TEST_F(Overview, TheStatisticsWindowOpensIt)
{
    localSession();
    TFormData data;
    data.show();
    EXPECT_EQ(data.scGPButton_gailan->text(), QStringLiteral("经营概览"));
    bool seen = false;
    // Catches the modal TFormOverview by class name, checks its title, and rejects it so that
    // mouseClick returns.
    whenModalOf("TFormOverview", [&](QWidget* m) {
        seen = m->windowTitle() == QStringLiteral("经营概览");
        static_cast<QDialog*>(m)->reject();
    });
    QTest::mouseClick(data.scGPButton_gailan, Qt::LeftButton);
    EXPECT_TRUE(seen);
}
