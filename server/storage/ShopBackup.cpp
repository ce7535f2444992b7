#include "ShopBackup.h"

#include "ShopDates.h"
#include "ShopStorage.h"
#include "Sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace shopbackup {

namespace {
    struct Db {
        sqlite3* handle = nullptr;
        ~Db() { sqlite3_close_v2(handle); }
    };

    // A new file of its own beside `next`, removed again unless kept.
    class TempFile {
    public:
        explicit TempFile(const fs::path& next)
        {
            std::string name = next.string() + ".tmp-XXXXXX";
            const int fd = ::mkstemp(name.data());
            if (fd < 0)
                throw std::runtime_error("cannot create a file beside " + next.string() + ": " + std::strerror(errno));
            ::close(fd);
            m_path = name;
        }
        ~TempFile()
        {
            if (!m_kept) {
                std::error_code ec;
                fs::remove(m_path, ec);
            }
        }
        TempFile(const TempFile&) = delete;
        TempFile& operator=(const TempFile&) = delete;
        const std::string& path() const { return m_path; }
        // Moves it to `to` (replacing what is there) and makes the move durable.
        void moveTo(const fs::path& to)
        {
            std::error_code ec;
            fs::rename(m_path, to, ec);
            if (ec)
                throw std::runtime_error("cannot write " + to.string() + ": " + ec.message());
            m_kept = true;
            const int dir = ::open(to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
        }

    private:
        std::string m_path;
        bool m_kept = false;
    };

    fs::path real(const std::string& path)
    {
        std::error_code ec;
        const fs::path absolute = fs::absolute(path).lexically_normal();
        const fs::path resolved = fs::weakly_canonical(absolute, ec);
        return ec ? absolute : resolved;
    }

    // The database and what SQLite (and the server) keep beside it, by the name given and
    // by its real name.
    std::set<fs::path> ownFiles(const std::string& database)
    {
        std::set<fs::path> out;
        for (const fs::path& base : { fs::absolute(database).lexically_normal(), real(database) })
            for (const char* suffix : { "", "-wal", "-shm", "-journal", ".lock" })
                out.insert(fs::path(base.string() + suffix));
        return out;
    }

    // Refuses `other` when it is the database or one of its files, by path or as the same
    // file under another name (a hard link: same device and inode).
    void refuseOwnFiles(const std::string& database, const std::string& other)
    {
        const fs::path target = real(other);
        const fs::path db = real(database);
        for (const fs::path& own : ownFiles(database)) {
            std::error_code ec;
            if (target == own || fs::equivalent(target, own, ec)) {
                if (own == db || own == fs::absolute(database).lexically_normal())
                    throw std::runtime_error(other + " is the database itself");
                throw std::runtime_error(other + " is " + own.string() + ", a file the database keeps beside it");
            }
        }
    }

