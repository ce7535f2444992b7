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
    return shopdates::parseDay(text);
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
