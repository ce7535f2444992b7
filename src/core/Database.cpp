/*
 * Wraps one SQLite connection. The constructor opens or creates the file, sets WAL and full sync,
 * and brings the schema up to kSchemaVersion in one transaction. Query runs SQL through statements
 * the Database prepares once and caches by their text, binds values by position, and for open
 * copies every row into memory as QVariants for Field to convert. Transaction begins only when
 * none is active, so nested uses join the outer one. Dates are stored as text in one fixed format,
 * which periodRange uses to give a period's start and the next period's start.
 */
#include "core/Database.h"

#include "core/Convert.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <cmath>
#include <utility>

namespace {

// Throws with the connection's latest SQLite message, followed by the SQL or context given.
[[noreturn]] void fail(sqlite3* db, const QString& what)
{
    throw DatabaseError(QStringLiteral("%1: %2").arg(QString::fromUtf8(sqlite3_errmsg(db)), what));
}

// Every statement is guarded by if not exists, so running the script again on an up-to-date file
// changes nothing. The outbox indexes name columns that older files receive only from
// kOutboxAdded, which is why those columns are added first.
const char* kSchema = R"SQL(
create table if not exists pay (
  bianma text not null, mingcheng text not null, shoujia integer not null,
  zhekoujia integer not null, shuliang integer not null, xiaoji integer not null,
  huiyuan text not null, vipxiaoji integer not null);
create index if not exists pay_bianma on pay(bianma);
create table if not exists ruku (
  fenlei text, mingcheng text, bianma text not null, shuliang integer not null,
  danwei text, jinjia integer, shoujia integer, zhekou integer, riqi text);
create index if not exists ruku_bianma on ruku(bianma);
create index if not exists ruku_riqi on ruku(riqi);
create table if not exists chuku (
  mingcheng text, bianma text, huiyuan text, shuliang integer not null,
  shoujia integer not null, riqi text not null);
create index if not exists chuku_riqi on chuku(riqi);
create index if not exists chuku_shuliang on chuku(shuliang);
create table if not exists huiyuan (
  shoujihaoma text not null primary key, jifenzhi integer not null);
create table if not exists outbox (
  id integer primary key autoincrement, sale_id text not null unique, account text not null,
  request text not null, total integer not null, state text not null,
  attempts integer not null default 0, last_error text not null default '',
  pay_order text not null default '', created text not null, done text not null default '',
  next_try integer not null default 0, undo text not null default '',
  undo_attempts integer not null default 0, undo_next_try integer not null default 0,
  undo_error text not null default '', goods_version integer not null default 0,
  note text not null default '', handled_by text not null default '',
  handled_at text not null default '', reply text not null default '');
create index if not exists outbox_state on outbox(state, id);
create index if not exists outbox_undo on outbox(undo, id);
create table if not exists sale (
  number text not null primary key, riqi text not null, cashier text not null,
  member text not null, payment text not null, sale_total integer not null,
  vip_total integer not null, charged integer not null, amount_due text not null);
create index if not exists sale_riqi on sale(riqi);
create index if not exists sale_member on sale(member, riqi);
create index if not exists sale_charged on sale(charged, riqi);
create table if not exists sale_line (
  number text not null, line integer not null, chuku_id integer, bianma text not null,
  mingcheng text not null, shoujia integer not null, zhekoujia integer not null,
  shuliang integer not null, xiaoji integer not null, vipxiaoji integer not null,
  primary key (number, line));
create index if not exists sale_line_chuku on sale_line(chuku_id);
create table if not exists refund (
  number text not null primary key, sale_number text not null, riqi text not null,
  cashier text not null, amount integer not null, points_back integer not null,
  points_kept integer not null, payment text not null);
create index if not exists refund_sale on refund(sale_number);
create index if not exists refund_riqi on refund(riqi);
create table if not exists refund_line (
  number text not null, sale_number text not null, line integer not null,
  shuliang integer not null, amount integer not null, riqi text not null,
  primary key (number, line));
create index if not exists refund_line_sale on refund_line(sale_number, line);
create index if not exists refund_line_riqi on refund_line(riqi);
create table if not exists goods (
  bar_code text not null primary key, name text not null, price integer not null,
  vip_price integer, unit text not null default '', version integer not null);
create table if not exists goods_sync (
  id integer primary key check (id = 1), version integer not null);
)SQL";

