/*
 * Wraps SQLite for the server with three pieces: a use lock beside each database file, connections
 * that cache prepared statements, and statements leased from that cache. A connection takes the
 * shared use lock before it opens the file. Because the lock member is destroyed after the
 * destructor body closes the handle, the lock is released only after the close. prepare hands out
 * a cached statement and marks it in use. The statement's destructor resets it and clears that
 * mark, or finalizes it when it was prepared for one use only.
 */
#include "Sqlite.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

std::string SqliteUseLock::pathFor(const std::string& database)
{
    // Names this code does not map to a file path get no lock file, and the constructor then holds
    // nothing.
    if (database.empty() || database == ":memory:" || database.rfind("file:", 0) == 0)
        return {};
    std::error_code ec;
    const auto real = std::filesystem::weakly_canonical(std::filesystem::absolute(database), ec);
    // For example, "shop.db" given in /srv yields "/srv/shop.db.lock". Symbolic links in the
    // existing part of the path are followed, so different names for one file share one lock.
    return (ec ? std::filesystem::absolute(database) : real).string() + ".lock";
}

SqliteUseLock::SqliteUseLock(const std::string& database, Mode mode)
{
    const std::string path = pathFor(database);
    if (path.empty())
        return;
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0)
        throw SqliteError("cannot open the lock file " + path + ": " + std::strerror(errno));
    int rc;
    // LOCK_NB reports a conflicting holder at once instead of waiting; a call interrupted by a
    // signal is retried.
    do
        rc = ::flock(m_fd, (mode == Mode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return;
    const int err = errno;
    ::close(m_fd);
    m_fd = -1;
    // EWOULDBLOCK means a conflicting lock is held elsewhere; any other error is a failure of
    // locking itself.
    if (err != EWOULDBLOCK)
        throw SqliteError("cannot lock " + path + ": " + std::strerror(err));
    if (mode == Mode::Shared)
        throw SqliteError(database + " is being restored; start again when the restore has finished");
    throw SqliteError(database + " is open in a running server or command; stop it first");
}

SqliteUseLock::~SqliteUseLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

SqliteStatement::SqliteStatement(SqliteConnection& db, sqlite3_stmt* stmt, bool owned)
    : m_db(db)
    , m_stmt(stmt)
    , m_owned(owned)
{
}

SqliteStatement::~SqliteStatement()
{
    if (m_owned) {
        sqlite3_finalize(m_stmt);
        return;
    }
    // A cached statement is reset and unbound so its next lease starts fresh. It then leaves the
    // in-use set so prepare may hand it out again.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    m_db.m_inUse.erase(m_stmt);
}

void SqliteStatement::bind(int index, std::int64_t value)
{
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        m_db.fail("bind");
}

void SqliteStatement::bind(int index, const std::string& value)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so `value` may be destroyed before the
    // statement runs. Passing the size keeps embedded NUL bytes.
    if (sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        m_db.fail("bind");
}

void SqliteStatement::bindNull(int index)
{
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK)
        m_db.fail("bind");
}

bool SqliteStatement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    m_db.fail("step");
}

std::int64_t SqliteStatement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

std::string SqliteStatement::text(int column) const
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    // A NULL column reads as an empty string; isNull tells the two apart. The byte count keeps
    // embedded NUL bytes.
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(m_stmt, column))) : std::string();
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

SqliteConnection::SqliteConnection(const std::string& path, SqliteSync sync)
    : m_useLock(std::make_unique<SqliteUseLock>(path, SqliteUseLock::Mode::Shared))
{
    // The shared use lock was taken in the member initializer, so a running restore makes this
    // constructor throw before SQLite opens the file.
    const int rc = sqlite3_open_v2(
        path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw SqliteError("cannot open " + path + ": " + msg);
    }
    // A statement waits up to 10 s for another connection's lock before it fails as busy.
    sqlite3_busy_timeout(m_db, 10000);
    exec("PRAGMA journal_mode=WAL");
    exec(sync == SqliteSync::Full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    exec("PRAGMA foreign_keys=ON");
}

SqliteConnection::~SqliteConnection()
{
    for (auto& [sql, stmt] : m_cache)
        sqlite3_finalize(stmt);
    sqlite3_close(m_db);
}

void SqliteConnection::exec(const std::string& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw SqliteError(msg);
    }
}

// Statements are prepared once per connection and reused. When the cached one is in
// use at the moment (the same text run while another run is still open), a fresh one
// is prepared for this use only.
DbStatement SqliteConnection::prepare(const char* sql)
{
    auto it = m_cache.find(std::string_view(sql));
    // insert returns false when the cached statement is already leased, which drops through to the
    // one-use case below.
    if (it != m_cache.end() && m_inUse.insert(it->second).second)
        return DbStatement(std::make_unique<SqliteStatement>(*this, it->second, false));
    // When the text is not cached yet, it is prepared once, kept for the connection's life and
    // leased.
    if (it == m_cache.end()) {
        sqlite3_stmt* stmt = cached(sql);
        m_inUse.insert(stmt);
        return DbStatement(std::make_unique<SqliteStatement>(*this, stmt, false));
    }
    // When the text is cached but leased, as with the same text run inside another open run, a
    // separate statement is prepared. It is finalized at its end, so the two runs never reset each
    // other.
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        fail("prepare");
    return DbStatement(std::make_unique<SqliteStatement>(*this, stmt, true));
}

sqlite3_stmt* SqliteConnection::cached(const char* sql)
{
    // The transparent comparator lets the lookup use the raw text without building a string.
    auto it = m_cache.find(std::string_view(sql));
    if (it != m_cache.end())
        return it->second;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        fail("prepare");
    m_cache.emplace(sql, stmt);
    return stmt;
}

bool SqliteConnection::readOnly(const char* sql)
{
    // Prepares and caches the statement as a side effect.
    return sqlite3_stmt_readonly(cached(sql)) != 0;
}

int SqliteConnection::changes() const
{
    return sqlite3_changes(m_db);
}

void SqliteConnection::fail(const std::string& what) const
{
    throw SqliteError(what + ": " + sqlite3_errmsg(m_db));
}
