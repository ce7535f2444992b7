/*
 * Runs every pooled transaction on one shared SQLite connection, each as a savepoint inside a
 * group transaction that the group's last member commits with one sync. begin() queues a thread
 * for the connection, then opens the group or joins it. commit() and rollback() settle the
 * savepoint and call endTurn, which either hands the connection to the next waiter and blocks
 * until the group ends, or commits the group itself. SqlitePooledDb sends reads to its own
 * connection and routes transactions to the writer. Writes made outside a transaction also go to
 * the writer, through SqliteImplicitWrite.
 */
#include "SqliteWriter.h"

#include <variant>
#include <vector>

// Shared by every ticket of one group. endTurn sets done and failure under m_mutex, and members
// blocked in endTurn wake on that change.
struct SqliteWriter::Group {
    int members = 0;
    bool done = false;
    std::string failure; // why the group was not committed; empty when it is durable
};

// A maxGroup below 1 is raised to 1, so each transaction then commits on its own.
SqliteWriter::SqliteWriter(const std::string& path, SqliteSync sync, int maxGroup, std::chrono::milliseconds maxWait)
    : m_conn(path, sync)
    , m_maxGroup(maxGroup < 1 ? 1 : maxGroup)
    , m_maxWait(maxWait)
{
}

SqliteWriter::Counts SqliteWriter::counts() const
{
    std::lock_guard lock(m_mutex);
    return m_counts;
}

void SqliteWriter::awaitWaiting(int n) const
{
    std::unique_lock lock(m_mutex);
    // begin() signals m_arrivals each time a thread starts waiting, so this returns once n threads
    // are queued.
    m_arrivals.wait(lock, [&] { return m_waiting >= n; });
}

// Callers hold m_mutex through lock. notify_all wakes both the threads waiting for the connection
// and the members waiting in endTurn for their group to be done.
void SqliteWriter::release(std::unique_lock<std::mutex>&)
{
    m_busy = false;
    m_holder = {};
    m_cv.notify_all();
}

SqliteWriter::Ticket SqliteWriter::begin()
{
    std::unique_lock lock(m_mutex);
    // The holder waiting for itself would wait for ever.
    if (m_busy && m_holder == std::this_thread::get_id())
        throw DbError("a write transaction is open in this thread already");
    // m_waiting counts queued threads; endTurn reads it to choose between handing the connection
    // on and committing.
    ++m_waiting;
    m_arrivals.notify_all();
    const bool free = m_cv.wait_for(lock, m_maxWait, [this] { return !m_busy; });
    --m_waiting;
    if (!free)
        throw DbError("the database's writer stayed busy for " + std::to_string(m_maxWait.count()) + " ms");
    m_busy = true;
    m_holder = std::this_thread::get_id();
    // With no open group, this thread opens the transaction; otherwise it joins the group that is
    // still waiting to be committed.
    const bool first = !m_group;
    if (first)
        m_group = std::make_shared<Group>();
    Ticket group = m_group;
    ++group->members;
    // The mutex is released before any SQL, so other threads can queue and raise m_waiting while
    // m_busy keeps the connection this thread's.
    lock.unlock();
    try {
        if (first)
            m_conn.exec("BEGIN IMMEDIATE");
        m_conn.exec("SAVEPOINT tx");
    } catch (const std::exception& e) {
        // Autocommit still on after a failed first BEGIN means no transaction exists, so the group
        // is closed here without endTurn. In every other case endTurn judges whether the group's
        // transaction survived.
        if (first && sqlite3_get_autocommit(m_conn.handle())) {
            // No group was opened: nobody else is in it.
            lock.lock();
            group->done = true;
            group->failure = e.what();
            m_group.reset();
            release(lock);
        } else {
            endTurn(group);
        }
        throw;
    }
    return group;
}

void SqliteWriter::commit(const Ticket& ticket)
{
    try {
        // RELEASE folds the savepoint's changes into the group transaction; nothing is durable
        // until endTurn commits.
        m_conn.exec("RELEASE tx");
    } catch (const std::exception& e) {
        const std::string why = e.what();
        // A failed release is handled as a rollback, so the turn still ends and the connection is
        // handed on.
        rollback(ticket);
        throw DbError("commit: " + why);
    }
    const std::string failure = endTurn(ticket);
    if (!failure.empty())
        throw DbError("commit: " + failure);
}