// Shifts of this till: each opens with a float, gathers the sales, refunds and cash
// movements made while it is open, and is closed once with the counted cash. A closed
// shift and everything counted in it is kept as it was: the triggers refuse any change.
const char* kShiftSchema = R"SQL(
create table if not exists shift (
  number integer primary key autoincrement, till text not null, account text not null,
  opened text not null, opening_float integer not null, closed text,
  cash_sales integer, wechat_sales integer, cash_refunds integer, wechat_refunds integer,
  cash_in integer, cash_out integer, sales integer, refunds integer, no_sale integer,
  expected integer, counted integer, left_cash integer, variance integer, note text);
create unique index if not exists shift_open on shift(till) where closed is null;
create index if not exists shift_closed on shift(closed);
create table if not exists cash_move (
  id integer primary key autoincrement, shift integer not null, riqi text not null,
  account text not null, kind text not null, amount integer not null, reason text not null);
create index if not exists cash_move_shift on cash_move(shift, kind, amount);
create index if not exists sale_shift on sale(shift, payment, charged);
create index if not exists refund_shift on refund(shift, payment, amount);
create index if not exists chuku_riqi_goods on chuku(riqi, shoujia, shuliang, bianma);
create index if not exists chuku_shuliang_desc on chuku(shuliang desc);
create index if not exists sale_riqi_payment on sale(riqi, payment, charged);
create index if not exists refund_riqi_payment on refund(riqi, payment, amount);
create trigger if not exists shift_closed_kept before update on shift when old.closed is not null
begin select raise(abort, '班次已交班结算,不能更改'); end;
create trigger if not exists shift_closed_not_deleted before delete on shift when old.closed is not null
begin select raise(abort, '班次已交班结算,不能更改'); end;
create trigger if not exists cash_move_closed_insert before insert on cash_move
when exists (select 1 from shift where number = new.shift and closed is not null)
begin select raise(abort, '班次已交班结算,不能更改'); end;
create trigger if not exists cash_move_closed_update before update on cash_move
when exists (select 1 from shift where number in (old.shift, new.shift) and closed is not null)
begin select raise(abort, '班次已交班结算,不能更改'); end;
create trigger if not exists cash_move_closed_delete before delete on cash_move
when exists (select 1 from shift where number = old.shift and closed is not null)
begin select raise(abort, '班次已交班结算,不能更改'); end;
create trigger if not exists sale_closed_insert before insert on sale
when exists (select 1 from shift where number = new.shift and closed is not null)
begin select raise(abort, '班次已交班结算,不能更改'); end;
create trigger if not exists sale_closed_update before update of shift, payment, charged on sale
when exists (select 1 from shift where number in (old.shift, new.shift) and closed is not null)
begin select raise(abort, '班次已交班结算,不能更改'); end;
create trigger if not exists sale_closed_delete before delete on sale
when exists (select 1 from shift where number = old.shift and closed is not null)
begin select raise(abort, '班次已交班结算,不能更改'); end;
create trigger if not exists refund_closed_insert before insert on refund
when exists (select 1 from shift where number = new.shift and closed is not null)
begin select raise(abort, '班次已交班结算,不能更改'); end;
create trigger if not exists refund_closed_update before update of shift, payment, amount on refund
when exists (select 1 from shift where number in (old.shift, new.shift) and closed is not null)
begin select raise(abort, '班次已交班结算,不能更改'); end;
create trigger if not exists refund_closed_delete before delete on refund
when exists (select 1 from shift where number = old.shift and closed is not null)
begin select raise(abort, '班次已交班结算,不能更改'); end;
)SQL";

// Columns that tables of version 5 gained later: the shift a sale or refund was made in.
const std::pair<const char*, const char*> kShiftAdded[] = {
    { "sale", "shift" },
    { "refund", "shift" },
};

