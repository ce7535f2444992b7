#include "OverviewStore.h"

#include <algorithm>
#include <map>
#include <unordered_map>

const SubjectSchema& overviewSchema()
{
    // The sales and refunds of a period are summed from their indexes alone; the lines of
    // the period's sales are one run of the lines' index, read with their goods and amount.
    // The narrower indexes these replace led with the same columns. The lines kept before
    // lines had their amounts are found apart.
    static const std::string indexes = R"SQL(
CREATE INDEX IF NOT EXISTS orders_at_paid ON orders(at_ms, payment, total, id);
DROP INDEX IF EXISTS orders_at;
CREATE INDEX IF NOT EXISTS refunds_at_paid ON refunds(at_ms, payment, amount, id);
DROP INDEX IF EXISTS refunds_at;
CREATE INDEX IF NOT EXISTS order_lines_goods ON order_lines(order_id, bar_code, amount);
DROP INDEX IF EXISTS order_lines_order;
CREATE INDEX IF NOT EXISTS order_lines_unpriced ON order_lines(order_id) WHERE amount IS NULL;
CREATE INDEX IF NOT EXISTS refund_lines_refund ON refund_lines(refund_id);
)SQL";
    static const SubjectSchema schema { {}, { { 9, indexes } }, { { 9, indexes } } };
    return schema;
}

namespace overview {

namespace {
    const std::string kWeChat = "微信";