void SqliteWriter::rollback(const Ticket& ticket)
{
    try {
        // ROLLBACK TO undoes the savepoint but leaves it open, so RELEASE must remove it before
        // the next member's SAVEPOINT tx.
        m_conn.exec("ROLLBACK TO tx");
        m_conn.exec("RELEASE tx");
    } catch (const std::exception&) {
        // SQLite rolled the group's transaction back itself: endTurn finds it gone.
    }
    // A rolled-back transaction still waits for its group to settle. A failure here means writes
    // it may have read are gone.
    const std::string failure = endTurn(ticket);
    if (!failure.empty()) {
        noteSeenWritesLost();
        throw DbError("the transactions before this one were lost: " + failure);
    }
}

std::string SqliteWriter::endTurn(const Ticket& group)
{
    // Some failures (a full disk, an I/O error) make SQLite roll back the whole
    // transaction: every transaction of the group is lost, and the group is over.
    const bool intact = !sqlite3_get_autocommit(m_conn.handle());
    std::unique_lock lock(m_mutex);
    ++m_counts.transactions;
    if (!intact) {
        group->done = true;
        group->failure = "the group's transaction was rolled back";
        m_group.reset();
        release(lock);
        return group->failure;
    }
    // Example with maxGroup 32: A opens a group while B and C queue (m_waiting 2). A's endTurn
    // sees waiters and 1 member, so it releases and waits. B does the same with 2 members. C finds
    // m_waiting 0 and commits all three with one COMMIT.
    if (m_waiting > 0 && group->members < m_maxGroup) {
        release(lock);
        // m_group stays set, so the waiter that takes the connection joins this same group.
        m_cv.wait(lock, [&] { return group->done; });
        return group->failure;
    }
    // The last of the group commits it; newcomers wait for the connection meanwhile and
    // then start the next group.
    m_group.reset();
    // COMMIT runs without the mutex. m_busy stays true, so newcomers keep queueing and then start
    // a fresh group.
    lock.unlock();
    std::string failure;
    try {
        m_conn.exec("COMMIT");
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // A failed COMMIT can leave the transaction open. It is rolled back so the connection is in
    // autocommit for the next group's BEGIN IMMEDIATE.
    if (!sqlite3_get_autocommit(m_conn.handle())) {
        try {
            m_conn.exec("ROLLBACK");
        } catch (const std::exception&) {
        }
        if (failure.empty())
            failure = "the group's transaction stayed open";
    }
    lock.lock();
    if (failure.empty())
        ++m_counts.groups;
    // Every member waiting in endTurn wakes on this release and returns this same failure.
    group->done = true;
    group->failure = failure;
    release(lock);
    return failure;
}

namespace {
// A statement that writes outside a transaction: run whole, as a transaction of its own
// on the writer, at its first step; its rows are kept for the caller to read.
class SqliteImplicitWrite : public DbStatementImpl {
public:
    // Binds are only recorded until the first step. db must outlive the statement, since run()
    // calls back into it.
    SqliteImplicitWrite(SqlitePooledDb& db, std::string sql)
        : m_db(db)
        , m_sql(std::move(sql))
    {
    }

    void bind(int index, std::int64_t value) override { at(index) = value; }
    void bind(int index, const std::string& value) override { at(index) = value; }
    void bindNull(int index) override { at(index) = std::monostate {}; }
    bool step() override
    {
        // The first step runs the whole statement and buffers every row; each step then advances
        // m_row. A statement with no rows returns false at once.
        if (!m_ran) {
            m_ran = true;
            run();
        }
        return ++m_row < static_cast<std::ptrdiff_t>(m_rows.size());
    }
    std::int64_t integer(int column) const override
    {
        // A text cell is parsed with strtoll, so "12ab" gives 12; NULL gives 0.
        const Value& v = cell(column);
        if (const auto* i = std::get_if<std::int64_t>(&v))
            return *i;
        if (const auto* s = std::get_if<std::string>(&v))
            return std::strtoll(s->c_str(), nullptr, 10);
        return 0;
    }
    std::string text(int column) const override
    {
        const Value& v = cell(column);
        if (const auto* s = std::get_if<std::string>(&v))
            return *s;
        if (const auto* i = std::get_if<std::int64_t>(&v))
            return std::to_string(*i);
        return {};
    }
    bool isNull(int column) const override { return std::holds_alternative<std::monostate>(cell(column)); }

private:
    using Value = std::variant<std::monostate, std::int64_t, std::string>;

    // Parameters are numbered 1 to 999. The vector grows to the highest index bound, and gaps stay
    // monostate, which run() binds as NULL.
    Value& at(int index)
    {
        if (index < 1 || index > 999)
            throw DbError("bind: no parameter " + std::to_string(index));
        if (m_values.size() < static_cast<size_t>(index))
            m_values.resize(static_cast<size_t>(index));
        return m_values[static_cast<size_t>(index - 1)];
    }
    const Value& cell(int column) const
    {
        // Before the first step, past the last row, or beyond the row's columns, a cell reads as
        // NULL.
        static const Value none;
        if (m_row < 0 || m_row >= static_cast<std::ptrdiff_t>(m_rows.size()) || column < 0
            || static_cast<size_t>(column) >= m_rows[static_cast<size_t>(m_row)].size())
            return none;
        return m_rows[static_cast<size_t>(m_row)][static_cast<size_t>(column)];
    }

    void run()
    {
        // alone() wraps this lambda in a transaction of its own on the writer, committed on return
        // and rolled back on a throw.
        m_db.alone([this](SqliteConnection& conn) {
            sqlite3* h = conn.handle();
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(h, m_sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
                conn.fail("prepare");
            // The statement is finalized on every exit from the lambda, whether it returns or
            // throws.
            std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(stmt, sqlite3_finalize);
            for (size_t i = 0; i < m_values.size(); ++i) {
                const int n = static_cast<int>(i + 1);
                int rc = SQLITE_OK;
                if (const auto* v = std::get_if<std::int64_t>(&m_values[i]))
                    rc = sqlite3_bind_int64(stmt, n, *v);
                else if (const auto* s = std::get_if<std::string>(&m_values[i]))
                    rc = sqlite3_bind_text(stmt, n, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
                else
                    rc = sqlite3_bind_null(stmt, n);
                if (rc != SQLITE_OK)
                    conn.fail("bind");
            }
            int rc;
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
                std::vector<Value> row;
                for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                    switch (sqlite3_column_type(stmt, c)) {
                    case SQLITE_NULL:
                        row.emplace_back(std::monostate {});
                        break;
                    case SQLITE_INTEGER:
                        row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt, c)));
                        break;
                    // REAL and BLOB columns land here and are kept as text. The text is fetched
                    // before the byte count, so the length is that of the text form, embedded NULs
                    // included.
                    default: {
                        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                        row.emplace_back(std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, c))));
                    }
                    }
                }
                m_rows.push_back(std::move(row));
            }
            if (rc != SQLITE_DONE)
                conn.fail("step");
            // The change count is taken before the commit and stored on this pooled connection, so
            // changes() outside a transaction reports it.
            m_db.noteChanges(sqlite3_changes(h));
        });
    }

    SqlitePooledDb& m_db;
    std::string m_sql;
    std::vector<Value> m_values;
    std::vector<std::vector<Value>> m_rows;
    std::ptrdiff_t m_row = -1;
    bool m_ran = false;
};
}

