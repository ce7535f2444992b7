/*
 * Moves a shop from a SQLite file into an empty PostgreSQL database. Constructing both ShopStorage
 * objects upgrades the file and creates the target schema first. Then, in one target transaction,
 * each table is checked to be empty and the seeded categories are removed. Each table's rows are
 * then read in its order and inserted under the same column list. Tables come in
 * ShopStorage::tables() order, parents first, so a row that refers to another finds it already
 * copied.
 */
#include "ShopMigration.h"

#include "Postgres.h"
#include "ShopStorage.h"

#include <filesystem>
#include <map>
#include <stdexcept>

namespace shopmigration {

namespace {
    // Counts the columns as commas plus one: "id, name, price" gives 3.
    int columnCount(const char* columns)
    {
        int n = 1;
        for (const char* p = columns; *p; ++p)
            n += *p == ',';
        return n;
    }
}

std::vector<std::pair<std::string, long long>> copy(const std::string& from, const std::string& to)
{
    if (PgConnection::isUri(from) || !std::filesystem::exists(from))
        throw std::runtime_error("no SQLite shop at " + from);
    if (!PgConnection::isUri(to))
        throw std::runtime_error("--to needs a postgresql:// URI, not " + to);
    ShopStorage source(from, 1);
    ShopStorage target(to, 1);
    auto in = source.db();
    auto out = target.db();

    DbTransaction tx(*out);
    // The same named lock the schema upgrade takes, so this copy never overlaps the upgrade of a
    // server starting on the same database.
    out->lockName("tallyo schema");
    for (const TableInfo& t : ShopStorage::tables()) {
        // The categories are the ones every new database starts with.
        const std::string sql = std::string("SELECT COUNT(*) FROM ") + t.name
            + (std::string(t.name) == "categories" ? " WHERE id NOT IN (1, 2, 3, 11, 12, 13, 21, 22, 31)" : "");
        auto q = out->prepare(sql);
        q.step();
        if (q.integer(0) > 0)
            throw std::runtime_error(std::string("the target database is not empty (the table ") + t.name
                + " has rows): a shop moves only into a new, empty database");
    }
    // Removes the rows every new database starts with, so the shop's own categories can come in
    // with their own ids.
    out->exec("DELETE FROM categories");

    std::vector<std::pair<std::string, long long>> copied;
    // Rows are read while the target transaction is still open, and nothing reaches the target
    // until the commit below.
    DbTransaction reading(*in); // one consistent state of the file
    for (const TableInfo& t : ShopStorage::tables()) {
        const int n = columnCount(t.columns);
        std::string insert = std::string("INSERT INTO ") + t.name + "(" + t.columns + ") VALUES(";
        for (int i = 0; i < n; ++i)
            insert += i ? ", ?" : "?";
        insert += ")";
        auto rows = in->prepare(std::string("SELECT ") + t.columns + " FROM " + t.name + " ORDER BY " + t.order);
        long long count = 0;
        while (rows.step()) {
            auto row = out->prepare(insert);
            for (int i = 0; i < n; ++i) {
                // A NULL stays NULL; every other value is read as text and bound as text.
                if (rows.isNull(i))
                    row.bindNull(i + 1);
                else
                    row.bind(i + 1, rows.text(i));
            }
            row.run();
            ++count;
        }
        // With is_called false, the sequence's next value is one above the highest copied value,
        // or 1 for an empty table: ids up to 40 make the next new row 41.
        if (t.identity) {
            // New rows are numbered on from the highest copied one.
            out->prepare(std::string("SELECT setval(pg_get_serial_sequence('") + t.name + "', '" + t.identity
                   + "'), COALESCE(MAX(" + t.identity + "), 0) + 1, false) FROM " + t.name)
                .run();
        }
        copied.emplace_back(t.name, count);
    }
    tx.commit();
    return copied;
}

}