    // "(0, CAST(?1 AS BIGINT), CAST(?2 AS BIGINT)), (1, ...)": each day's index, start and end.
    std::string dayRows(std::size_t days)
    {
        std::string out;
        for (std::size_t i = 0; i < days; ++i) {
            if (i)
                out += ", ";
            out += "(" + std::to_string(i) + ", CAST(?" + std::to_string(i + 1) + " AS BIGINT), CAST(?"
                + std::to_string(i + 2) + " AS BIGINT))";
        }
        return out;
    }
}

std::vector<DayTakings> daily(Db& db, const std::vector<std::int64_t>& dayStartsMs)
{
    if (dayStartsMs.size() < 2)
        return {};
    const std::size_t days = dayStartsMs.size() - 1;
    std::vector<DayTakings> sums(days);
    std::vector<bool> any(days, false);
    auto add = [&](std::size_t day, const std::string& payment, std::int64_t amount) {
        sums[day].day = day;
        (payment == kWeChat ? sums[day].wechat : sums[day].cash) += amount;
        any[day] = true;
    };
    if (db.engine() == DbEngine::Postgres) {
        // Each day's sums by payment, grouped where they are.
        const std::string d = "(VALUES " + dayRows(days) + ") d";
        auto q = db.prepare("SELECT d.column1, COALESCE(o.payment, ''), SUM(o.total) FROM " + d
            + " JOIN orders o ON o.at_ms >= d.column2 AND o.at_ms < d.column3 GROUP BY d.column1, o.payment "
              "UNION ALL SELECT d.column1, f.payment, -SUM(f.amount) FROM "
            + d + " JOIN refunds f ON f.at_ms >= d.column2 AND f.at_ms < d.column3 GROUP BY d.column1, f.payment");
        for (std::size_t i = 0; i < dayStartsMs.size(); ++i)
            q.bind(static_cast<int>(i + 1), dayStartsMs[i]);
        while (q.step())
            add(static_cast<std::size_t>(q.integer(0)), q.text(1), q.integer(2));
    } else {
        // SQLite would sort the rows to group them: they are summed here as the index on
        // time gives them, each into its day.
        auto q = db.prepare("SELECT at_ms, COALESCE(payment, ''), total FROM orders WHERE at_ms >= ?1 AND at_ms < ?2 "
                            "UNION ALL SELECT at_ms, payment, -amount FROM refunds WHERE at_ms >= ?1 AND at_ms < ?2");
        q.bind(1, dayStartsMs.front()).bind(2, dayStartsMs.back());
        std::size_t day = 0;
        while (q.step()) {
            const std::int64_t at = q.integer(0);
            if (at < dayStartsMs[day] || at >= dayStartsMs[day + 1])
                day = static_cast<std::size_t>(
                    std::upper_bound(dayStartsMs.begin(), dayStartsMs.end(), at) - dayStartsMs.begin() - 1);
            add(day, q.text(1), q.integer(2));
        }
    }
    std::vector<DayTakings> out;
    for (std::size_t i = 0; i < days; ++i)
        if (any[i])
            out.push_back(sums[i]);
    return out;
}

Top top(Db& db, std::int64_t fromMs, std::int64_t toMs, int count)
{
    struct Summed {
        std::int64_t amount = 0;
        std::int64_t lastOrder = 0; // the latest sale of the period with a line of it
        std::string refundedName; // for goods only refunded in the period
    };
    std::unordered_map<std::string, Summed> sums;
    std::int64_t unattributed = 0; // sales of several lines without their amounts, and their refunds
    bool anyUnattributed = false;

    // The period's sales are a run of order ids; a sale whose id falls in the run though its
    // time does not (a clock set back, instances whose clocks differ) is left out.
    auto span = db.prepare("SELECT MIN(id), MAX(id), COUNT(*) FROM orders WHERE at_ms >= ? AND at_ms < ?");
    span.bind(1, fromMs).bind(2, toMs);
    span.step();
    if (span.integer(2) > 0) {
        const std::int64_t low = span.integer(0), high = span.integer(1);
        auto run = db.prepare("SELECT COUNT(*) FROM orders WHERE id >= ? AND id <= ?");
        run.bind(1, low).bind(2, high);
        run.step();
        const bool exact = run.integer(0) == span.integer(2);
        const std::string outside = exact ? ""
                                          : " AND order_id NOT IN (SELECT id FROM orders WHERE id >= ?1 AND id <= ?2 "
                                            "AND (at_ms < ?3 OR at_ms >= ?4))";
        // PostgreSQL groups the lines by goods in a hash; SQLite would sort them for that,
        // so there they are summed here as they come in the order of the index.
        const bool grouped = db.engine() == DbEngine::Postgres;
        auto sold = db.prepare(grouped ? "SELECT bar_code, SUM(amount), MAX(order_id) FROM order_lines "
                                         "WHERE order_id >= ?1 AND order_id <= ?2"
                    + outside + " GROUP BY bar_code"
                                       : "SELECT bar_code, amount, order_id FROM order_lines "
                                         "WHERE order_id >= ?1 AND order_id <= ?2"
                    + outside);
        sold.bind(1, low).bind(2, high);
        if (!exact)
            sold.bind(3, fromMs).bind(4, toMs);
        bool unpriced = false;
        while (sold.step()) {
            Summed& g = sums[sold.text(0)];
            g.amount += sold.integer(1);
            g.lastOrder = std::max(g.lastOrder, sold.integer(2));
            unpriced = unpriced || (!grouped && sold.isNull(1));
        }
        // Whether the run holds lines kept without what they charged: on PostgreSQL from the
        // index of those alone, which has the lines of older sales only.
        if (grouped) {
            auto any = db.prepare(
                "SELECT 1 FROM order_lines WHERE amount IS NULL AND order_id >= ? AND order_id <= ? LIMIT 1");
            any.bind(1, low).bind(2, high);
            unpriced = any.step();
        }
        // Sales recorded before their lines kept what they charged: one line is charged the
        // sale's total; the lines of a sale of several cannot be told apart.
        if (unpriced) {
            auto old = db.prepare("SELECT o.total, MIN(l.bar_code), COUNT(*) FROM orders o "
                                  "JOIN order_lines l ON l.order_id = o.id WHERE o.at_ms >= ? AND o.at_ms < ? "
                                  "AND l.amount IS NULL GROUP BY o.id, o.total");
            old.bind(1, fromMs).bind(2, toMs);
            while (old.step()) {
                if (old.integer(2) == 1) {
                    sums[old.text(1)].amount += old.integer(0);
                } else {
                    unattributed += old.integer(0);
                    anyUnattributed = true;
                }
            }
        }
    }

    // The period's refunds, each line at what it gave back; a line of a sale of several
    // lines without their amounts goes back from the rest, where the sale counted.
    auto back = db.prepare("SELECT r.bar_code, MAX(r.name), SUM(r.amount), "
                           "CASE WHEN l.amount IS NULL AND (SELECT COUNT(*) FROM order_lines c "
                           "WHERE c.order_id = r.order_id) > 1 THEN 1 ELSE 0 END AS apart "
                           "FROM refunds f JOIN refund_lines r ON r.refund_id = f.id "
                           "JOIN order_lines l ON l.order_id = r.order_id AND l.line = r.line "
                           "WHERE f.at_ms >= ? AND f.at_ms < ? GROUP BY r.bar_code, apart");
    back.bind(1, fromMs).bind(2, toMs);
    while (back.step()) {
        if (back.integer(3) == 1) {
            unattributed -= back.integer(2);
            anyUnattributed = true;
            continue;
        }
        Summed& g = sums[back.text(0)];
        g.amount -= back.integer(2);
        if (g.refundedName.empty())
            g.refundedName = back.text(1);
    }

    std::vector<std::pair<std::string, const Summed*>> all;
    all.reserve(sums.size());
    for (const auto& [code, g] : sums)
        all.emplace_back(code, &g);
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return a.second->amount != b.second->amount ? a.second->amount > b.second->amount : a.first < b.first;
    });
    const std::size_t shown = std::min(all.size(), static_cast<std::size_t>(std::max(0, count)));

    Top out;
    // The names of the goods shown, as the latest sale of the period sold them.
    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < shown; ++i)
        if (const std::int64_t id = all[i].second->lastOrder;
            id > 0 && std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    std::map<std::pair<std::int64_t, std::string>, std::string> names;
    if (!ids.empty()) {
        std::string list;
        for (std::size_t i = 0; i < ids.size(); ++i)
            list += (i ? ", ?" : "?");
        auto q = db.prepare("SELECT order_id, bar_code, name FROM order_lines WHERE order_id IN (" + list + ")");
        for (std::size_t i = 0; i < ids.size(); ++i)
            q.bind(static_cast<int>(i + 1), ids[i]);
        while (q.step())
            names.emplace(std::make_pair(q.integer(0), q.text(1)), q.text(2));
    }
    for (std::size_t i = 0; i < shown; ++i) {
        const auto& [code, g] = all[i];
        const auto name = names.find({ g->lastOrder, code });
        out.goods.push_back({ code, name != names.end() ? name->second : g->refundedName, g->amount });
    }
    if (all.size() > shown || anyUnattributed) {
        std::int64_t rest = unattributed;
        for (std::size_t i = shown; i < all.size(); ++i)
            rest += all[i].second->amount;
        out.others = rest;
    }
    return out;
}

}
