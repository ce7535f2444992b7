#include "SessionCommands.h"

#include "AuditStore.h"
#include "AccountStore.h"
#include "ShopDates.h"
#include "ShopStorage.h"

#include <ctime>

namespace {

std::string localTime(std::int64_t ms)
{
    return shopdates::localText(ms, "%Y-%m-%d %H:%M:%S");
}

}

namespace sessioncommands {

std::optional<std::int64_t> parseDay(const std::string& text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    for (size_t i : { 0, 1, 2, 3, 5, 6, 8, 9 })
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    std::tm tm {};
    tm.tm_year = std::stoi(text.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(text.substr(5, 2)) - 1;
    tm.tm_mday = std::stoi(text.substr(8, 2));
    tm.tm_isdst = -1;
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31)
        return std::nullopt;
    const int month = tm.tm_mon, day = tm.tm_mday;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1) || tm.tm_mon != month || tm.tm_mday != day)
        return std::nullopt; // 31 April and the like
    return static_cast<std::int64_t>(t) * 1000;
}

int session(const std::vector<std::string>& words, const std::string& dbPath, std::int64_t nowMs, std::ostream& out,
    std::ostream& err)
{
    const std::string verb = words.size() > 1 ? words[1] : std::string();
    if (verb == "list" && words.size() == 2) {
        ShopStorage storage(dbPath, 1);
        auto db = storage.db();
        out << "phone        created              last used\n";
        for (const auto& s : sessions::list(*db)) {
            out << s.phone << "  " << localTime(s.createdMs) << "  " << localTime(s.lastUsedMs);
            if (sessions::expired(s, nowMs))
                out << "  (expired)";
            out << "\n";
        }
        return 0;
    }
    if (verb == "revoke" && words.size() == 3) {
        ShopStorage storage(dbPath, 1);
        auto db = storage.db();
        const int ended = sessions::revoke(*db, words[2], nowMs);
        out << ended << " session(s) of " << words[2] << " revoked\n";
        return 0;
    }
    err << "usage: tallyo-server --db FILE session list | session revoke PHONE\n";
    return 2;
}

int audit(const std::optional<std::string>& since, const std::string& dbPath, std::ostream& out, std::ostream& err)
{
    std::int64_t fromMs = 0;
    if (since) {
        const auto day = parseDay(*since);
        if (!day) {
            err << "tallyo-server: --since needs a date YYYY-MM-DD, not \"" << *since << "\"\n";
            return 2;
        }
        fromMs = *day;
    }
    ShopStorage storage(dbPath, 1);
    auto db = storage.db();
    for (const auto& e : audit::since(*db, fromMs)) {
        out << localTime(e.atMs) << "  " << e.account << "  " << e.action << "  " << e.subject;
        if (!e.details.empty())
            out << "  " << e.details;
        out << "\n";
    }
    return 0;
}

}