// Columns the outbox gained after it was first made (version 3), with their
// definitions: an older file gets them in place, its rows kept.
const std::pair<const char*, const char*> kOutboxAdded[] = {
    { "next_try", "integer not null default 0" },
    { "undo", "text not null default ''" },
    { "undo_attempts", "integer not null default 0" },
    { "undo_next_try", "integer not null default 0" },
    { "undo_error", "text not null default ''" },
    { "goods_version", "integer not null default 0" },
    { "note", "text not null default ''" },
    { "handled_by", "text not null default ''" },
    { "handled_at", "text not null default ''" },
    { "reply", "text not null default ''" },
};

} // namespace

// Null gives a null QString rather than the variant's text.
QString Field::asString() const
{
    if (isNull())
        return QString();
    return m_value.toString();
}

// Integers outside 32 bits, and values stored as text or real, go through text parsing. An
// out-of-range value or one with a fraction then raises ConversionError instead of being
// truncated.
int Field::asInteger() const
{
    if (m_value.typeId() == QMetaType::LongLong) {
        const qint64 v = m_value.toLongLong();
        if (v >= INT32_MIN && v <= INT32_MAX)
            return static_cast<int>(v);
    }
    return toInt32(asString());
}

qint64 Field::asInt64() const
{
    // Text such as " 42 " is parsed; anything else that is not an integer raises ConversionError.
    if (m_value.typeId() == QMetaType::LongLong)
        return m_value.toLongLong();
    return toInt64(asString());
}

Amount Field::asAmount() const
{
    // Integer columns hold the Amount raw count directly.
    if (m_value.typeId() == QMetaType::LongLong)
        return Amount::fromRaw(m_value.toLongLong());
    if (m_value.typeId() == QMetaType::Double) {
        // SQLite turns an integer sum or product that overflows into a real number.
        const double units = m_value.toDouble();
        // The bounds are checked on the double before qRound64 converts it, so a value beyond 64
        // bits or not finite raises instead of converting. The rounded double is used as the raw
        // count.
        if (!std::isfinite(units) || units >= 9223372036854775807.0 || units <= -9223372036854775808.0)
            throw AmountRangeError(QStringLiteral("金额超出范围"));
        return Amount::fromRaw(qRound64(units));
    }
    // Text is not parsed here, so a column holding "12.5" raises ConversionError.
    throw ConversionError(QStringLiteral("'%1' is not a valid number").arg(asString()));
}

std::optional<Amount> Field::asOptionalAmount() const
{
    if (isNull())
        return std::nullopt;
    return asAmount();
}

Database::Database(const QString& file)
    : m_file(file)
{
    // The folder is made first, because SQLite creates the file but not missing directories.
    QDir().mkpath(QFileInfo(file).absolutePath());
    // FULLMUTEX serialises use of this one connection across threads.
    const int rc = sqlite3_open_v2(
        file.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // After a failed open, SQLite may still return a handle carrying the message, or none when
        // memory ran out. It is closed either way before throwing.
        const QString msg = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
        sqlite3_close(m_db);
        m_db = nullptr;
        throw DatabaseError(QStringLiteral("无法打开数据库 %1: %2").arg(file, msg));
    }
    // Waits up to 5 seconds on a lock held by another connection before a statement fails as busy.
    sqlite3_busy_timeout(m_db, 5000);
    try {
        exec(QStringLiteral("pragma journal_mode=wal"));
        exec(QStringLiteral("pragma synchronous=full"));
        createOrUpgradeSchema();
    } catch (const DatabaseError& e) {
        // SQLite opens any file; a damaged one shows at the first statement. The file is
        // left as it is, for whoever can recover it.
        const int code = sqlite3_errcode(m_db) & 0xff;
        sqlite3_close(m_db);
        m_db = nullptr;
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
            throw DatabaseError(QStringLiteral("无法打开数据库 %1: 文件已损坏或不是 Tallyo 的数据库,请从备份恢复 (%2)")
                                    .arg(file, e.message()));
        throw DatabaseError(QStringLiteral("无法打开数据库 %1: %2").arg(file, e.message()));
    } catch (...) {
        sqlite3_close(m_db);
        m_db = nullptr;
        throw;
    }
}

