// Best and worst sellers, sales and purchase totals of a period.
#include "Endpoints.h"

namespace shopendpoints {

namespace {
    // Joins the whole yuan and the ten-thousandths of a statistics sum into the one money text
    // used in replies.
    std::string moneyText(const statistics::MoneySum& sum)
    {
        return money::sumText(sum.yuan, sum.tenThousandths);
    }

    void ranking(Context& c, bool best)
    {
        // Both rankings and all three totals first require an Admin account and name tdsourcetag
        // as optional, before anything is read.
        c.account(Admin);
        c.optional("tdsourcetag");
        // The cast to 64 bits comes before the products, so with the default 30 days the window
        // starts 30 × 86,400,000 = 2,592,000,000 ms before now without int overflow.
        const std::int64_t since = c.now - std::int64_t(c.options().salesRankingDays) * 24 * 3600 * 1000;
        json rows = json::array();
        // Both rankings are asked for 10 rows over the same window.
        const auto ranked
            = best ? statistics::bestSellers(c.db(), since, 10) : statistics::worstSellers(c.db(), since, 10);
        for (const auto& r : ranked)
            rows.push_back({ { "bar_code", r.barCode }, { "name", r.name }, { "num", r.sold } });
        // An empty ranking goes to refuse with code "401" instead of an ok reply with an empty
        // list.
        if (rows.empty())
            refuse("401", "暂无数据");
        // The rows go under "top" or "low", so both rankings share one reply shape apart from that
        // key.
        c.ok();
        c.reply[best ? "top" : "low"] = rows;
    }

    void totals(Context& c, shopdates::Period period, const char* key)
    {
        c.account(Admin);
        c.optional("tdsourcetag");
        // Sales and purchases cover the same span, from the period's start up to c.now.
        const std::int64_t since = shopdates::periodStartMs(c.now, period);
        auto& db = c.db();
        const std::string sales = moneyText(statistics::sales(db, since, c.now));
        const std::string purchases = moneyText(statistics::purchases(db, since, c.now));
        c.ok();
        // key names the sales field per period (dsale, msale or qsale); purchases are always under
        // "inprice".
        c.reply[key] = sales;
        c.reply["inprice"] = purchases;
    }

    void bestSellers(Context& c)
    {
        ranking(c, true);
    }

    void worstSellers(Context& c)
    {
        ranking(c, false);
    }

    void dayTotals(Context& c)
    {
        totals(c, shopdates::Period::Day, "dsale");
    }

    void monthTotals(Context& c)
    {
        totals(c, shopdates::Period::Month, "msale");
    }

    void quarterTotals(Context& c)
    {
        totals(c, shopdates::Period::Quarter, "qsale");
    }
}

// The table is keyed by these exact names; "pcqsale" is written in lower case, unlike the others.
void registerStatisticsEndpoints(EndpointTable& e)
{
    e["pcTopsale"] = bestSellers;
    e["pcLowsale"] = worstSellers;
    e["pcDsale"] = dayTotals;
    e["pcMsale"] = monthTotals;
    e["pcqsale"] = quarterTotals;
}

} // namespace shopendpoints
