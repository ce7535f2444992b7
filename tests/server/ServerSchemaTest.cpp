// Each subject keeps its tables' SQL for both engines apart; what binds them is the
// table list a move to another database copies. A column or table added on one side
// only would be lost in a move, or break the other engine: the schema that a fresh
// database gets must be exactly the listed one, on either engine.
#include "ShopServerFixture.h"

#include <set>
#include <sstream>

namespace {

std::set<std::string> listedColumns(const TableInfo& t, bool postgres)
{
    std::set<std::string> out;
    std::stringstream in(t.columns);
    std::string column;
    while (std::getline(in, column, ',')) {
        column.erase(0, column.find_first_not_of(' '));
        // SQLite numbers every row by itself; PostgreSQL needs the column.
        if (column != "rowid" || postgres)
            out.insert(column);
    }
    return out;
}

}

class SchemaTest : public ShopServerTest {
protected:
    std::set<std::string> tablesInDatabase()
    {
        auto db = m_service->storage().db();
        auto q = db->prepare(onPostgres()
                ? "SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema()"
                : "SELECT name FROM sqlite_master WHERE type = 'table'");
        std::set<std::string> out;
        while (q.step())
            out.insert(q.text(0));
        return out;
    }

    std::set<std::string> columnsInDatabase(const std::string& table)
    {
        auto db = m_service->storage().db();
        std::set<std::string> out;
        if (onPostgres()) {
            auto q = db->prepare("SELECT column_name FROM information_schema.columns "
                                 "WHERE table_schema = current_schema() AND table_name = ?");
            q.bind(1, table);
            while (q.step())
                out.insert(q.text(0));
        } else {
            auto q = db->prepare("SELECT name FROM pragma_table_info(?)");
            q.bind(1, table);
            while (q.step())
                out.insert(q.text(0));
        }
        return out;
    }
};

TEST_F(SchemaTest, AFreshDatabaseHasExactlyTheTablesAndColumnsAMoveCopies)
{
    std::set<std::string> listed;
    for (const TableInfo& t : ShopStorage::tables()) {
        EXPECT_TRUE(listed.insert(t.name).second) << t.name << " is listed twice";
        EXPECT_EQ(columnsInDatabase(t.name), listedColumns(t, onPostgres())) << t.name;
    }
    // Besides the listed tables only those of the moment and the engine's own.
    std::set<std::string> others;
    for (const std::string& name : tablesInDatabase())
        if (!listed.count(name))
            others.insert(name);
    const std::set<std::string> expected = onPostgres()
        ? std::set<std::string> { "login_tokens", "pin_failures", "schema_version" }
        : std::set<std::string> { "pin_failures" };
    EXPECT_EQ(others, expected);
    EXPECT_EQ(listed.size(), 23u);
}
