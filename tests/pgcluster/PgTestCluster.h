#pragma once

#include <string>

// A PostgreSQL server of its own for tests and benchmarks: initdb into a new temporary
// folder, pg_ctl on a free port of 127.0.0.1 with a private socket folder, run as the
// `postgres` user when the process is root. Trust authentication; only this machine
// reaches it. Stopped and its folder removed when the object goes.
class PgTestCluster {
public:
    // durable: fsync as in production (benchmarks). Tests run without it, for speed.
    explicit PgTestCluster(bool durable = false);
    ~PgTestCluster();
    PgTestCluster(const PgTestCluster&) = delete;
    PgTestCluster& operator=(const PgTestCluster&) = delete;

    // The cluster of this test program, started on first use, stopped at exit.
    static PgTestCluster& shared();
    // Whether the test programs run on PostgreSQL: TALLYO_TEST_DB=postgresql.
    static bool chosen();

    bool running() const { return m_running; }
    const std::string& error() const { return m_error; }
    int port() const { return m_port; }

    // Stops and starts the server again (the data stays): a database server going away.
    bool stop();
    bool start();

    // A new empty database; its URI for tallyo-server's --db.
    std::string freshDatabase();
    std::string uri(const std::string& database) const;
    // Runs SQL in the given database (a name or a URI) through psql; its output
    // (unaligned, tuples only) or its error.
    std::string psql(const std::string& database, const std::string& sql) const;

private:
    bool run(const std::string& command) const;

    std::string m_bin;
    std::string m_dir;
    int m_port = 0;
    bool m_durable;
    bool m_running = false;
    std::string m_error;
    int m_databases = 0;
};
