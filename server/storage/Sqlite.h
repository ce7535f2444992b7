#pragma once

#include "Database.h"

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

// SQLite for the shop server: one connection with cached prepared statements. Many
// connections read in parallel (WAL mode) while SQLite orders the writers.
class SqliteError : public DbError {
public:
    using DbError::DbError;
};

class SqliteConnection;

// An advisory lock (flock) on the file "<database>.lock" beside a SQLite shop database,
// named after the database's real path (symbolic links and relative paths resolved).
// Every open connection holds it shared for as long as it is open; a restore holds it
// alone, so that it never replaces a database that a server or a command has open, and
// nothing opens the database while it is being replaced. The kernel drops the lock with
// the process that held it: a server that crashed leaves no stale lock behind.
class SqliteUseLock {
public:
    enum class Mode { Shared, Exclusive };
    // Throws SqliteError when the lock file cannot be made, or when the lock is held the
    // other way (shared while a restore runs, exclusive while the database is open).
    SqliteUseLock(const std::string& database, Mode mode);
    ~SqliteUseLock();
    SqliteUseLock(const SqliteUseLock&) = delete;
    SqliteUseLock& operator=(const SqliteUseLock&) = delete;

    // The lock file of a database; empty for an in-memory database.
    static std::string pathFor(const std::string& database);

private:
    int m_fd = -1;
};

// A cached prepared statement; reset and unbound again when it goes out of scope.
class SqliteStatement : public DbStatementImpl {
public:
    SqliteStatement(SqliteConnection& db, sqlite3_stmt* stmt, bool owned);
    ~SqliteStatement() override;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    void bind(int index, std::int64_t value) override;
    void bind(int index, const std::string& value) override;
    void bindNull(int index) override;
    bool step() override;
    std::int64_t integer(int column) const override;
    std::string text(int column) const override;
    bool isNull(int column) const override;

private:
    SqliteConnection& m_db;
    sqlite3_stmt* m_stmt;
    bool m_owned; // not from the cache: finalized at the end
};

// How a commit reaches the disk. Full: an acknowledged commit survives a power cut
// (the shop server's setting). Normal: in WAL mode the last commits may be lost on a
// power cut; kept only so the benchmark can show what Full costs.
enum class SqliteSync { Full, Normal };

class SqliteConnection : public Db {
public:
    explicit SqliteConnection(const std::string& path, SqliteSync sync = SqliteSync::Full);
    ~SqliteConnection() override;
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    DbEngine engine() const override { return DbEngine::Sqlite; }
    void exec(const std::string& sql) override;
    using Db::prepare;
    DbStatement prepare(const char* sql) override;
    int changes() const override;
    // Whether the statement leaves the database as it is (a SELECT, a PRAGMA that reads).
    bool readOnly(const char* sql);
    void begin() override { exec("BEGIN IMMEDIATE"); }
    void commit() override { exec("COMMIT"); }
    void rollback() override { exec("ROLLBACK"); }
    void lockName(const std::string&) override { }
    const char* rowLock() const override { return ""; }
    [[noreturn]] void fail(const std::string& what) const;
    sqlite3* handle() const { return m_db; }

private:
    sqlite3_stmt* cached(const char* sql);

    std::unique_ptr<SqliteUseLock> m_useLock;
    sqlite3* m_db = nullptr;
    friend class SqliteStatement;
    std::map<std::string, sqlite3_stmt*, std::less<>> m_cache;
    std::set<sqlite3_stmt*> m_inUse;
};
