#pragma once

#include "core/Amount.h"
#include "core/Errors.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <map>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A database failure: SQLite's message and the statement.
class DatabaseError : public TallyoError {
public:
    using TallyoError::TallyoError;
};

// One column value of a fetched row. Money and points columns hold INTEGER
// ten-thousandths; read them with asAmount().
class Field {
public:
    Field() = default;
    explicit Field(QVariant v)
        : m_value(std::move(v))
    {
    }

    bool isNull() const { return m_value.isNull() || !m_value.isValid(); }
    // Text of the value; NULL reads as the empty text.
    QString asString() const;
    // Strict integer conversion; raises ConversionError for NULL or a non-number.
    int asInteger() const;
    qint64 asInt64() const;
    // Money column (INTEGER ten-thousandths); raises ConversionError for NULL.
    Amount asAmount() const;
    // Money column, or nothing when NULL (a sum over no rows).
    std::optional<Amount> asOptionalAmount() const;
    const QVariant& value() const { return m_value; }

private:
    QVariant m_value;
};

class Database {
public:
    // Opens (and creates when missing) the SQLite file with the four tables.
    explicit Database(const QString& file);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* handle() const { return m_db; }
    const QString& file() const { return m_file; }
    // A prepared statement for this text, kept for reuse (the per-key path must not
    // prepare statements again).
    sqlite3_stmt* prepared(const QString& sql);
    void exec(const QString& sql); // unparameterised schema or pragma work
    bool inTransaction() const;
    // Rows inserted, changed or deleted through this connection since it was opened.
    // The program is the only writer of its tables, so an unchanged count means that
    // nothing was written since it was last read.
    qint64 changeCount() const;

    // 2: index on chuku.shuliang for the best- and worst-seller rankings.
    // 3: the outbox of account-mode sales waiting for the shop server.
    // 4: each outbox sale's own retry time (next_try, ms since the epoch), and the undoing
    //    of a WeChat charge left open when the customer paid cash (undo, undo_attempts,
    //    undo_next_try, undo_error).
    // 5: the stored sale behind the sold lines (sale: its number, time, cashier, member,
    //    payment and totals; sale_line: each line as sold, with its chuku row), and
    //    refunds as documents of their own (refund, refund_line), linked to a sale's lines.
    // 6: account mode's copy of the shop's goods (goods, and goods_sync with the goods
    //    version it holds), and each outbox sale's goods version (goods_version, 0: none).
    // 7: shifts of the till (shift, cash_move; sale.shift and refund.shift), a closed
    //    shift kept unchanged by triggers; indexes for the sums by day and payment.
    // 8: what the owner did with a refused outbox sale: marked handled (state "handled")
    //    with a note, by whom and when (note, handled_by, handled_at).
    // 9: what the shop server answered to a delivered outbox row (reply: its `data`), where
    //    an account-mode sale finds its order id and a refund its refund number.
    static constexpr int kSchemaVersion = 9;

private:
    void createOrUpgradeSchema();

    sqlite3* m_db = nullptr;
    QString m_file;
    std::map<QString, sqlite3_stmt*> m_statements;
};

// All or nothing: begins at construction, rolls back at destruction unless committed.
// Nested use joins the outer transaction.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    void commit();

private:
    Database& m_db;
    bool m_owner = false;
    bool m_done = false;
};

// Writes whose loss in a power cut costs nothing (the open cart, which the cashier
// window empties whenever it opens) need not wait for the disk: inside this scope they
// commit without a sync, and the next synchronous commit (a posted sale) takes them to
// the disk together with its own rows. Inside a transaction it changes nothing.
class UnsyncedWrites {
public:
    explicit UnsyncedWrites(Database* db);
    ~UnsyncedWrites();
    UnsyncedWrites(const UnsyncedWrites&) = delete;
    UnsyncedWrites& operator=(const UnsyncedWrites&) = delete;

private:
    Database* m_db = nullptr;
};

// A shared statement carrier of one table: close, set the statement, bind its values
// in order, then open (SELECT; all rows fetched, exact record count) or execute.
class Query {
public:
    explicit Query(Database* db);

    void close();
    void setSql(const QString& sql);
    const QString& sql() const { return m_sql; }

    Query& bind(const QString& text);
    Query& bind(const char* text) { return bind(QString::fromUtf8(text)); }
    Query& bind(long long number);
    Query& bind(long number) { return bind(static_cast<long long>(number)); }
    Query& bind(int number) { return bind(static_cast<long long>(number)); }
    Query& bind(Amount amount) { return bind(static_cast<long long>(amount.raw())); }
    Query& bindNull();

    void open();
    // Returns the number of rows changed.
    int execute();

    int recordCount() const { return static_cast<int>(m_rows.size()); }
    bool isOpen() const { return m_open; }
    // Cursor over the fetched rows, first to last.
    void first() { m_pos = 0; }
    void next() { ++m_pos; }
    bool eof() const { return m_pos >= static_cast<int>(m_rows.size()); }
    Field fieldByName(const QString& column) const;
    Field fieldAt(int row, const QString& column) const;
    // By position in the select list: for reading many rows without name lookups.
    Field fieldAt(int row, int column) const;
    const QStringList& columns() const { return m_columns; }
    // The connection's changeCount(); -1 without a database.
    qint64 changeCount() const;
    Database* database() const { return m_db; }

private:
    sqlite3_stmt* run();

    Database* m_db;
    QString m_sql;
    std::vector<QVariant> m_binds;
    QStringList m_columns;
    std::vector<std::vector<QVariant>> m_rows;
    int m_pos = 0;
    bool m_open = false;
};

// "YYYY/MM/DD HH:MM:SS", the text stored in riqi.
QString dateTimeText(const QDateTime& t);
// The time such a text names (local time); invalid when it is none.
QDateTime dateTimeFromText(const QString& text);

// The half-open range [from, to) of riqi texts for one of the intervals "d" (same
// calendar day as `now`), "m" (same month) and "q" (same quarter). Used as
// "riqi >= ? and riqi < ?", which the riqi index answers without reading every row.
struct PeriodRange {
    QString from;
    QString to;
};
PeriodRange periodRange(const QString& interval, const QDateTime& now);
