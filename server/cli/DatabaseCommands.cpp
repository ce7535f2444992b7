#include "DatabaseCommands.h"

#include "Postgres.h"
#include "ShopBackup.h"
#include "ShopMigration.h"

#include <iostream>

namespace cli {

int backupCommand(const Args& a, const std::string& db)
{
    if (PgConnection::isUri(db)) {
        std::cerr << "tallyo-server: a PostgreSQL database is backed up with pg_dump\n";
        return 1;
    }
    shopbackup::copy(db, a.words[1], a.get("force").has_value());
    std::cout << "backup written to " << a.words[1] << "\n";
    return 0;
}

int restoreCommand(const Args& a, const std::string& db)
{
    if (PgConnection::isUri(db)) {
        std::cerr << "tallyo-server: a PostgreSQL database is restored with pg_restore\n";
        return 1;
    }
    const std::string kept = shopbackup::restore(db, a.words[1], nowMs());
    std::cout << db << " restored from " << a.words[1] << "\n";
    if (!kept.empty())
        std::cout << "the database it replaced is kept as " << kept << "\n";
    return 0;
}

int migrateCommand(const Args& a)
{
    const auto from = a.get("from");
    const auto to = a.get("to");
    if (!from || !to || a.words.size() != 1) {
        std::cerr << kUsage;
        return 2;
    }
    try {
        long long rows = 0;
        for (const auto& [table, count] : shopmigration::copy(*from, *to)) {
            std::cout << table << ": " << count << "\n";
            rows += count;
        }
        std::cout << rows << " rows copied from " << *from << "\n";
    } catch (const std::exception& e) {
        std::cerr << "tallyo-server: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}
