/*
 * Computes the local statistics by rewriting one of two shared queries: the stock-in query for
 * purchases, and the sold-lines query for sales, refunds and rankings. Each step closes the query,
 * sets its SQL, binds and opens it before reading, so the public calls can run in any order on the
 * same Query. Sales subtract the refund_line amounts of the same period. Rankings subtract
 * refunded quantities per chuku row, found through sale_line.
 */
#include "stats/LocalStatistics.h"

#include "core/Database.h"

#include <algorithm>
#include <set>

namespace {
// Turns a missing query into a DatabaseError, so each public method throws instead of
// dereferencing null.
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
    // The placeholders are bound in order, giving a half-open range: riqi at or after range.from
    // and before range.to.
    q.bind(range.from).bind(range.to);
    q.open();
    // A period without rows makes the SQL sum NULL, which is how the result comes back empty for
    // that period.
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
    Query& q = checked(m_chuku);
    const std::optional<Amount> sold = periodSum(q,
        QStringLiteral("select sum(shoujia * shuliang) as jieguo from chuku where riqi >= ? and riqi < ?"), interval,
        now);
    // What was paid back in the period counts out again.
    const std::optional<Amount> back = periodSum(
        q, QStringLiteral("select sum(amount) as jieguo from refund_line where riqi >= ? and riqi < ?"), interval, now);
    // Without refunds in the period the sold sum passes through unchanged, even when it is empty.
    // Refunds without sales give a negative amount, e.g. 0 - 12.50 = -12.50.
    if (!back)
        return sold;
    return sold.value_or(Amount()) - *back;
}

std::map<qint64, int> LocalStatistics::refundedLines()
{
    Query& q = checked(m_chuku);
    q.close();
    // Refunds are tied back to chuku rows through sale_line by sale number and line. Lines without
    // a chuku_id are dropped, and a line refunded several times sums its returned quantities.
    q.setSql(QStringLiteral("select l.chuku_id as id, sum(r.shuliang) as back from refund_line r"
                            " join sale_line l on l.number = r.sale_number and l.line = r.line"
                            " where l.chuku_id is not null group by l.chuku_id"));
    q.open();
    std::map<qint64, int> out;
    for (q.first(); !q.eof(); q.next())
        out[q.fieldByName(QStringLiteral("id")).asInt64()] = q.fieldByName(QStringLiteral("back")).asInteger();
    return out;
}

QList<SalesRankRow> LocalStatistics::ranking(bool best, int limit)
{
    // A returned quantity counts out of its sold line. Without refunds the rows are the
    // table's own order; with R lines refunded, the best `limit` lie within the first
    // limit + R by sold quantity (a refund only lowers a line), and the worst within the
    // first limit + R from below together with the refunded lines themselves.
    const std::map<qint64, int> refunded = refundedLines();
    Query& q = checked(m_chuku);
    struct Row {
        qint64 id;
        SalesRankRow shown;
        qint64 net;
    };
    std::vector<Row> rows;
    std::set<qint64> seen;
    // Reads the current result into rows and skips ids already taken, so the overlapping
    // worst-seller queries add no duplicates.
    auto take = [&q, &rows, &seen, &refunded] {
        for (q.first(); !q.eof(); q.next()) {
            const qint64 id = q.fieldByName(QStringLiteral("id")).asInt64();
            if (!seen.insert(id).second)
                continue;
            const auto back = refunded.find(id);
            const Field quantity = q.fieldByName(QStringLiteral("shuliang"));
            qint64 net = quantity.asInt64();
            QString shown = quantity.asString();
            // A refunded line shows its net quantity, e.g. shuliang 5 with 2 returned shows 3;
            // other lines keep the stored text.
            if (back != refunded.end()) {
                net -= back->second;
                shown = QString::number(net);
            }
            rows.push_back({ id,
                { q.fieldByName(QStringLiteral("bianma")).asString(),
                    q.fieldByName(QStringLiteral("mingcheng")).asString(), shown },
                net });
        }
    };
    q.close();
    q.setSql(best ? QStringLiteral("select rowid as id, bianma, mingcheng, shuliang from chuku"
                                   " order by shuliang desc, rowid limit ?")
                  : QStringLiteral("select rowid as id, bianma, mingcheng, shuliang from chuku"
                                   " order by shuliang asc, rowid limit ?"));
    // Widens the window by the number of refunded lines: with limit 5 and 2 refunded lines, 7 rows
    // are read, enough for two lines to fall out of the top.
    q.bind(limit + static_cast<int>(refunded.size()));
    q.open();
    take();
    // For the worst list, a refund can pull a line up from anywhere below the window, so each
    // refunded line is also fetched by its rowid.
    if (!best) {
        for (const auto& [id, back] : refunded) {
            q.setSql(QStringLiteral("select rowid as id, bianma, mingcheng, shuliang from chuku where rowid = ?"));
            q.bind(id);
            q.open();
            take();
        }
    }
    // Ties on net quantity fall back to rowid, the recorded order, as in the SQL ordering.
    std::stable_sort(rows.begin(), rows.end(), [best](const Row& a, const Row& b) {
        if (a.net != b.net)
            return best ? a.net > b.net : a.net < b.net;
        return a.id < b.id;
    });
    QList<SalesRankRow> out;
    // With fewer rows than limit, all of them are returned; a limit of 0 or less returns an empty
    // list.
    for (int i = 0; i < limit && i < static_cast<int>(rows.size()); ++i)
        out.append(rows[i].shown);
    return out;
}

QList<SalesRankRow> LocalStatistics::bestSellers(int limit)
{
    return ranking(true, limit);
}

QList<SalesRankRow> LocalStatistics::worstSellers(int limit)
{
    return ranking(false, limit);
}
