#include "Postgres.h"

#include <libpq-fe.h>

#include <poll.h>

#include <atomic>
#include <cstdlib>
#include <utility>

namespace {
void quiet(void*, const char*) { }

std::atomic<std::uint64_t> gRoundTrips { 0 };

void roundTrip()
{
    gRoundTrips.fetch_add(1, std::memory_order_relaxed);
}

// Whether the statement starts with the word (letters compared without case).
bool startsWith(const char* sql, const char* word)
{
    while (*sql == ' ' || *sql == '\n' || *sql == '\t')
        ++sql;
    for (; *word; ++word, ++sql)
        if ((*sql | 0x20) != (*word | 0x20))
            return false;
    return *sql == '\0' || *sql == ' ' || *sql == '\n' || *sql == '(' || *sql == ';';
}

struct Result {
    PGresult* r = nullptr;
    ~Result() { PQclear(r); }
};
}

class PgStatement : public DbStatementImpl {
public:
    PgStatement(PgConnection& db, const std::string& name, int parameters, bool readOnly)
        : m_db(db)
        , m_name(name)
        , m_readOnly(readOnly)
        , m_values(static_cast<size_t>(parameters))
        , m_null(static_cast<size_t>(parameters), true)
    {
    }
    ~PgStatement() override { PQclear(m_result); }
    PgStatement(const PgStatement&) = delete;
    PgStatement& operator=(const PgStatement&) = delete;

    void bind(int index, std::int64_t value) override { bind(index, std::to_string(value)); }
    void bind(int index, const std::string& value) override
    {
        check(index);
        m_values[static_cast<size_t>(index - 1)] = value;
        m_null[static_cast<size_t>(index - 1)] = false;
    }
    void bindNull(int index) override
    {
        check(index);
        m_null[static_cast<size_t>(index - 1)] = true;
    }
    bool step() override
    {
        if (!m_result) {
            if (m_answer)
                take();
            else
                execute();
        }
        return ++m_row < PQntuples(m_result);
    }
    std::int64_t integer(int column) const override
    {
        const char* v = PQgetvalue(m_result, m_row, column);
        if (v[0] == 't' && v[1] == 0)
            return 1;
        if (v[0] == 'f' && v[1] == 0)
            return 0;
        return std::strtoll(v, nullptr, 10);
    }
    std::string text(int column) const override
    {
        return std::string(
            PQgetvalue(m_result, m_row, column), static_cast<size_t>(PQgetlength(m_result, m_row, column)));
    }
    bool isNull(int column) const override { return PQgetisnull(m_result, m_row, column) != 0; }
    void send() override
    {
        if (!m_db.m_pipeline || writesAmongReads()) {
            while (step()) { }
            return;
        }
        const auto values = valueArray();
        m_db.queued(PQsendQueryPrepared(
            m_db.m_conn, m_name.c_str(), static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0));
    }
    bool sendAhead() override
    {
        if (!m_db.m_pipeline || m_result || m_answer || writesAmongReads())
            return false;
        queue();
        return true;
    }

private:
    // A statement that may write, among reads that go out together outside a transaction:
    // it waits until they are done and goes out on its own, counted as a possible commit.
    bool writesAmongReads() const { return m_db.m_readsOnly && !m_readOnly; }
    void check(int index) const
    {
        if (index < 1 || static_cast<size_t>(index) > m_values.size())
            throw DbError("bind: no parameter " + std::to_string(index) + " in " + m_name);
    }
    std::vector<const char*> valueArray() const
    {
        std::vector<const char*> values(m_values.size());
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = m_null[i] ? nullptr : m_values[i].c_str();
        return values;
    }
    // Queued in the pipeline with a place for its answer.
    void queue()
    {
        const auto values = valueArray();
        auto answer = std::make_shared<PgConnection::Answer>();
        m_db.queued(PQsendQueryPrepared(m_db.m_conn, m_name.c_str(), static_cast<int>(values.size()), values.data(),
                        nullptr, nullptr, 0),
            {}, answer);
        m_answer = std::move(answer);
    }
    // The answer of the queued statement, after the sync that brings it.
    void take()
    {
        if (!m_answer->arrived) {
            // The queue it was in was given up (a statement before it failed).
            if (!m_db.m_pipeline)
                throw DbError("step: " + m_name + " was not carried out");
            m_db.sync();
        }
        m_result = std::exchange(m_answer->result, nullptr);
        m_answer.reset();
        if (!m_result)
            throw DbError("step: " + m_name + " was not carried out");
        m_db.m_changes = std::atoi(PQcmdTuples(m_result));
    }
    void execute()
    {
        if (writesAmongReads())
            m_db.endReads();
        if (m_db.m_pipeline) {
            queue();
            take();
            return;
        }
        const auto values = valueArray();
        m_db.beforeSend(!m_readOnly && PQtransactionStatus(m_db.m_conn) == PQTRANS_IDLE);
        roundTrip();
        m_result = PQexecPrepared(
            m_db.m_conn, m_name.c_str(), static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0);
        const auto status = PQresultStatus(m_result);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            PGresult* failed = m_result;
            m_result = nullptr;
            m_db.fail("step", failed);
        }
        m_db.m_changes = std::atoi(PQcmdTuples(m_result));
    }

    PgConnection& m_db;
    std::string m_name;
    bool m_readOnly;
    std::vector<std::string> m_values;
    std::vector<bool> m_null;
    PGresult* m_result = nullptr;
    std::shared_ptr<PgConnection::Answer> m_answer; // sent, its answer not yet taken
    int m_row = -1;
};

