#pragma once

#include "Database.h"

#include <map>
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

    DbEngine engine() const override { return DbEngine::Postgres; }
    void exec(const std::string& sql) override;
    using Db::prepare;
    DbStatement prepare(const char* sql) override;
    int changes() const override { return m_changes; }
    void begin() override { exec("BEGIN"); }
    void commit() override { exec("COMMIT"); }
    void rollback() override { exec("ROLLBACK"); }
    void lockName(const std::string& name) override;
    const char* rowLock() const override { return " FOR UPDATE"; }
    bool usable() const override;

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

    pg_conn* m_conn = nullptr;
    struct Prepared {
        std::string name;
        int parameters = 0;
        bool readOnly = false; // a SELECT: commits nothing even outside a transaction
    };
    std::map<std::string, Prepared, std::less<>> m_prepared;
    int m_changes = 0;
    mutable bool m_lost = false;
};