    // All pages of `from` into the (empty) file `to` in one step: one read transaction, so
    // one consistent state of the database, however much a server writes meanwhile (WAL
    // readers never wait).
    void copyPages(const std::string& from, const std::string& to)
    {
        Db source;
        if (sqlite3_open_v2(from.c_str(), &source.handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + from + ": " + sqlite3_errmsg(source.handle));
        sqlite3_busy_timeout(source.handle, 5000);
        Db target;
        if (sqlite3_open_v2(to.c_str(), &target.handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot write " + to + ": " + sqlite3_errmsg(target.handle));
        sqlite3_backup* backup = sqlite3_backup_init(target.handle, "main", source.handle, "main");
        if (!backup)
            throw std::runtime_error(std::string("cannot start the copy: ") + sqlite3_errmsg(target.handle));
        int rc = SQLITE_OK;
        for (int attempt = 0; attempt < 100; ++attempt) {
            rc = sqlite3_backup_step(backup, -1);
            if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        sqlite3_backup_finish(backup);
        if (rc == SQLITE_NOTADB)
            throw std::runtime_error(from + " is not a SQLite database");
        if (rc != SQLITE_DONE)
            throw std::runtime_error("copy of " + from + " failed: " + sqlite3_errstr(rc));
    }

    std::vector<std::string> column(sqlite3* db, const std::string& sql)
    {
        std::vector<std::string> out;
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        int rc;
        while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
            out.emplace_back(text ? text : "");
        }
        sqlite3_finalize(q);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db));
        return out;
    }

    // The copy of `file` at `path` is a whole shop database this server can open. Left in
    // rollback-journal mode: no log of its own beside it when it is moved.
    void checkShop(const std::string& path, const std::string& file)
    {
        Db db;
        if (sqlite3_open_v2(path.c_str(), &db.handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open the copy of " + file + ": " + sqlite3_errmsg(db.handle));
        std::vector<std::string> problems;
        try {
            column(db.handle, "PRAGMA journal_mode=DELETE");
            problems = column(db.handle, "PRAGMA integrity_check");
        } catch (const std::exception& e) {
            throw std::runtime_error(file + " is damaged: " + e.what());
        }
        if (problems != std::vector<std::string> { "ok" })
            throw std::runtime_error(
                file + " is damaged: " + (problems.empty() ? std::string("no answer") : problems.front()));
        const int version = std::stoi(column(db.handle, "PRAGMA user_version").at(0));
        if (version > ShopStorage::kSchemaVersion)
            throw std::runtime_error(file + " is a shop of schema version " + std::to_string(version)
                + ", newer than this server's " + std::to_string(ShopStorage::kSchemaVersion));
        std::set<std::string> tables;
        for (const std::string& name : column(db.handle, "SELECT name FROM sqlite_master WHERE type='table'"))
            tables.insert(name);
        // Older versions lack the later tables; the server adds them when it opens the file.
        bool whole = version >= 1 && tables.count("accounts") == 1 && tables.count("goods") == 1;
        if (whole && version == ShopStorage::kSchemaVersion)
            for (const TableInfo& table : ShopStorage::tables())
                whole = whole && tables.count(table.name) == 1;
        if (!whole)
            throw std::runtime_error(file + " is no shop database of this server");
    }

    std::string utcStamp(std::int64_t nowMs)
    {
        return shopdates::utcText(nowMs, "%Y%m%dT%H%M%SZ");
    }
}

void copy(const std::string& from, const std::string& to, bool force)
{
    if (!fs::exists(from))
        throw std::runtime_error("no database at " + from);
    refuseOwnFiles(from, to);
    const fs::path out = real(to);
    if (fs::is_directory(out))
        throw std::runtime_error(to + " is a folder; give the copy's file name");
    if (fs::exists(out) && !force)
        throw std::runtime_error(to + " exists; give --force to replace it");
    TempFile unfinished(out);
    copyPages(from, unfinished.path());
    unfinished.moveTo(out);
}

std::string restore(const std::string& database, const std::string& file, std::int64_t nowMs)
{
    if (!fs::is_regular_file(file))
        throw std::runtime_error("no file at " + file);
    refuseOwnFiles(database, file);
    const fs::path db = real(database);
    std::unique_ptr<SqliteUseLock> alone;
    try {
        alone = std::make_unique<SqliteUseLock>(database, SqliteUseLock::Mode::Exclusive);
    } catch (const SqliteError&) {
        throw std::runtime_error(
            database + " is in use by a running server (or another command): stop it before restoring");
    }
    TempFile restored(db);
    copyPages(file, restored.path());
    checkShop(restored.path(), file);

    std::string kept;
    if (fs::exists(db)) {
        const std::string stamp = db.string() + ".before-restore-" + utcStamp(nowMs);
        kept = stamp;
        for (int n = 2; fs::exists(kept) || fs::exists(kept + "-wal"); ++n)
            kept = stamp + "-" + std::to_string(n);
        // The old file stays under its name until the new one replaces it; its log and
        // index go with the kept file, never to be applied to the restored one.
        std::error_code ec;
        fs::create_hard_link(db, kept, ec);
        if (ec)
            fs::copy_file(db, kept);
        for (const char* suffix : { "-wal", "-shm", "-journal" }) {
            const fs::path side = db.string() + suffix;
            if (fs::exists(side))
                fs::rename(side, kept + suffix);
        }
    }
    restored.moveTo(db);
    return kept;
}

std::string keepBeforeUpgrade(const std::string& database, std::int64_t nowMs)
{
    const std::string kept = database + ".before-upgrade-" + utcStamp(nowMs);
    copy(database, kept);
    return kept;
}
}
