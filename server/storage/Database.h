#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The shop server's view of its database, the same for both engines: SQLite (a file,
// embedded) and PostgreSQL (a database server that several tallyo-server instances
// share). The SQL the server runs is written once in the common part of both dialects:
// "?" or "?N" placeholders, INSERT ... ON CONFLICT, RETURNING, COALESCE, CAST(... AS TEXT).
class DbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The connection itself failed (the database server stopped, restarted or cut it off),
// not the statement.
class DbConnectionLost : public DbError {
public:
    using DbError::DbError;
};

// Statements sent from this thread that may have committed something: every COMMIT, and
// every statement that may change data outside a transaction. A request whose connection
// was lost while this count stood still has committed nothing, and may run again on a new
// connection.
std::uint64_t dbCommitsSent();
void noteCommitSent();

// Transactions of this thread that rolled back after reading what other transactions had
// written but not yet made durable, and then lost (SQLite's group commit failed): an
// answer built on such a read must not go out as if it held.
std::uint64_t dbSeenWritesLost();
void noteSeenWritesLost();

enum class DbEngine { Sqlite, Postgres };

// One run of a statement: bind, then step through the rows.
class DbStatementImpl {
public:
    virtual ~DbStatementImpl() = default;
    virtual void bind(int index, std::int64_t value) = 0;
    virtual void bind(int index, const std::string& value) = 0;
    virtual void bindNull(int index) = 0;
    virtual bool step() = 0;
    // Runs a statement whose rows and changes() nobody reads.
    virtual void send()
    {
        while (step()) { }
    }
    // Sends a statement whose rows are read later, so that it travels with the next round
    // trip; false where nothing goes ahead (then step() runs it as ever).
    virtual bool sendAhead() { return false; }
    virtual std::int64_t integer(int column) const = 0;
    virtual std::string text(int column) const = 0;
    virtual bool isNull(int column) const = 0;
};

class DbStatement {
public:
    explicit DbStatement(std::unique_ptr<DbStatementImpl> impl)
        : m_impl(std::move(impl))
    {
    }

    DbStatement& bind(int index, std::int64_t value)
    {
        m_impl->bind(index, value);
        return *this;
    }
    DbStatement& bind(int index, const std::string& value)
    {
        m_impl->bind(index, value);
        return *this;
    }
    DbStatement& bind(int index, const char* value) { return bind(index, std::string(value)); }
    DbStatement& bindNull(int index)
    {
        m_impl->bindNull(index);
        return *this;
    }
    DbStatement& bind(int index, const std::optional<std::int64_t>& value)
    {
        return value ? bind(index, *value) : bindNull(index);
    }
    // Next row: true while a row is there; false when done.
    bool step() { return m_impl->step(); }
    void run()
    {
        while (step()) { }
    }
    // Like run() for a statement inside a transaction whose rows and changes() nobody
    // reads: on PostgreSQL it goes out with the next statement that waits for its answer
    // (or the COMMIT), in the same round trip, and its failure is that statement's.
    void send() { m_impl->send(); }
    // On PostgreSQL inside a transaction, or a read inside DbReadsTogether: the statement
    // goes out with the next statement whose answer is waited for (or the COMMIT), and its
    // own step() then reads its rows without another round trip. False where it does not
    // go ahead.
    bool sendAhead() { return m_impl->sendAhead(); }
    std::int64_t integer(int column) const { return m_impl->integer(column); }
    std::string text(int column) const { return m_impl->text(column); }
    bool isNull(int column) const { return m_impl->isNull(column); }

private:
    std::unique_ptr<DbStatementImpl> m_impl;
};

// A read whose answer is needed later, sent ahead so that reads that do not depend on
// each other share a round trip: on PostgreSQL inside a transaction (or DbReadsTogether)
// its statement travels with the next one whose answer is waited for, and get() finds its
// rows there; where nothing goes ahead (SQLite) it is read at once.
template <typename T> class DbLater {
public:
    using Reader = std::function<T(DbStatement&)>;
    DbLater(DbStatement query, Reader read)
    {
        if (query.sendAhead()) {
            m_query.emplace(std::move(query));
            m_read = std::move(read);
        } else {
            m_value.emplace(read(query));
        }
    }
    // What the read found; the first call waits for the round trip if it has not come yet.
    const T& get()
    {
        if (!m_value) {
            m_value.emplace(m_read(*m_query));
            m_query.reset();
        }
        return *m_value;
    }

private:
    std::optional<DbStatement> m_query;
    Reader m_read;
    std::optional<T> m_value;
};

