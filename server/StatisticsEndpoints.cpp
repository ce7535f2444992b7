// Best and worst sellers, sales and purchase totals of a period.
#include "ShopEndpoints.h"

#include "LoginPage.h"
#include "PinHash.h"

#include <limits>
#include <random>

namespace shopendpoints {

void registerStatisticsEndpoints(EndpointTable& e)
{
    auto ranking = [](bool best) {
        return [best](Context& c) {
            c.account(Admin);
            c.optional("tdsourcetag");
            const std::int64_t since = c.now - std::int64_t(c.options().salesRankingDays) * 24 * 3600 * 1000;
            json rows = json::array();
            if (best) {
                auto q = c.db().prepare(
                    "SELECT l.bar_code, g.name, SUM(l.quantity) AS n FROM order_lines l "
                    "JOIN orders o ON o.id = l.order_id JOIN goods g ON g.bar_code = l.bar_code "
                    "WHERE o.at_ms >= ? GROUP BY l.bar_code, g.name ORDER BY n DESC, l.bar_code LIMIT 10");
                q.bind(1, since);
                while (q.step())
                    rows.push_back({ { "bar_code", q.text(0) }, { "name", q.text(1) }, { "num", q.integer(2) } });
            } else {
                auto q = c.db().prepare(
                    "SELECT g.bar_code, g.name, COALESCE(s.n, 0) AS n FROM goods g LEFT JOIN "
                    "(SELECT l.bar_code, SUM(l.quantity) AS n FROM order_lines l JOIN orders o ON o.id = l.order_id "
                    "WHERE o.at_ms >= ? GROUP BY l.bar_code) s ON s.bar_code = g.bar_code "
                    "ORDER BY n ASC, g.bar_code LIMIT 10");
                q.bind(1, since);
                while (q.step())
                    rows.push_back({ { "bar_code", q.text(0) }, { "name", q.text(1) }, { "num", q.integer(2) } });
            }
            if (rows.empty())
                refuse("401", "暂无数据");
            c.ok();
            c.reply[best ? "top" : "low"] = rows;
        };
    };
    e["pcTopsale"] = ranking(true);
    e["pcLowsale"] = ranking(false);
    auto totals = [](Period period, const char* key) {
        return [period, key](Context& c) {
            c.account(Admin);
            c.optional("tdsourcetag");
            const std::int64_t since = periodStartMs(c.now, period);
            auto& db = c.db();
            const std::string sales = sumMoney(db,
                "SELECT COALESCE(SUM(total / 10000), 0), COALESCE(SUM(total % 10000), 0) FROM orders "
                "WHERE at_ms >= ? AND at_ms <= ?",
                since, c.now);
            const std::string purchases = sumMoney(db,
                "SELECT COALESCE(SUM(quantity * in_price / 10000), 0), COALESCE(SUM(quantity * in_price % 10000), 0) "
                "FROM stock_ins WHERE at_ms >= ? AND at_ms <= ?",
                since, c.now);
            c.ok();
            c.reply[key] = sales;
            c.reply["inprice"] = purchases;
        };
    };
    e["pcDsale"] = totals(Period::Day, "dsale");
    e["pcMsale"] = totals(Period::Month, "msale");
    e["pcqsale"] = totals(Period::Quarter, "qsale");
}

} // namespace shopendpoints