PgConnection::Answer::~Answer()
{
    PQclear(result);
}

std::uint64_t PgConnection::roundTrips()
{
    return gRoundTrips.load(std::memory_order_relaxed);
}

bool PgConnection::isUri(const std::string& where)
{
    return where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0;
}

PgConnection::PgConnection(const std::string& uri)
{
    // The URI's own settings win over these defaults (they come after them).
    const char* keys[] = { "connect_timeout", "client_encoding", "application_name", "dbname", nullptr };
    const char* values[] = { "5", "UTF8", "tallyo-server", uri.c_str(), nullptr };
    m_conn = PQconnectdbParams(keys, values, 1);
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        std::string why = m_conn ? PQerrorMessage(m_conn) : "out of memory";
        while (!why.empty() && (why.back() == '\n' || why.back() == ' '))
            why.pop_back();
        PQfinish(m_conn);
        m_conn = nullptr;
        throw DbError("cannot connect to PostgreSQL: " + why);
    }
    PQsetNoticeProcessor(m_conn, quiet, nullptr);
}

PgConnection::~PgConnection()
{
    PQfinish(m_conn);
}

bool PgConnection::usable() const
{
    return !closedByServer() && PQtransactionStatus(m_conn) == PQTRANS_IDLE
        && PQpipelineStatus(m_conn) == PQ_PIPELINE_OFF;
}

bool PgConnection::closedByServer() const
{
    if (m_lost || PQstatus(m_conn) != CONNECTION_OK)
        return m_lost = true;
    // Nothing is sent to an idle connection (no LISTEN here). Whatever is there is the
    // server saying goodbye when it shut down or restarted, and perhaps not yet the end of
    // the stream that makes libpq see the connection broken: it is not used again.
    pollfd p { PQsocket(m_conn), POLLIN, 0 };
    if (poll(&p, 1, 0) != 0) {
        PQconsumeInput(m_conn);
        m_lost = true;
    }
    return m_lost;
}

void PgConnection::beforeSend(bool mayCommit)
{
    // Inside a transaction a lost connection loses the transaction, nothing committed: the
    // statement's own failure tells. Outside one, a statement sent could commit.
    const auto state = PQtransactionStatus(m_conn);
    if ((state == PQTRANS_IDLE || state == PQTRANS_UNKNOWN) && closedByServer())
        throw DbConnectionLost("PostgreSQL closed the connection (it stopped or restarted)");
    if (mayCommit)
        noteCommitSent();
}