Database::~Database()
{
    // Cached statements are finalized first; sqlite3_close refuses to close a connection that
    // still has unfinalized statements.
    for (auto& [sql, stmt] : m_statements)
        sqlite3_finalize(stmt);
    sqlite3_close(m_db);
}

void Database::exec(const QString& sql)
{
    char* err = nullptr;
    // sqlite3_exec runs every statement in the text, which the multi-statement schema scripts rely
    // on. SQLite allocates err, and it is freed here.
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        const QString msg = QString::fromUtf8(err ? err : "error");
        sqlite3_free(err);
        throw DatabaseError(QStringLiteral("%1: %2").arg(msg, sql));
    }
}

bool Database::inTransaction() const
{
    // Autocommit off means a transaction is open on this connection, whoever began it.
    return sqlite3_get_autocommit(m_db) == 0;
}

qint64 Database::changeCount() const
{
    // Counts all rows changed since the connection opened, not only by the latest statement.
    return sqlite3_total_changes64(m_db);
}

void Database::createOrUpgradeSchema()
{
    // The whole upgrade is one transaction, so a failure rolls back to the old file, version
    // number included.
    Transaction tx(*this);
    Query q(this);
    q.setSql(QStringLiteral("pragma user_version"));
    q.open();
    const int version = q.fieldByName(QStringLiteral("user_version")).asInteger();
    if (version < kSchemaVersion) {
        // Only files at version 3 or later have an outbox to extend. Their missing columns must
        // exist before kSchema runs, since its outbox_undo index names the undo column.
        if (version >= 3) {
            q.setSql(QStringLiteral("pragma table_info(outbox)"));
            q.open();
            QStringList have;
            // Collects the outbox's current column names from table_info, one row per column.
            for (int i = 0; i < q.recordCount(); ++i)
                have << q.fieldAt(i, QStringLiteral("name")).asString();
            for (const auto& [column, definition] : kOutboxAdded)
                if (!have.contains(QLatin1String(column)))
                    exec(QStringLiteral("alter table outbox add column %1 %2")
                             .arg(QLatin1String(column), QLatin1String(definition)));
        }
        exec(QString::fromUtf8(kSchema));
        // sale and refund get their shift column before kShiftSchema runs, because its indexes and
        // triggers name it. kSchema creates both tables without it, so the check also runs for a
        // fresh file.
        for (const auto& [table, column] : kShiftAdded) {
            q.setSql(QStringLiteral("pragma table_info(%1)").arg(QLatin1String(table)));
            q.open();
            bool have = false;
            for (int i = 0; i < q.recordCount(); ++i)
                have = have || q.fieldAt(i, QStringLiteral("name")).asString() == QLatin1String(column);
            if (!have)
                exec(QStringLiteral("alter table %1 add column %2 integer")
                         .arg(QLatin1String(table), QLatin1String(column)));
        }
        exec(QString::fromUtf8(kShiftSchema));
        // The version is written last, inside the transaction. A failed upgrade leaves the old
        // number and is run whole on the next open.
        exec(QStringLiteral("pragma user_version=%1").arg(kSchemaVersion));
    }
    tx.commit();
}

// Statements are cached by their exact SQL text for the connection's life, so two texts that
// differ only in spacing get separate entries. Every Query with the same text shares one
// statement.
sqlite3_stmt* Database::prepared(const QString& sql)
{
    auto it = m_statements.find(sql);
    if (it != m_statements.end())
        return it->second;
    sqlite3_stmt* stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v3(
            m_db, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr)
        != SQLITE_OK)
        fail(m_db, sql);
    // Only a statement that prepared without error is cached; fail throws before this line.
    m_statements.emplace(sql, stmt);
    return stmt;
}

// Only the outermost Transaction begins and owns the transaction. Inner ones join it, and their
// commit only marks them done, leaving the outer one to decide.
Transaction::Transaction(Database& db)
    : m_db(db)
{
    if (!db.inTransaction()) {
        // Immediate takes the write lock at the start rather than at the first write, so a second
        // writer waits on the busy timeout here.
        db.exec(QStringLiteral("begin immediate"));
        m_owner = true;
    }
}

