#pragma once

#include "core/Amount.h"
#include "stats/SalesRankRow.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <map>
#include <optional>

class Query;

// Purchase and sales figures over the local tables ruku (stock-in) and chuku (sold
// lines). Periods are the calendar day, month and quarter of `now`, selected with
// range conditions on riqi that its index answers.
class LocalStatistics {
public:
    LocalStatistics(Query* ruku, Query* chuku);

    bool hasPurchases();
    bool hasSales();
    // Sum of jinjia * shuliang over ruku rows of the period ("d", "m" or "q");
    // nothing when no row falls in it.
    std::optional<Amount> purchases(const QString& interval, const QDateTime& now);
    // Sum of shoujia * shuliang over chuku rows of the period, less what refunds of the
    // period paid back.
    std::optional<Amount> sales(const QString& interval, const QDateTime& now);
    // Sold lines with the largest / smallest quantities less what was returned of them,
    // at most `limit`; lines of equal quantity in the order they were recorded.
    QList<SalesRankRow> bestSellers(int limit = 5);
    QList<SalesRankRow> worstSellers(int limit = 5);

private:
    static bool hasRows(Query& q, const QString& table);
    static std::optional<Amount> periodSum(Query& q, const QString& sql, const QString& interval, const QDateTime& now);
    QList<SalesRankRow> ranking(bool best, int limit);
    // Sold lines (chuku rowid) with returned quantities, and how many were returned.
    std::map<qint64, int> refundedLines();

    Query* m_ruku;
    Query* m_chuku;
};
