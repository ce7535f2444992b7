/*
 * Copies an SQLite database through the online backup API into a sibling ".tmp" file, and renames
 * that file onto the destination only after the backup reports completion. The final name
 * therefore never holds a partial copy. Both connections close through the Db guard, and the
 * target closes before the rename. A failed backup step or a failed rename deletes the temporary
 * file, then throws.
 */
#include "ShopBackup.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace shopbackup {

namespace {
    struct Db {
        sqlite3* handle = nullptr;
        ~Db() { sqlite3_close_v2(handle); }
    };
}

void copy(const std::string& from, const std::string& to)
{
    if (!std::filesystem::exists(from))
        throw std::runtime_error("no database at " + from);
    Db source;
    if (sqlite3_open_v2(from.c_str(), &source.handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + from + ": " + sqlite3_errmsg(source.handle));
    sqlite3_busy_timeout(source.handle, 5000);
    const std::string unfinished = to + ".tmp";
    // A ".tmp" file left over from an earlier failed run is deleted first, so the backup starts
    // with an empty target.
    std::remove(unfinished.c_str());
    {
        // This inner scope closes the target through its guard before the file is renamed.
        Db target;
        if (sqlite3_open_v2(unfinished.c_str(), &target.handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
            != SQLITE_OK)
            throw std::runtime_error("cannot create " + unfinished + ": " + sqlite3_errmsg(target.handle));
        sqlite3_backup* backup = sqlite3_backup_init(target.handle, "main", source.handle, "main");
        if (!backup)
            throw std::runtime_error(std::string("cannot start the backup: ") + sqlite3_errmsg(target.handle));
        // All pages in one step: one read transaction, so one consistent state of the
        // database, however much the server writes meanwhile (WAL readers never wait).
        int rc = SQLITE_OK;
        // When the source is busy or locked, the step is retried every 50 ms, up to 100 times
        // (about five seconds). Any other result ends the loop.
        for (int attempt = 0; attempt < 100; ++attempt) {
            rc = sqlite3_backup_step(backup, -1);
            if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Finish releases the backup object on every path. The last step's rc, not finish's
        // result, decides success.
        sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE) {
            const std::string why = sqlite3_errstr(rc);
            std::remove(unfinished.c_str());
            throw std::runtime_error("backup failed: " + why);
        }
    }
    std::error_code ec;
    std::filesystem::rename(unfinished, to, ec);
    if (ec) {
        std::remove(unfinished.c_str());
        throw std::runtime_error("cannot write " + to + ": " + ec.message());
    }
}

}