Transaction::~Transaction()
{
    // An owner destroyed without commit rolls back, for example while an exception unwinds. The
    // inTransaction check skips the rollback when SQLite has already ended the transaction, and
    // errors are swallowed because a destructor must not throw.
    if (m_owner && !m_done && m_db.inTransaction()) {
        try {
            m_db.exec(QStringLiteral("rollback"));
        } catch (...) {
        }
    }
}

void Transaction::commit()
{
    if (m_owner && !m_done)
        m_db.exec(QStringLiteral("commit"));
    // done is set for non-owners too, so a second commit on either kind does nothing.
    m_done = true;
}

UnsyncedWrites::UnsyncedWrites(Database* db)
{
    // Does nothing for a missing or closed database or inside a transaction. m_db then stays null,
    // and the destructor restores nothing.
    if (db && db->handle() && !db->inTransaction()) {
        db->exec(QStringLiteral("pragma synchronous=normal"));
        m_db = db;
    }
}

UnsyncedWrites::~UnsyncedWrites()
{
    if (!m_db)
        return;
    try {
        m_db->exec(QStringLiteral("pragma synchronous=full"));
    } catch (...) {
        // Left at normal, later commits are still atomic; only their sync is lost.
    }
}

Query::Query(Database* db)
    : m_db(db)
{
}

// Drops the copied rows and column names but keeps the SQL and the bound values.
void Query::close()
{
    m_rows.clear();
    m_columns.clear();
    m_pos = 0;
    m_open = false;
}

// New SQL starts with no bound values, so binds are made after setSql.
void Query::setSql(const QString& sql)
{
    close();
    m_sql = sql;
    m_binds.clear();
}

Query& Query::bind(const QString& text)
{
    // A null QString is stored as empty text, not as NULL; bindNull is the way to store NULL.
    m_binds.emplace_back(text.isNull() ? QStringLiteral("") : text);
    return *this;
}

Query& Query::bind(long long number)
{
    // Every integer is stored as qint64, so run binds it with sqlite3_bind_int64.
    m_binds.emplace_back(static_cast<qint64>(number));
    return *this;
}

Query& Query::bindNull()
{
    m_binds.emplace_back();
    return *this;
}

sqlite3_stmt* Query::run()
{
    // A Query made without a database throws on first use instead of crashing.
    if (!m_db)
        throw DatabaseError(QStringLiteral("数据库未打开: %1").arg(m_sql));
    sqlite3_stmt* stmt = m_db->prepared(m_sql);
    // reset and clear_bindings undo whatever a previous use of the shared cached statement left
    // behind, possibly by another Query with the same SQL.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    // The number of bound values must equal the placeholder count exactly. A mismatch throws
    // before anything runs.
    if (static_cast<int>(m_binds.size()) != sqlite3_bind_parameter_count(stmt))
        throw DatabaseError(QStringLiteral("%1 values bound, %2 expected: %3")
                                .arg(m_binds.size())
                                .arg(sqlite3_bind_parameter_count(stmt))
                                .arg(m_sql));
    for (int i = 0; i < static_cast<int>(m_binds.size()); ++i) {
        const QVariant& v = m_binds[i];
        int rc;
        if (!v.isValid() || v.isNull()) {
            rc = sqlite3_bind_null(stmt, i + 1);
        } else if (v.typeId() == QMetaType::LongLong) {
            rc = sqlite3_bind_int64(stmt, i + 1, v.toLongLong());
        } else {
            const QByteArray utf8 = v.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the text, since utf8 is destroyed at the end of
            // each loop pass.
            rc = sqlite3_bind_text(stmt, i + 1, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            fail(m_db->handle(), m_sql);
    }
    return stmt;
}

void Query::open()
{
    close();
    sqlite3_stmt* stmt = run();
    const int n = sqlite3_column_count(stmt);
    for (int c = 0; c < n; ++c)
        m_columns << QString::fromUtf8(sqlite3_column_name(stmt, c));
    int rc;
    // Every row is copied into memory before returning, so a large result is held whole and the
    // statement is free again afterwards.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        std::vector<QVariant> row;
        row.reserve(n);
        for (int c = 0; c < n; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
                row.emplace_back(static_cast<qint64>(sqlite3_column_int64(stmt, c)));
                break;
            case SQLITE_FLOAT:
                row.emplace_back(sqlite3_column_double(stmt, c));
                break;
            case SQLITE_NULL:
                row.emplace_back();
                break;
            default:
                // Text and blob columns alike are read here as UTF-8 text.
                row.emplace_back(QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)), sqlite3_column_bytes(stmt, c)));
            }
        }
        m_rows.push_back(std::move(row));
    }
    // The statement is reset before rc is checked, so the cached statement stays reusable even
    // after a failed step.
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE)
        fail(m_db->handle(), m_sql);
    m_open = true;
    m_pos = 0;
}