// One connection to the database.
class Db {
public:
    virtual ~Db() = default;
    virtual DbEngine engine() const = 0;
    virtual void exec(const std::string& sql) = 0;
    virtual DbStatement prepare(const char* sql) = 0;
    DbStatement prepare(const std::string& sql) { return prepare(sql.c_str()); }
    // Rows changed by the last INSERT, UPDATE or DELETE.
    virtual int changes() const = 0;
    // A write transaction. SQLite: BEGIN IMMEDIATE, one writer at a time. PostgreSQL:
    // READ COMMITTED; writers that must not interleave take row locks (UPDATE, or
    // rowLock() below) or lockName().
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // Until the end of the transaction no other transaction holds the same name: the
    // second waits for the first to commit and then sees what it wrote. SQLite's write
    // transactions are one at a time already.
    virtual void lockName(const std::string& name) = 0;
    // Appended to a SELECT whose rows the transaction reads to change them: " FOR UPDATE"
    // where the engine has row locks.
    virtual const char* rowLock() const = 0;
    // False once the connection is broken (the database server went away): the pool
    // then drops it and opens a new one when one is needed.
    virtual bool usable() const { return true; }
    // Reads outside a transaction that share a round trip (see DbReadsTogether). Nothing
    // to do where nothing goes ahead (SQLite).
    virtual void beginReads() { }
    virtual void endReads() noexcept { }
};

// Reads outside a transaction that do not depend on each other go out together while this
// lives: on PostgreSQL statements sent ahead (DbLater) wait for the first statement whose
// answer is waited for and travel with it in one round trip, which ends the reads; a
// statement that may write goes out only after them, on its own. Elsewhere each read runs
// at once, as ever.
class DbReadsTogether {
public:
    explicit DbReadsTogether(Db& db)
        : m_db(db)
    {
        m_db.beginReads();
    }
    ~DbReadsTogether() { m_db.endReads(); }
    DbReadsTogether(const DbReadsTogether&) = delete;
    DbReadsTogether& operator=(const DbReadsTogether&) = delete;

private:
    Db& m_db;
};

// begin() ... commit(); rolled back when left without commit().
class DbTransaction {
public:
    explicit DbTransaction(Db& db)
        : m_db(db)
    {
        m_db.begin();
    }
    ~DbTransaction()
    {
        if (!m_done) {
            try {
                m_db.rollback();
            } catch (...) {
            }
        }
    }
    DbTransaction(const DbTransaction&) = delete;
    DbTransaction& operator=(const DbTransaction&) = delete;
    void commit()
    {
        m_db.commit();
        m_done = true;
    }

private:
    Db& m_db;
    bool m_done = false;
};

// At most `size` connections, opened when first needed. A broken connection is not
// given out again: after the database server comes back the next request opens a new one.
class DbPool {
public:
    using Opener = std::function<std::unique_ptr<Db>()>;

    class Lease {
    public:
        Lease(DbPool& pool, std::unique_ptr<Db> db)
            : m_pool(&pool)
            , m_db(std::move(db))
        {
        }
        ~Lease();
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        Lease(const Lease&) = delete;
        Db& operator*() const { return *m_db; }
        Db* operator->() const { return m_db.get(); }

    private:
        DbPool* m_pool;
        std::unique_ptr<Db> m_db;
    };

    DbPool(Opener open, int size);
    Lease acquire();
    // Closes the connections not in use: after one was found broken, the others opened
    // before it most likely are too.
    void dropIdle();

private:
    friend class Lease;
    void release(std::unique_ptr<Db> db);

    Opener m_open;
    int m_size;
    int m_opened = 0;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::unique_ptr<Db>> m_free;
};
