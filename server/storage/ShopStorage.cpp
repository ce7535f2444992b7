#include "ShopStorage.h"

#include "AttendanceStore.h"
#include "AuditStore.h"
#include "GoodsStore.h"
#include "LoginStore.h"
#include "MemberStore.h"
#include "OverviewStore.h"
#include "Postgres.h"
#include "SalesStore.h"
#include "ShopBackup.h"
#include "ShiftStore.h"

#include <chrono>
#include <iostream>

namespace {
// A shop of an older schema is copied beside itself before the upgrade changes it: an
// upgrade that goes wrong, or an older server put back, finds the shop as it was.
void keepCopyBeforeUpgrade(Db& db, const std::string& file)
{
    int version = 0;
    {
        auto q = db.prepare("PRAGMA user_version");
        if (q.step())
            version = static_cast<int>(q.integer(0));
    }
    if (version == 0 || version >= ShopStorage::kSchemaVersion)
        return;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const std::string kept
        = shopbackup::keepBeforeUpgrade(file, std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    std::cerr << "tallyo-server: " << file << " is upgraded from schema " << version << " to "
              << ShopStorage::kSchemaVersion << "; the database as it was is kept as " << kept << std::endl;
}
}

ShopStorage::ShopStorage(const std::string& where, int connections, SqliteSync sync)
    : m_engine(PgConnection::isUri(where) ? DbEngine::Postgres : DbEngine::Sqlite)
    , m_writer(m_engine == DbEngine::Sqlite ? std::make_shared<SqliteWriter>(where, sync) : nullptr)
    , m_pool(
          [where, sync, writer = m_writer]() -> std::unique_ptr<Db> {
              if (!writer)
                  return std::make_unique<PgConnection>(where);
              return std::make_unique<SqlitePooledDb>(std::make_unique<SqliteConnection>(where, sync), writer);
          },
          connections)
{
    auto db = m_pool.acquire();
    if (m_engine == DbEngine::Sqlite)
        keepCopyBeforeUpgrade(*db, where);
    upgrade(*db, m_engine);
}

const std::vector<const SubjectSchema*>& ShopStorage::subjects()
{
    static const std::vector<const SubjectSchema*> all { &loginSchema(), &goodsSchema(), &memberSchema(),
        &salesSchema(), &attendanceSchema(), &auditSchema(), &shiftSchema(), &overviewSchema() };
    return all;
}

std::vector<TableInfo> ShopStorage::tables()
{
    std::vector<TableInfo> out;
    for (const SubjectSchema* subject : subjects())
        out.insert(out.end(), subject->tables.begin(), subject->tables.end());
    return out;
}

// Brings the schema from the version the database has to kSchemaVersion, each version's
// steps of every subject together, in one transaction. On PostgreSQL, instances that start
// together wait for each other on the advisory lock, so the schema is made once.
void ShopStorage::upgrade(Db& db, DbEngine engine)
{
    const bool postgres = engine == DbEngine::Postgres;
    DbTransaction tx(db);
    int version = 0;
    if (postgres) {
        db.lockName("tallyo schema");
        db.exec("CREATE TABLE IF NOT EXISTS schema_version(version BIGINT NOT NULL)");
        auto q = db.prepare("SELECT version FROM schema_version");
        if (q.step())
            version = static_cast<int>(q.integer(0));
        else
            db.exec("INSERT INTO schema_version(version) VALUES(0)");
    } else {
        auto q = db.prepare("PRAGMA user_version");
        if (q.step())
            version = static_cast<int>(q.integer(0));
    }
    if (version > kSchemaVersion)
        throw DbError("the database was written by a newer tallyo-server (schema " + std::to_string(version) + ")");
    // A version may have steps on one engine only (PostgreSQL databases start at version 3).
    for (int next = version + 1; next <= kSchemaVersion; ++next)
        for (const SubjectSchema* subject : subjects())
            for (const SchemaStep& step : postgres ? subject->postgres : subject->sqlite)
                if (step.version == next)
                    db.exec(step.sql);
    if (version < kSchemaVersion) {
        if (postgres)
            db.prepare("UPDATE schema_version SET version = ?").bind(1, std::int64_t(kSchemaVersion)).run();
        else
            db.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
    }
    tx.commit();
}
