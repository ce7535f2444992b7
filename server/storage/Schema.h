#pragma once

#include <string>
#include <vector>

// One subject's share of the shop's schema: its tables, and the SQL that brings them to
// each schema version on either engine. The subjects' shares together are the schema;
// ShopStorage runs them in one transaction, version by version.
struct SchemaStep {
    int version; // the schema version this step brings the subject's tables to
    std::string sql;
};

// A table of the shop: what a move to another database copies, row by row.
struct TableInfo {
    const char* name;
    const char* columns; // every column, in the order a copy reads and writes them
    const char* order; // the order a copy reads the rows in: parents before children
    const char* identity = nullptr; // the column PostgreSQL numbers by itself, or nullptr
};

struct SubjectSchema {
    // Parents before the tables that refer to them. Tables of the moment (login tokens,
    // counts of wrong PINs) are left out: they are not part of a shop that moves.
    std::vector<TableInfo> tables;
    std::vector<SchemaStep> sqlite; // SQLite files exist since version 1
    std::vector<SchemaStep> postgres; // PostgreSQL databases since version 3
};
