// Best and worst sellers, sales and purchase totals of a period.
#include "ShopEndpoints.h"

namespace shopendpoints {

// Each factory lambda builds handlers that share one body but capture their own variant, ranking
// direction or period and reply key, so one body serves several endpoint names.
void registerStatisticsEndpoints(EndpointTable& e)
{
    auto ranking = [](bool best) {
        return [best](Context& c) {
            c.account(Admin);
            c.optional("tdsourcetag");
            // The cast to int64 comes before the multiplication; 30 days gives 30 × 86 400 000 = 2
            // 592 000 000 ms back from now.
            const std::int64_t since = c.now - std::int64_t(c.options().salesRankingDays) * 24 * 3600 * 1000;
            json rows = json::array();
            const auto ranked
                = best ? statistics::bestSellers(c.db(), since, 10) : statistics::worstSellers(c.db(), since, 10);
            for (const auto& r : ranked)
                rows.push_back({ { "bar_code", r.barCode }, { "name", r.name }, { "num", r.sold } });
            // An empty ranking goes to refuse with code "401" instead of being sent as an empty
            // array.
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
            // The totals cover the span from the chosen period's start up to c.now.
            const std::int64_t since = periodStartMs(c.now, period);
            auto& db = c.db();
            const std::string sales = moneyText(statistics::sales(db, since, c.now));
            const std::string purchases = moneyText(statistics::purchases(db, since, c.now));
            c.ok();
            // Sales go under the key for the period; purchases always go under "inprice".
            c.reply[key] = sales;
            c.reply["inprice"] = purchases;
        };
    };
    e["pcDsale"] = totals(Period::Day, "dsale");
    e["pcMsale"] = totals(Period::Month, "msale");
    e["pcqsale"] = totals(Period::Quarter, "qsale");
}

} // namespace shopendpoints
