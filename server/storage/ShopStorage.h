#pragma once

#include "Schema.h"
#include "Sqlite.h"
#include "SqliteWriter.h"

#include <memory>
#include <string>
#include <vector>

// The server's database: a pool of connections and the schema, which each subject's
// store (LoginStore, GoodsStore, MemberStore, SalesStore, AttendanceStore, AuditStore,
// ShiftStore)
// keeps with its own SQL. `where` is a file path for the embedded SQLite file (WAL
// mode), or a "postgresql://" URI for a PostgreSQL database that several server
// instances may share. The schema is created or upgraded in one transaction on either
// engine and carries its version (SQLite: PRAGMA user_version; PostgreSQL: the
// schema_version table). On SQLite the pool's connections read, and every transaction
// runs on one writer that makes the transactions of concurrent requests durable together.
class ShopStorage {
public:
    ShopStorage(const std::string& where, int connections, SqliteSync sync = SqliteSync::Full);
    DbPool::Lease db() { return m_pool.acquire(); }
    void dropIdleConnections() { m_pool.dropIdle(); }
    DbEngine engine() const { return m_engine; }
    // SQLite: the one connection that writes, with its group commit; null on PostgreSQL.
    SqliteWriter* sqliteWriter() { return m_writer.get(); }

    static constexpr int kSchemaVersion = 12;
    // Every subject's share of the schema, in the order they are created.
    static const std::vector<const SubjectSchema*>& subjects();
    // The tables of a shop, parents before the tables that refer to them.
    static std::vector<TableInfo> tables();

private:
    static void upgrade(Db& db, DbEngine engine);
    DbEngine m_engine;
    std::shared_ptr<SqliteWriter> m_writer;
    DbPool m_pool;
};
