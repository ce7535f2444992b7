#pragma once

// What the owner's overview reads: the takings of each day by payment and the goods that
// brought in most, both from the sales and refunds as they were recorded (what each sale
// and line charged, what each refund gave back), never from today's prices.
#include "Database.h"
#include "Schema.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The indexes the overview reads through: the sales and refunds of a period by time with
// their payment and amount, the lines of a run of sales with their goods and amount, and
// the lines of a refund.
const SubjectSchema& overviewSchema();

namespace overview {

// A day's sales less the refunds paid back that day, in ten-thousandths.
struct DayTakings {
    std::size_t day = 0; // index into the days asked for
    std::int64_t cash = 0;
    std::int64_t wechat = 0;
};
// The takings of each day that has any, oldest first. `dayStartsMs` are the days' local
// midnights in order, with the midnight after the last day at the end. A sale counts on
// its day by its payment (none recorded: cash, as the journal shows it) with its total; a
// refund deducts its amount on the day it was paid back, by the payment it went back by.
std::vector<DayTakings> daily(Db& db, const std::vector<std::int64_t>& dayStartsMs);

struct Goods {
    std::string barCode;
    std::string name; // as sold: of the period's latest line of the goods (or refunded line)
    std::int64_t amount = 0; // sold lines at what they charged less refunded lines at theirs
};
struct Top {
    std::vector<Goods> goods; // largest amount first (then by code)
    // The sum of all the rest; nothing when there is no rest.
    std::optional<std::int64_t> others;
};
// The `count` goods with the largest net amounts over [fromMs, toMs): each line of a sale
// of the period at what it charged, less each line refunded in the period at what it gave
// back. A sale recorded before lines kept what they charged counts by its total for its
// goods when it had one line; with several lines, it and its refunds count among the rest.
Top top(Db& db, std::int64_t fromMs, std::int64_t toMs, int count);

}
