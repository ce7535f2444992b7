#include "ShiftCommands.h"

#include "Money.h"
#include "ShiftStore.h"
#include "ShopDates.h"
#include "ShopStorage.h"

#include <limits>

namespace shiftcommands {

int shifts(const std::optional<std::string>& since, const std::string& dbPath, std::ostream& out, std::ostream& err)
{
    const auto from = since ? shopdates::parseDay(*since) : std::nullopt;
    if (!from) {
        err << "tallyo-server: shifts needs --since YYYY-MM-DD" << (since ? ", not \"" + *since + "\"" : "") << "\n";
        return 2;
    }
    ShopStorage storage(dbPath, 1);
    auto db = storage.db();
    const auto closed = shifts::closedBetween(
        *db, *from, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max());
    auto time = [](std::int64_t ms) { return shopdates::localText(ms, "%Y-%m-%d %H:%M:%S"); };
    out << "number  till  account  opened  closed  expected  counted  variance  note\n";
    for (const auto& s : closed)
        out << s.id << "  " << s.till << "  " << s.account << "  " << time(s.openedMs) << "  " << time(*s.closedMs)
            << "  " << money::format(s.expected) << "  " << money::format(s.counted) << "  "
            << money::format(s.variance) << "  " << (s.note.empty() ? "-" : s.note) << "\n";
    out << closed.size() << " closed shifts\n";
    return 0;
}

}