void PgConnection::fail(const std::string& what, PGresult* result)
{
    std::string why = result ? PQresultErrorMessage(result) : "";
    if (why.empty())
        why = PQerrorMessage(m_conn);
    PQclear(result);
    while (!why.empty() && (why.back() == '\n' || why.back() == ' '))
        why.pop_back();
    if (PQstatus(m_conn) != CONNECTION_OK) {
        m_lost = true;
        throw DbConnectionLost(what + ": " + why);
    }
    throw DbError(what + ": " + why);
}

void PgConnection::beginReads()
{
    if (m_pipeline)
        return; // inside a transaction: its pipeline carries them already
    beforeSend(false);
    if (PQenterPipelineMode(m_conn) != 1)
        return;
    m_pipeline = true;
    m_readsOnly = true;
}

void PgConnection::endReads() noexcept
{
    if (!m_readsOnly)
        return;
    try {
        // Reads sent ahead that nobody waited for: their answers are taken and dropped.
        if (!m_queue.empty())
            sync();
        leavePipeline();
    } catch (...) {
        // A failed read is told to whoever reads it ("was not carried out"); a pipeline
        // that cannot be left is a connection not used again.
        if (m_pipeline)
            m_lost = true;
    }
    m_pipeline = false;
    m_readsOnly = false;
}

void PgConnection::begin()
{
    endReads();
    beforeSend(false);
    if (PQenterPipelineMode(m_conn) != 1) {
        exec("BEGIN");
        return;
    }
    m_pipeline = true;
    queued(PQsendQueryParams(m_conn, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0));
}

void PgConnection::commit()
{
    if (!m_pipeline) {
        exec("COMMIT");
        return;
    }
    beforeSend(true);
    queued(PQsendQueryParams(m_conn, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0));
    sync();
    leavePipeline();
}

void PgConnection::rollback()
{
    if (m_pipeline) {
        // What failed in the queue is undone with the rest.
        try {
            sync();
        } catch (const DbConnectionLost&) {
            throw;
        } catch (const DbError&) {
        }
        leavePipeline();
    }
    exec("ROLLBACK");
}

void PgConnection::queued(int sent, const std::string& prepared, std::shared_ptr<Answer> answer)
{
    if (sent != 1) {
        // Nothing can be sent: the connection is gone; what was queued is lost with it.
        m_queue.clear();
        m_pipeline = m_readsOnly = false;
        m_lost = true;
        throw DbConnectionLost(std::string("send: ") + PQerrorMessage(m_conn));
    }
    m_queue.push_back({ prepared, std::move(answer) });
}

void PgConnection::sync()
{
    const auto queue = std::move(m_queue);
    m_queue.clear();
    roundTrip();
    if (PQpipelineSync(m_conn) != 1) {
        m_pipeline = m_readsOnly = false;
        m_lost = true;
        throw DbConnectionLost(std::string("sync: ") + PQerrorMessage(m_conn));
    }
    PGresult* failed = nullptr;
    bool unanswered = false; // a statement read by someone got no result of its own
    for (const auto& command : queue) {
        PGresult* r = PQgetResult(m_conn);
        if (!r) {
            // The connection broke: libpq has no answers for the rest.
            PQclear(failed);
            m_pipeline = m_readsOnly = false;
            m_lost = true;
            throw DbConnectionLost(std::string("step: ") + PQerrorMessage(m_conn));
        }
        // Each command's answer ends with a null result.
        while (PGresult* more = PQgetResult(m_conn))
            PQclear(more);
        const auto status = PQresultStatus(r);
        const bool good = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        if (!good && !command.prepared.empty()) {
            // Not prepared (it failed or was skipped after a failure): prepared again when next used.
            m_prepared.erase(command.prepared);
        }
        if (command.answer)
            command.answer->arrived = true;
        if (!good && !failed && status != PGRES_PIPELINE_ABORTED) {
            failed = r;
        } else if (good && command.answer) {
            command.answer->result = r;
        } else {
            unanswered = unanswered || (!good && command.answer);
            PQclear(r);
        }
    }
    PGresult* end = PQgetResult(m_conn);
    const bool synced = end && PQresultStatus(end) == PGRES_PIPELINE_SYNC;
    PQclear(end);
    if (!synced) {
        PQclear(failed);
        m_pipeline = m_readsOnly = false;
        m_lost = true;
        throw DbConnectionLost(std::string("sync: ") + PQerrorMessage(m_conn));
    }
    if (failed || unanswered) {
        leavePipeline();
        fail("step", failed);
    }
    if (m_readsOnly)
        leavePipeline();
}

