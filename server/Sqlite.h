#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// A thin layer over SQLite for the shop server: one connection, cached prepared
// statements, a write transaction, and a pool so request threads read in parallel
// (WAL mode) while SQLite orders the writers.
class SqliteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SqliteConnection;

// A cached prepared statement; reset and unbound again when it goes out of scope.
class SqliteStatement {
public:
    SqliteStatement(SqliteConnection& db, sqlite3_stmt* stmt, bool owned);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    SqliteStatement& bind(int index, std::int64_t value);
    SqliteStatement& bind(int index, const std::string& value);
    SqliteStatement& bindNull(int index);
    SqliteStatement& bind(int index, const std::optional<std::int64_t>& value);
    // Next row: true while a row is there; false when done.
    bool step();
    void run();
    std::int64_t integer(int column) const;
    std::string text(int column) const;
    bool isNull(int column) const;

private:
    SqliteConnection& m_db;
    sqlite3_stmt* m_stmt;
    bool m_owned; // not from the cache: finalized at the end
};

// How a commit reaches the disk. Full: an acknowledged commit survives a power cut
// (the shop server's setting). Normal: in WAL mode the last commits may be lost on a
// power cut; kept only so the benchmark can show what Full costs.
enum class SqliteSync { Full, Normal };

class SqliteConnection {
public:
    explicit SqliteConnection(const std::string& path, SqliteSync sync = SqliteSync::Full);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    void exec(const std::string& sql);
    SqliteStatement prepare(const char* sql);
    std::int64_t lastInsertId() const;
    int changes() const;
    [[noreturn]] void fail(const std::string& what) const;
    sqlite3* handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
    friend class SqliteStatement;
    std::map<std::string, sqlite3_stmt*, std::less<>> m_cache;
    std::set<sqlite3_stmt*> m_inUse;
};

// BEGIN IMMEDIATE ... COMMIT; rolled back when left without commit().
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteConnection& db);
    ~SqliteTransaction();
    void commit();

private:
    SqliteConnection& m_db;
    bool m_done = false;
};

class SqlitePool {
public:
    class Lease {
    public:
        Lease(SqlitePool& pool, std::unique_ptr<SqliteConnection> db)
            : m_pool(pool)
            , m_db(std::move(db))
        {
        }
        ~Lease();
        Lease(Lease&&) = default;
        SqliteConnection& operator*() const { return *m_db; }
        SqliteConnection* operator->() const { return m_db.get(); }

    private:
        SqlitePool& m_pool;
        std::unique_ptr<SqliteConnection> m_db;
    };

    SqlitePool(std::string path, int size, SqliteSync sync = SqliteSync::Full);
    Lease acquire();

private:
    friend class Lease;
    void release(std::unique_ptr<SqliteConnection> db);

    std::string m_path;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::unique_ptr<SqliteConnection>> m_free;
};
