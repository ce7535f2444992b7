/*
 * Provides the two statistics fetches behind the window and picks one by session mode. Both push
 * results into the sink step by step. The local fetch reads DM's ruku and chuku queries through
 * LocalStatistics. The account fetch makes the five server requests through RemoteStatistics.
 * Outcomes go to sink.outcome, which the window turns into messages.
 */
#include "stats/StatisticsService.h"

#include "core/Clock.h"
#include "core/Session.h"
#include "core/UDm.h"
#include "stats/LocalStatistics.h"
#include "stats/RemoteStatistics.h"

namespace {

QString amountText(const std::optional<Amount>& sum)
{
    // An empty optional, meaning a period without rows, shows as empty text rather than as zero.
    return sum ? sum->toString() : QString();
}

class LocalStatisticsService : public StatisticsService {
public:
    SessionMode mode() const override { return SessionMode::Local; }

    void fetch(StatisticsSink& sink) override
    {
        // Without DM, both queries are null, so the first hasPurchases call throws DatabaseError.
        LocalStatistics stats(DM ? DM->qry_ruku.get() : nullptr, DM ? DM->qry_chuku.get() : nullptr);
        // Taking one timestamp for all periods keeps day, month and quarter consistent if midnight
        // passes during the fetch.
        const QDateTime now = Clock::now();
        if (stats.hasPurchases()) {
            sink.figure(StatsFigure::DayIn, amountText(stats.purchases(QStringLiteral("d"), now)));
            sink.figure(StatsFigure::MonthIn, amountText(stats.purchases(QStringLiteral("m"), now)));
            sink.figure(StatsFigure::QuarterIn, amountText(stats.purchases(QStringLiteral("q"), now)));
        } else {
            sink.outcome(StatsOperation::Purchases, StatsOutcome::Empty);
        }
        // Without sales, the rankings stay unfilled too, while any purchase figures already sent
        // remain shown.
        if (!stats.hasSales()) {
            sink.outcome(StatsOperation::Sales, StatsOutcome::Empty);
            return;
        }
        sink.figure(StatsFigure::DayOut, amountText(stats.sales(QStringLiteral("d"), now)));
        sink.figure(StatsFigure::MonthOut, amountText(stats.sales(QStringLiteral("m"), now)));
        sink.figure(StatsFigure::QuarterOut, amountText(stats.sales(QStringLiteral("q"), now)));
        sink.ranking(StatsRanking::Best, stats.bestSellers());
        sink.ranking(StatsRanking::Worst, stats.worstSellers());
    }
};

class RemoteStatisticsService : public StatisticsService {
public:
    explicit RemoteStatisticsService(QString user)
        : m_server(std::move(user))
    {
    }

    SessionMode mode() const override { return SessionMode::Account; }

    void fetch(StatisticsSink& sink) override
    {
        // An empty best-seller ranking stops the fetch before the worst sellers and all the
        // figures.
        if (!ranking(sink, StatsOperation::BestSellers, StatsRanking::Best, m_server.topSales()))
            return;
        if (!ranking(sink, StatsOperation::WorstSellers, StatsRanking::Worst, m_server.lowSales()))
            return;
        // The three periods are independent: a refused or unanswered period does not stop the next
        // one.
        figures(sink, StatsOperation::Today, m_server.today(), StatsFigure::DayOut, StatsFigure::DayIn);
        figures(sink, StatsOperation::Month, m_server.month(), StatsFigure::MonthOut, StatsFigure::MonthIn);
        figures(sink, StatsOperation::Quarter, m_server.quarter(), StatsFigure::QuarterOut, StatsFigure::QuarterIn);
    }

private:
    // No reply skips the ranking, a refusal is reported and the fetch goes on, a
    // ranking without entries ends the whole fetch (false).
    static bool ranking(StatisticsSink& sink, StatsOperation op, StatsRanking which, const RemoteStatistics::Ranking& r)
    {
        if (!r.replied)
            return true;
        if (!r.ok) {
            sink.outcome(op, StatsOutcome::Refused);
            return true;
        }
        if (r.rows.isEmpty()) {
            sink.outcome(op, StatsOutcome::Empty);
            return false;
        }
        sink.ranking(which, r.rows);
        return true;
    }

    static void figures(StatisticsSink& sink, StatsOperation op, const RemoteStatistics::Figures& f, StatsFigure sales,
        StatsFigure purchases)
    {
        // No reply skips the period silently; this service does not report NoAnswer.
        if (!f.replied)
            return;
        if (!f.ok) {
            sink.outcome(op, StatsOutcome::Refused);
            return;
        }
        sink.figure(sales, f.sales);
        sink.figure(purchases, f.purchases);
    }

    RemoteStatistics m_server;
};

} // namespace

std::unique_ptr<StatisticsService> StatisticsService::forSession()
{
    if (session().isLocal())
        return std::make_unique<LocalStatisticsService>();
    return std::make_unique<RemoteStatisticsService>(session().user);
}
