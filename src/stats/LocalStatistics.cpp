#include "stats/LocalStatistics.h"

#include "core/Database.h"

namespace {
Query& checked(Query* q)
{
    if (!q)
        throw DatabaseError(QStringLiteral("数据库未打开"));
    return *q;
}
} // namespace

LocalStatistics::LocalStatistics(Query* ruku, Query* chuku)
    : m_ruku(ruku)
    , m_chuku(chuku)
{
}

bool LocalStatistics::hasRows(Query& q, const QString& table)
{
    // Whether the table holds anything, without fetching every row of it.
    q.close();
    q.setSql(QStringLiteral("select 1 from %1 limit 1").arg(table));
    q.open();
    return q.recordCount() > 0;
}

bool LocalStatistics::hasPurchases()
{
    return hasRows(checked(m_ruku), QStringLiteral("ruku"));
}

bool LocalStatistics::hasSales()
{
    return hasRows(checked(m_chuku), QStringLiteral("chuku"));
}

std::optional<Amount> LocalStatistics::periodSum(
    Query& q, const QString& sql, const QString& interval, const QDateTime& now)
{
    const PeriodRange range = periodRange(interval, now);
    q.close();
    q.setSql(sql);
    q.bind(range.from).bind(range.to);
    q.open();
    return q.fieldByName(QStringLiteral("jieguo")).asOptionalAmount();
}

std::optional<Amount> LocalStatistics::purchases(const QString& interval, const QDateTime& now)
{
    return periodSum(checked(m_ruku),
        QStringLiteral("select sum(jinjia * shuliang) as jieguo from ruku where riqi >= ? and riqi < ?"), interval,
        now);
}

std::optional<Amount> LocalStatistics::sales(const QString& interval, const QDateTime& now)
{
    return periodSum(checked(m_chuku),
        QStringLiteral("select sum(shoujia * shuliang) as jieguo from chuku where riqi >= ? and riqi < ?"), interval,
        now);
}

QList<SalesRankRow> LocalStatistics::ranking(const QString& sql, int limit)
{
    Query& q = checked(m_chuku);
    q.close();
    q.setSql(sql);
    q.bind(limit);
    q.open();
    QList<SalesRankRow> rows;
    for (q.first(); !q.eof(); q.next())
        rows.append(
            { q.fieldByName(QStringLiteral("bianma")).asString(), q.fieldByName(QStringLiteral("mingcheng")).asString(),
                q.fieldByName(QStringLiteral("shuliang")).asString() });
    return rows;
}

QList<SalesRankRow> LocalStatistics::bestSellers(int limit)
{
    return ranking(
        QStringLiteral("select bianma, mingcheng, shuliang from chuku order by shuliang desc, rowid limit ?"), limit);
}

QList<SalesRankRow> LocalStatistics::worstSellers(int limit)
{
    return ranking(
        QStringLiteral("select bianma, mingcheng, shuliang from chuku order by shuliang asc, rowid limit ?"), limit);
}