void PgConnection::leavePipeline()
{
    m_readsOnly = false;
    if (m_pipeline && PQexitPipelineMode(m_conn) != 1) {
        m_lost = true;
        m_pipeline = false;
        throw DbConnectionLost(std::string("pipeline: ") + PQerrorMessage(m_conn));
    }
    m_pipeline = false;
}

void PgConnection::exec(const std::string& sql)
{
    endReads();
    if (m_pipeline) {
        // Several statements in one text go out the simple way, after the queue.
        sync();
        leavePipeline();
    }
    // BEGIN and ROLLBACK commit nothing, nor does a statement inside a transaction.
    const bool idle = PQtransactionStatus(m_conn) == PQTRANS_IDLE;
    beforeSend(startsWith(sql.c_str(), "COMMIT")
        || (idle && !startsWith(sql.c_str(), "BEGIN") && !startsWith(sql.c_str(), "ROLLBACK")
            && !startsWith(sql.c_str(), "SELECT")));
    roundTrip();
    Result r { PQexec(m_conn, sql.c_str()) };
    const auto status = PQresultStatus(r.r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        PGresult* failed = r.r;
        r.r = nullptr;
        fail("exec", failed);
    }
    m_changes = std::atoi(PQcmdTuples(r.r));
}

std::string PgConnection::dialect(const char* sql, int& parameters)
{
    std::string out;
    parameters = 0;
    int next = 0;
    bool quoted = false;
    for (const char* p = sql; *p; ++p) {
        if (*p == '\'')
            quoted = !quoted;
        if (quoted || *p != '?') {
            out += *p;
            continue;
        }
        int n = 0;
        while (p[1] >= '0' && p[1] <= '9')
            n = n * 10 + (*++p - '0');
        if (n == 0)
            n = ++next;
        if (n > parameters)
            parameters = n;
        out += "$" + std::to_string(n);
    }
    return out;
}

DbStatement PgConnection::prepare(const char* sql)
{
    auto it = m_prepared.find(std::string_view(sql));
    if (it == m_prepared.end()) {
        Prepared p;
        const std::string text = dialect(sql, p.parameters);
        p.name = "s" + std::to_string(++m_names);
        p.readOnly = startsWith(sql, "SELECT");
        if (m_pipeline) {
            it = m_prepared.emplace(sql, p).first;
            queued(PQsendPrepare(m_conn, p.name.c_str(), text.c_str(), 0, nullptr), sql);
            return DbStatement(std::make_unique<PgStatement>(*this, p.name, p.parameters, p.readOnly));
        }
        beforeSend(false);
        roundTrip();
        Result r { PQprepare(m_conn, p.name.c_str(), text.c_str(), 0, nullptr) };
        if (PQresultStatus(r.r) != PGRES_COMMAND_OK) {
            PGresult* failed = r.r;
            r.r = nullptr;
            fail("prepare", failed);
        }
        it = m_prepared.emplace(sql, p).first;
    }
    return DbStatement(
        std::make_unique<PgStatement>(*this, it->second.name, it->second.parameters, it->second.readOnly));
}

void PgConnection::lockName(const std::string& name)
{
    // Its answer is not waited for: the statements after it run once the lock is held.
    prepare("SELECT pg_advisory_xact_lock(hashtextextended(?, 0))").bind(1, name).send();
}
