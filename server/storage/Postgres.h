#pragma once

#include "Database.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

// PostgreSQL through libpq: one connection, its statements prepared once by name. The
// server's "?" and "?N" placeholders become "$N"; every value goes as text, and the
// server reads the column types from the statement.
class PgConnection : public Db {
public:
    // uri: "postgresql://user:password@host:port/database?..." (libpq's connection URI).
    explicit PgConnection(const std::string& uri);
    ~PgConnection() override;
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    static bool isUri(const std::string& where);
    // Round trips to the database server made by every connection of this process so far
    // (a statement on its own, a prepare, or a pipeline's queue with its sync): what a
    // benchmark divides by its requests.
    static std::uint64_t roundTrips();

    DbEngine engine() const override { return DbEngine::Postgres; }
    void exec(const std::string& sql) override;
    using Db::prepare;
    DbStatement prepare(const char* sql) override;
    int changes() const override { return m_changes; }
    // A transaction goes out in libpq's pipeline mode: BEGIN, and statements sent with
    // send(), wait for the next statement whose answer is needed, or the COMMIT, and travel
    // with it in one round trip.
    void begin() override;
    void commit() override;
    void rollback() override;
    void lockName(const std::string& name) override;
    const char* rowLock() const override { return " FOR UPDATE"; }
    bool usable() const override;
    // Pipeline mode without BEGIN: reads sent ahead go out with the first statement whose
    // answer is waited for, and the pipeline is left after that round trip.
    void beginReads() override;
    void endReads() noexcept override;

    // The placeholders "?" and "?N" as "$N"; parameters gets how many there are.
    static std::string dialect(const char* sql, int& parameters);

private:
    friend class PgStatement;
    [[noreturn]] void fail(const std::string& what, pg_result* result);
    // Called before a statement goes out: throws DbConnectionLost, sending nothing, when
    // the server has already said goodbye; counts the statement when it may commit.
    void beforeSend(bool mayCommit);
    // Whether an idle connection has been closed by the server: anything it sends to an
    // idle connection is its goodbye (a shutdown's error message, the end of the stream).
    bool closedByServer() const;
    // The answer of a command in the pipeline that someone reads: filled in by sync().
    struct Answer {
        pg_result* result = nullptr;
        bool arrived = false;
        ~Answer();
    };
    // Queues a command in the pipeline; prepared: the statement it prepares, if it does;
    // answer: where its result goes, if it is read.
    void queued(int sent, const std::string& prepared = {}, std::shared_ptr<Answer> answer = {});
    // Sends the queue with a sync and waits for every answer: throws the first failure
    // (the pipeline is then left), else hands each result to its Answer.
    void sync();
    void leavePipeline();

    pg_conn* m_conn = nullptr;
    struct Prepared {
        std::string name;
        int parameters = 0;
        bool readOnly = false; // a SELECT: commits nothing even outside a transaction
    };
    std::map<std::string, Prepared, std::less<>> m_prepared;
    int m_changes = 0;
    int m_names = 0;
    bool m_pipeline = false;
    // The pipeline carries reads outside a transaction (beginReads): nothing it holds can
    // commit, and it is left after its first sync.
    bool m_readsOnly = false;
    // The commands queued in the pipeline.
    struct Queued {
        std::string prepared; // the statement it prepares, else ""
        std::shared_ptr<Answer> answer; // where its result goes, when it is read
    };
    std::vector<Queued> m_queue;
    mutable bool m_lost = false;
};
