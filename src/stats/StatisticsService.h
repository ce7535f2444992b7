#pragma once

#include "core/SessionMode.h"
#include "stats/SalesRankRow.h"

#include <QList>
#include <QString>

#include <memory>

// The steps of a statistics fetch that report an outcome.
enum class StatsOperation {
    Purchases, // local: the stock-in table's sums
    Sales, // local: the sales table's sums and rankings
    BestSellers, // account: "pcTopsale"
    WorstSellers, // account: "pcLowsale"
    Today, // account: "pcDsale"
    Month, // account: "pcMsale"
    Quarter, // account: "pcqsale"
};

enum class StatsOutcome {
    Done,
    NoAnswer, // the request failed: the step is skipped without a message
    Refused, // status not "200"
    Empty, // a table or ranking without rows
};

enum class StatsFigure { DayIn, DayOut, MonthIn, MonthOut, QuarterIn, QuarterOut };
enum class StatsRanking { Best, Worst };

// What a fetch shows, step by step as it goes, so that what came before a failing
// step stays shown.
class StatisticsSink {
public:
    virtual ~StatisticsSink() = default;
    virtual void figure(StatsFigure which, const QString& text) = 0;
    virtual void ranking(StatsRanking which, const QList<SalesRankRow>& rows) = 0;
    virtual void outcome(StatsOperation op, StatsOutcome outcome) = 0;
};

// The purchase and sales figures and the rankings of the statistics window: from the
// local tables ruku and chuku, or from the five requests of the shop server.
class StatisticsService {
public:
    virtual ~StatisticsService() = default;

    virtual SessionMode mode() const = 0;
    virtual void fetch(StatisticsSink& sink) = 0;

    // The implementation for the current session's mode.
    static std::unique_ptr<StatisticsService> forSession();
};
