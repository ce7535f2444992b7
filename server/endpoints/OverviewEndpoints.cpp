// The owner's overview: net takings per day by payment, and the goods that brought in most.
#include "Endpoints.h"

#include "OverviewStore.h"

namespace shopendpoints {

namespace {
    constexpr int kMaxDays = 366;
    constexpr std::int64_t kMaxGoods = 50;
    constexpr std::int64_t kDefaultGoods = 10;
    constexpr const char* kBadDates = "日期无效";

    // The local midnights of the days from..to (both given, at most kMaxDays of them) and
    // the one after the last; refused when a date is missing, no date, or out of order.
    std::vector<std::int64_t> period(Context& c)
    {
        const std::string fromText = c.optional("from").value_or("");
        const std::string toText = c.optional("to").value_or("");
        const std::string detail = "period " + fromText + " .. " + toText;
        const std::int64_t from = shopdates::parseDay(fromText).value_or(-1);
        const std::int64_t to = shopdates::parseDay(toText).value_or(-1);
        if (from < 0 || to < from)
            refuse("400", kBadDates, detail);
        std::vector<std::int64_t> starts { from };
        while (starts.back() <= to) {
            if (starts.size() > kMaxDays)
                refuse("400", kBadDates, detail + " is over a year");
            starts.push_back(shopdates::nextDayMs(starts.back()));
        }
        return starts;
    }

    void daily(Context& c)
    {
        c.account(Admin);
        const auto starts = period(c);
        json rows = json::array();
        for (const auto& d : overview::daily(c.db(), starts))
            rows.push_back({ { "day", shopdates::localText(starts[d.day], "%Y-%m-%d") },
                { "cash", money::format(d.cash) }, { "wechat", money::format(d.wechat) } });
        c.ok();
        c.reply["data"] = { { "rows", rows } };
    }

    void topGoods(Context& c)
    {
        c.account(Admin);
        const auto starts = period(c);
        const auto count = parseWholeNumber(c.optional("count").value_or(std::to_string(kDefaultGoods)));
        if (!count || *count < 1 || *count > kMaxGoods)
            refuse("400", "参数错误: count");
        const auto top = overview::top(c.db(), starts.front(), starts.back(), static_cast<int>(*count));
        json rows = json::array();
        for (const auto& g : top.goods)
            rows.push_back({ { "bar_code", g.barCode }, { "name", g.name }, { "amount", money::format(g.amount) } });
        c.ok();
        c.reply["data"] = { { "rows", rows }, { "others", top.others ? money::format(*top.others) : "" } };
    }
}

void registerOverviewEndpoints(EndpointTable& e)
{
    e["pcOverviewDaily"] = daily;
    e["pcOverviewTop"] = topGoods;
}

} // namespace shopendpoints
