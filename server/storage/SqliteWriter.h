#pragma once

#include "Sqlite.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// The one connection that writes a SQLite shop database, and its group commit.
//
// A durable commit costs a sync of the write-ahead log, and SQLite lets one transaction
// write at a time anyway. So the transactions of all request threads run on this one
// connection, one after the other, each inside a savepoint of a transaction they share
// (a group): a transaction that fails rolls back to its savepoint and undoes nothing of
// the others. While one runs, the next ones queue; when the last of the queue has run,
// it commits the group with one sync. Nobody's commit() returns before that sync, so
// no reply goes out before its data is on disk; a transaction that rolled back waits
// for it too, since what it read may have been written by others of its group.
//
// Transactions of other processes on the same file (the commands, a second server) are
// ordered by SQLite as before: the group's BEGIN IMMEDIATE waits for them.
class SqliteWriter {
public:
    struct Group;
    using Ticket = std::shared_ptr<Group>;

    // maxGroup: the most transactions one sync makes durable; the first of a group waits
    // for the others, so this bounds its wait.
    SqliteWriter(const std::string& path, SqliteSync sync, int maxGroup = 32,
        std::chrono::milliseconds maxWait = std::chrono::milliseconds(10000));
    SqliteWriter(const SqliteWriter&) = delete;
    SqliteWriter& operator=(const SqliteWriter&) = delete;

    // Waits (at most maxWait) until the connection is free, then opens a savepoint for
    // the caller's transaction, in the group's transaction (opened when there is none).
    // Until commit() or rollback() the caller alone uses connection().
    Ticket begin();
    // The transaction's changes stay; returns once the group is durable. Throws DbError
    // when the group could not be committed: then nothing of it was written.
    void commit(const Ticket& ticket);
    // Undoes the transaction's changes; returns once the group it was part of is settled.
    // Throws DbError when the group was lost: what the transaction read may be gone.
    void rollback(const Ticket& ticket);

    SqliteConnection& connection() { return m_conn; }

    struct Counts {
        std::uint64_t transactions = 0; // committed or rolled back in a group
        std::uint64_t groups = 0; // groups committed: the syncs the transactions cost
    };
    Counts counts() const;
    // Returns once at least n threads wait for the connection (tests line transactions
    // up with it).
    void awaitWaiting(int n) const;

private:
    // The end of the holder's turn: hands the connection on to a waiting transaction,
    // or commits the group; returns what made the group fail, empty when it is durable.
    std::string endTurn(const Ticket& group);
    void release(std::unique_lock<std::mutex>& lock);

    SqliteConnection m_conn;
    const int m_maxGroup;
    const std::chrono::milliseconds m_maxWait;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    mutable std::condition_variable m_arrivals;
    bool m_busy = false; // a transaction, or the group's commit, holds the connection
    std::thread::id m_holder;
    int m_waiting = 0;
    Ticket m_group; // the open group, joined by the next transaction
    Counts m_counts;
};

// A connection of the pool of a SQLite shop database: reads outside a transaction go to
// its own connection (which sees only durable data), transactions to the shared writer.
// A statement that writes outside a transaction runs as a transaction of its own there;
// exec() outside a transaction (upkeep such as a checkpoint) runs on the own connection.
class SqlitePooledDb : public Db {
public:
    SqlitePooledDb(std::unique_ptr<SqliteConnection> reader, std::shared_ptr<SqliteWriter> writer);
    ~SqlitePooledDb() override;

    DbEngine engine() const override { return DbEngine::Sqlite; }
    void exec(const std::string& sql) override;
    using Db::prepare;
    DbStatement prepare(const char* sql) override;
    int changes() const override;
    void begin() override;
    void commit() override;
    void rollback() override;
    // The writer runs one transaction at a time: names need no lock.
    void lockName(const std::string&) override { }
    const char* rowLock() const override { return ""; }

    // A transaction of its own on the writer around work(connection).
    template <typename Work> void alone(Work&& work);
    void noteChanges(int changes) { m_changes = changes; }

private:
    std::unique_ptr<SqliteConnection> m_reader;
    std::shared_ptr<SqliteWriter> m_writer;
    std::optional<SqliteWriter::Ticket> m_tx;
    int m_changes = 0;
};

template <typename Work> void SqlitePooledDb::alone(Work&& work)
{
    auto ticket = m_writer->begin();
    try {
        work(m_writer->connection());
    } catch (...) {
        try {
            m_writer->rollback(ticket);
        } catch (...) {
        }
        throw;
    }
    m_writer->commit(ticket);
}