int Query::execute()
{
    close();
    sqlite3_stmt* stmt = run();
    int rc;
    // Any rows the statement returns are stepped past and dropped.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) { }
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE)
        fail(m_db->handle(), m_sql);
    // sqlite3_changes counts the rows changed by the connection's most recent insert, update or
    // delete.
    return sqlite3_changes(m_db->handle());
}

Field Query::fieldAt(int row, const QString& column) const
{
    // An exact name match wins. Otherwise a case-insensitive search is made, and if several
    // columns match that way the last one is used.
    const int c = m_columns.indexOf(column, 0);
    int idx = c;
    if (idx < 0) {
        for (int i = 0; i < m_columns.size(); ++i)
            if (m_columns[i].compare(column, Qt::CaseInsensitive) == 0)
                idx = i;
    }
    if (idx < 0)
        throw DatabaseError(QStringLiteral("Field '%1' not found").arg(column));
    // A query with no rows throws here, so callers check recordCount before reading.
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        throw DatabaseError(QStringLiteral("No current record for field '%1'").arg(column));
    return Field(m_rows[row][idx]);
}

qint64 Query::changeCount() const
{
    // Gives -1 when the Query has no database.
    return m_db ? m_db->changeCount() : -1;
}

Field Query::fieldAt(int row, int column) const
{
    if (column < 0 || column >= m_columns.size())
        throw DatabaseError(QStringLiteral("No column %1 in: %2").arg(column).arg(m_sql));
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        throw DatabaseError(QStringLiteral("No current record for column %1").arg(column));
    return Field(m_rows[row][column]);
}

// Reads the row at m_pos, which open sets back to 0.
Field Query::fieldByName(const QString& column) const
{
    return fieldAt(m_pos, column);
}

namespace {
// Year first with zero padding makes text order equal time order, so riqi columns can be compared
// and indexed as text.
const QString kDateTimeFormat = QStringLiteral("yyyy/MM/dd HH:mm:ss");
}

QString dateTimeText(const QDateTime& t)
{
    return t.toString(kDateTimeFormat);
}

QDateTime dateTimeFromText(const QString& text)
{
    // Text not in exactly this format gives an invalid QDateTime rather than an error.
    return QDateTime::fromString(text, kDateTimeFormat);
}

PeriodRange periodRange(const QString& interval, const QDateTime& now)
{
    const QDate today = now.date();
    QDate from;
    QDate to;
    if (interval == u"d") {
        from = today;
        // d runs from today's start to tomorrow's start.
        to = today.addDays(1);
    } else if (interval == u"m") {
        from = QDate(today.year(), today.month(), 1);
        // Runs to the start of the next month; addMonths moves December into January of the next
        // year.
        to = from.addMonths(1);
    } else if (interval == u"q") {
        // Finds the quarter's first month. For May (5): (4 / 3) * 3 + 1 = 4, so the range runs
        // from April 1 to July 1.
        const int firstMonth = (today.month() - 1) / 3 * 3 + 1;
        from = QDate(today.year(), firstMonth, 1);
        to = from.addMonths(3);
    } else {
        // Any other interval text, including upper-case letters, throws TallyoError.
        throw TallyoError(QStringLiteral("unknown period '%1'").arg(interval));
    }
    // Both ends are midnight texts in the stored format, the end being the next period's start.
    return { dateTimeText(from.startOfDay()), dateTimeText(to.startOfDay()) };
}
