/*
 * Computes sales statistics with SQL queries over the orders, order lines, refunds, goods and
 * stock-in tables. Both rankings share kKept, which is a line's quantity less the refunded pieces
 * recorded for the same order and line, and both read their rows through ranked(). The money
 * totals read one aggregate row through sum().
 */
#include "StatisticsStore.h"

namespace statistics {

namespace {
    // What a sold line keeps: its quantity less the pieces returned of it.
    const std::string kKept = "l.quantity - COALESCE((SELECT SUM(r.quantity) FROM refund_lines r "
                              "WHERE r.order_id = l.order_id AND r.line = l.line), 0)";

    std::vector<Ranked> ranked(DbStatement& q)
    {
        std::vector<Ranked> out;
        while (q.step())
            out.push_back({ q.text(0), q.text(1), q.integer(2) });
        return out;
    }

    // An aggregate query without GROUP BY always yields one row, so one step is enough. Numbered
    // ?1 and ?2 reused in the SQL take these two binds.
    MoneySum sum(Db& db, const char* sql, std::int64_t fromMs, std::int64_t toMs)
    {
        auto q = db.prepare(sql);
        q.bind(1, fromMs).bind(2, toMs);
        q.step();
        return { q.integer(0), q.integer(1) };
    }
}

std::vector<Ranked> bestSellers(Db& db, std::int64_t sinceMs, int limit)
{
    // Ties in pieces are broken by bar code. Lines whose bar code has no goods row drop out of the
    // join.
    auto q = db.prepare("SELECT l.bar_code, g.name, SUM(" + kKept
        + ") AS n FROM order_lines l JOIN orders o ON o.id = l.order_id JOIN goods g ON g.bar_code = l.bar_code "
          "WHERE o.at_ms >= ? GROUP BY l.bar_code, g.name HAVING SUM("
        + kKept + ") > 0 ORDER BY n DESC, l.bar_code LIMIT ?");
    q.bind(1, sinceMs).bind(2, std::int64_t(limit));
    return ranked(q);
}

std::vector<Ranked> worstSellers(Db& db, std::int64_t sinceMs, int limit)
{
    // The LEFT JOIN from goods gives unsold goods n 0, so they head the list.
    auto q = db.prepare("SELECT g.bar_code, g.name, COALESCE(s.n, 0) AS n FROM goods g LEFT JOIN "
                        "(SELECT l.bar_code, SUM("
        + kKept
        + ") AS n FROM order_lines l JOIN orders o ON o.id = l.order_id "
          "WHERE o.at_ms >= ? GROUP BY l.bar_code) s ON s.bar_code = g.bar_code "
          "ORDER BY n ASC, g.bar_code LIMIT ?");
    q.bind(1, sinceMs).bind(2, std::int64_t(limit));
    return ranked(q);
}

// Example: one order of 10000 and a refund of 5000 give yuan 1 - 0 = 1 and ten-thousandths 0 -
// 5000 = -5000, so the ten-thousandths part can be negative.
MoneySum sales(Db& db, std::int64_t fromMs, std::int64_t toMs)
{
    // The money of the period's sales less the money given back in the period.
    return sum(db,
        "SELECT (SELECT COALESCE(SUM(total / 10000), 0) FROM orders WHERE at_ms >= ?1 AND at_ms <= ?2) "
        "- (SELECT COALESCE(SUM(amount / 10000), 0) FROM refunds WHERE at_ms >= ?1 AND at_ms <= ?2), "
        "(SELECT COALESCE(SUM(total % 10000), 0) FROM orders WHERE at_ms >= ?1 AND at_ms <= ?2) "
        "- (SELECT COALESCE(SUM(amount % 10000), 0) FROM refunds WHERE at_ms >= ?1 AND at_ms <= ?2)",
        fromMs, toMs);
}

// Each row's quantity times in_price is split before summing. For example, 3 × 12500 = 37500 gives
// yuan 3 and ten-thousandths 7500.
MoneySum purchases(Db& db, std::int64_t fromMs, std::int64_t toMs)
{
    return sum(db,
        "SELECT COALESCE(SUM(quantity * in_price / 10000), 0), COALESCE(SUM(quantity * in_price % 10000), 0) "
        "FROM stock_ins WHERE at_ms >= ? AND at_ms <= ?",
        fromMs, toMs);
}

}
