#include "SalesCommands.h"

#include "JournalStore.h"
#include "Money.h"
#include "ShopDates.h"
#include "ShopStorage.h"

#include <algorithm>
#include <limits>
#include <map>

namespace salescommands {

namespace {
    struct Totals {
        std::int64_t sales = 0, salesAmount = 0, refunds = 0, refundsAmount = 0;
    };
}

int sales(const std::optional<std::string>& since, const std::optional<std::string>& until, const std::string& dbPath,
    std::int64_t nowMs, std::ostream& out, std::ostream& err)
{
    const auto from = since ? shopdates::parseDay(*since) : std::nullopt;
    if (!from) {
        err << "tallyo-server: sales needs --since YYYY-MM-DD" << (since ? ", not \"" + *since + "\"" : "") << "\n";
        return 2;
    }
    const auto last = until ? shopdates::parseDay(*until) : shopdates::periodStartMs(nowMs, shopdates::Period::Day);
    if (!last) {
        err << "tallyo-server: --until needs a date YYYY-MM-DD, not \"" << *until << "\"\n";
        return 2;
    }
    const std::int64_t to = shopdates::nextDayMs(*last);
    ShopStorage storage(dbPath, 1);
    auto db = storage.db();
    auto rows = journal::day(*db, *from, std::max(*from, to), std::numeric_limits<std::int64_t>::max(), 0);
    std::reverse(rows.begin(), rows.end());
    std::map<std::string, Totals> totals { { "现金", {} }, { "微信", {} } };
    out << "number  time                 account      member       amount  payment\n";
    for (const auto& r : rows) {
        const std::string payment = r.payment.empty() ? "现金" : r.payment;
        Totals& t = totals[payment];
        if (r.refund) {
            ++t.refunds;
            t.refundsAmount += r.amount;
        } else {
            ++t.sales;
            t.salesAmount += r.amount;
        }
        out << (r.refund ? "R" : "") << r.id << "  " << shopdates::localText(r.atMs, "%Y-%m-%d %H:%M:%S") << "  "
            << r.account << "  " << (r.member.empty() ? "-" : r.member) << "  "
            << money::format(r.refund ? -r.amount : r.amount) << "  " << payment;
        if (r.refund)
            out << "  (sale " << r.orderId << ")";
        out << "\n";
    }
    for (const auto& [payment, t] : totals)
        out << payment << ": " << t.sales << " sales " << money::format(t.salesAmount) << ", " << t.refunds
            << " refunds " << money::format(t.refundsAmount) << ", net "
            << money::format(t.salesAmount - t.refundsAmount) << "\n";
    return 0;
}

}