SqlitePooledDb::SqlitePooledDb(std::unique_ptr<SqliteConnection> reader, std::shared_ptr<SqliteWriter> writer)
    : m_reader(std::move(reader))
    , m_writer(std::move(writer))
{
}

// A transaction left open is rolled back so the writer is freed for other threads. Its errors are
// swallowed because a destructor must not throw.
SqlitePooledDb::~SqlitePooledDb()
{
    if (m_tx) {
        try {
            m_writer->rollback(*m_tx);
        } catch (...) {
        }
    }
}

void SqlitePooledDb::exec(const std::string& sql)
{
    if (m_tx) {
        m_writer->connection().exec(sql);
        return;
    }
    // Outside a transaction only upkeep runs whole statements (a checkpoint, say), some
    // of which cannot run inside one: on the own connection, as SQLite orders it.
    m_reader->exec(sql);
    m_changes = m_reader->changes();
}

DbStatement SqlitePooledDb::prepare(const char* sql)
{
    if (m_tx)
        return m_writer->connection().prepare(sql);
    // Statements that are not read-only go to the writer as a transaction of their own; the reader
    // runs reads only.
    if (!m_reader->readOnly(sql))
        return DbStatement(std::make_unique<SqliteImplicitWrite>(*this, sql));
    return m_reader->prepare(sql);
}

int SqlitePooledDb::changes() const
{
    return m_tx ? m_writer->connection().changes() : m_changes;
}

void SqlitePooledDb::begin()
{
    if (m_tx)
        throw DbError("a transaction is open on this connection already");
    m_tx = m_writer->begin();
}

void SqlitePooledDb::commit()
{
    if (!m_tx)
        throw DbError("commit without a transaction");
    // m_tx is cleared before the writer commits, so a throwing commit leaves no ticket for the
    // destructor to roll back again.
    const SqliteWriter::Ticket ticket = std::move(*m_tx);
    m_tx.reset();
    m_writer->commit(ticket);
}

void SqlitePooledDb::rollback()
{
    if (!m_tx)
        return;
    // As in commit(), the ticket leaves m_tx first. With no open transaction this call does
    // nothing.
    const SqliteWriter::Ticket ticket = std::move(*m_tx);
    m_tx.reset();
    m_writer->rollback(ticket);
}
