/*
 * Keeps this till's shifts in the local database. A shift row holds its float and, once closed,
 * the figures fixed at the close. While the shift is open, its figures are summed afresh from the
 * sale, refund and cash_move rows that carry its number. Cash moves and drawer openings first make
 * sure a shift is open, so each such row belongs to one. close sums the figures and stores them
 * with the count in one transaction, and readers go through read, which picks stored or live
 * figures.
 */
#include "shift/LocalShifts.h"

#include "core/Clock.h"
#include "core/Database.h"
#include "core/Session.h"
#include "shift/TillId.h"

namespace {
// Values of the payment column that figures sums as cash and WeChat; a sale or refund with any
// other payment still counts in the sales and refunds numbers but in neither sum.
const QString kCash = QStringLiteral("现金");
const QString kWeChat = QStringLiteral("微信");

// Columns of shift in the order readRow takes them.
const QString kShiftColumns = QStringLiteral(
    "number, till, account, opened, coalesce(closed, '') as closed, opening_float, cash_sales, wechat_sales,"
    " cash_refunds, wechat_refunds, cash_in, cash_out, sales, refunds, no_sale, counted, left_cash, variance,"
    " coalesce(note, '') as note");

// Takes the columns in kShiftColumns order; the coalesce there turns a null close and a null note
// into empty text. The stored figures are read only when isClosed() holds, so an open shift keeps
// defaults for read to fill.
Shift readRow(const Query& q, int row)
{
    Shift s;
    s.number = q.fieldAt(row, 0).asInt64();
    s.till = q.fieldAt(row, 1).asString();
    s.account = q.fieldAt(row, 2).asString();
    s.opened = q.fieldAt(row, 3).asString();
    s.closed = q.fieldAt(row, 4).asString();
    s.figures.openingFloat = q.fieldAt(row, 5).asAmount();
    if (s.isClosed()) {
        ShiftFigures& f = s.figures;
        f.cashSales = q.fieldAt(row, 6).asAmount();
        f.wechatSales = q.fieldAt(row, 7).asAmount();
        f.cashRefunds = q.fieldAt(row, 8).asAmount();
        f.wechatRefunds = q.fieldAt(row, 9).asAmount();
        f.cashIn = q.fieldAt(row, 10).asAmount();
        f.cashOut = q.fieldAt(row, 11).asAmount();
        f.sales = q.fieldAt(row, 12).asInteger();
        f.refunds = q.fieldAt(row, 13).asInteger();
        f.noSale = q.fieldAt(row, 14).asInteger();
        s.counted = q.fieldAt(row, 15).asAmount();
        s.leftCash = q.fieldAt(row, 16).asAmount();
        s.variance = q.fieldAt(row, 17).asAmount();
        s.note = q.fieldAt(row, 18).asString();
    }
    return s;
}
} // namespace

LocalShifts::LocalShifts(Database& db, QString till, QString account)
    : m_db(db)
    , m_till(std::move(till))
    , m_account(std::move(account))
{
}

LocalShifts LocalShifts::ofThisTill(Database& db)
{
    return LocalShifts(db, TillId::forDatabase(db.file()), session().user);
}

ShiftFigures LocalShifts::figures(qint64 number, Amount openingFloat)
{
    Query q(&m_db);
    q.setSql(QStringLiteral("select (select coalesce(sum(charged), 0) from sale where shift = ?1 and payment = ?2),"
                            " (select coalesce(sum(charged), 0) from sale where shift = ?1 and payment = ?3),"
                            " (select count(*) from sale where shift = ?1),"
                            " (select coalesce(sum(amount), 0) from refund where shift = ?1 and payment = ?2),"
                            " (select coalesce(sum(amount), 0) from refund where shift = ?1 and payment = ?3),"
                            " (select count(*) from refund where shift = ?1),"
                            " (select coalesce(sum(amount), 0) from cash_move where shift = ?1 and kind = 'in'),"
                            " (select coalesce(sum(amount), 0) from cash_move where shift = ?1 and kind = 'out'),"
                            " (select count(*) from cash_move where shift = ?1 and kind = 'drawer')"));
    q.bind(static_cast<long long>(number)).bind(kCash).bind(kWeChat);
    q.open();
    ShiftFigures f;
    f.openingFloat = openingFloat;
    f.cashSales = q.fieldAt(0, 0).asAmount();
    f.wechatSales = q.fieldAt(0, 1).asAmount();
    f.sales = q.fieldAt(0, 2).asInteger();
    f.cashRefunds = q.fieldAt(0, 3).asAmount();
    f.wechatRefunds = q.fieldAt(0, 4).asAmount();
    f.refunds = q.fieldAt(0, 5).asInteger();
    f.cashIn = q.fieldAt(0, 6).asAmount();
    f.cashOut = q.fieldAt(0, 7).asAmount();
    f.noSale = q.fieldAt(0, 8).asInteger();
    return f;
}

Shift LocalShifts::read(qint64 number)
{
    Query q(&m_db);
    q.setSql(QStringLiteral("select %1 from shift where number = ?").arg(kShiftColumns));
    q.bind(static_cast<long long>(number));
    q.open();
    // An unknown number raises here; shift() checks first so that it can answer with nothing
    // instead.
    if (q.recordCount() == 0)
        throw DatabaseError(QStringLiteral("班次 %1 不存在").arg(number));
    Shift s = readRow(q, 0);
    // The stored figure columns of an open shift were not read, so its figures are summed now from
    // what has been recorded in it.
    if (!s.isClosed())
        s.figures = figures(s.number, s.figures.openingFloat);
    return s;
}

std::optional<Shift> LocalShifts::shift(qint64 number)
{
    Query q(&m_db);
    q.setSql(QStringLiteral("select 1 from shift where number = ?"));
    q.bind(static_cast<long long>(number));
    q.open();
    if (q.recordCount() == 0)
        return std::nullopt;
    return read(number);
}

std::optional<Shift> LocalShifts::openShift()
{
    Query q(&m_db);
    q.setSql(QStringLiteral("select number from shift where till = ? and closed is null"));
    q.bind(m_till);
    q.open();
    if (q.recordCount() == 0)
        return std::nullopt;
    return read(q.fieldAt(0, 0).asInt64());
}

Amount LocalShifts::lastLeftCash()
{
    Query q(&m_db);
    q.setSql(QStringLiteral("select left_cash from shift where till = ? and closed is not null"
                            " order by number desc limit 1"));
    q.bind(m_till);
    q.open();
    // Amount() when this till has never closed a shift; otherwise the newest close by number, e.g.
    // shift 3 left 150 and shift 5 left 200 give 200.
    return q.recordCount() == 0 ? Amount() : q.fieldAt(0, 0).asAmount();
}

Shift LocalShifts::open(Amount openingFloat)
{
    Transaction tx(m_db);
    Query q(&m_db);
    q.setSql(QStringLiteral("select number from shift where till = ? and closed is null"));
    q.bind(m_till);
    q.open();
    qint64 number;
    // An open shift is kept with its own float; the openingFloat argument then goes unused.
    if (q.recordCount() > 0) {
        number = q.fieldAt(0, 0).asInt64();
    } else {
        q.setSql(QStringLiteral("insert into shift (till, account, opened, opening_float) values(?,?,?,?)"));
        q.bind(m_till).bind(m_account).bind(dateTimeText(Clock::now())).bind(openingFloat);
        q.execute();
        // The number the database gave the row just inserted, read before the commit.
        q.setSql(QStringLiteral("select last_insert_rowid() as id"));
        q.open();
        number = q.fieldAt(0, 0).asInt64();
    }
    tx.commit();
    // Read after the commit, so the returned shift carries its figures so far.
    return read(number);
}

qint64 LocalShifts::ensureOpen()
{
    Transaction tx(m_db);
    Query q(&m_db);
    q.setSql(QStringLiteral("select number from shift where till = ? and closed is null"));
    q.bind(m_till);
    q.open();
    if (q.recordCount() > 0)
        return q.fieldAt(0, 0).asInt64();
    // The float carries over: if the last close left 200 in the drawer, the new shift opens with
    // 200.
    const Amount openingFloat = lastLeftCash();
    q.setSql(QStringLiteral("insert into shift (till, account, opened, opening_float) values(?,?,?,?)"));
    q.bind(m_till).bind(m_account).bind(dateTimeText(Clock::now())).bind(openingFloat);
    q.execute();
    q.setSql(QStringLiteral("select last_insert_rowid() as id"));
    q.open();
    const qint64 number = q.fieldAt(0, 0).asInt64();
    tx.commit();
    return number;
}

ShiftOutcome LocalShifts::moveCash(bool in, Amount amount, const QString& reason)
{
    Transaction tx(m_db);
    const qint64 number = ensureOpen();
    Query q(&m_db);
    q.setSql(QStringLiteral("insert into cash_move (shift, riqi, account, kind, amount, reason) values(?,?,?,?,?,?)"));
    // The kind written here is what figures sums as cash_in or cash_out.
    q.bind(static_cast<long long>(number))
        .bind(dateTimeText(Clock::now()))
        .bind(m_account)
        .bind(in ? QStringLiteral("in") : QStringLiteral("out"))
        .bind(amount)
        .bind(reason);
    q.execute();
    tx.commit();
    return ShiftOutcome::Done;
}

ShiftOutcome LocalShifts::drawerOpened()
{
    Transaction tx(m_db);
    const qint64 number = ensureOpen();
    Query q(&m_db);
    // A zero-amount 'drawer' row changes no cash sum and adds one to noSale.
    q.setSql(QStringLiteral(
        "insert into cash_move (shift, riqi, account, kind, amount, reason) values(?,?,?,'drawer',0,'')"));
    q.bind(static_cast<long long>(number)).bind(dateTimeText(Clock::now())).bind(m_account);
    q.execute();
    tx.commit();
    return ShiftOutcome::Done;
}

ShiftClosed LocalShifts::close(qint64 number, const ShiftCount& count)
{
    ShiftClosed result;
    Transaction tx(m_db);
    Query q(&m_db);
    // Only an open shift of this till qualifies; a closed, unknown or other till's number gives
    // NotOpen with no write.
    q.setSql(QStringLiteral("select opening_float from shift where number = ? and till = ? and closed is null"));
    q.bind(static_cast<long long>(number)).bind(m_till);
    q.open();
    if (q.recordCount() == 0) {
        result.outcome = ShiftClosed::Outcome::NotOpen;
        return result;
    }
    // Counted inside the write transaction: nothing can join the shift after its sums.
    const ShiftFigures f = figures(number, q.fieldAt(0, 0).asAmount());
    // Variance is counted minus expected: expected 215.50 and counted 210 give −5.50. The update
    // repeats the "closed is null" check.
    const Amount expected = expectedCash(f);
    q.setSql(QStringLiteral(
        "update shift set closed = ?, cash_sales = ?, wechat_sales = ?, cash_refunds = ?, wechat_refunds = ?,"
        " cash_in = ?, cash_out = ?, sales = ?, refunds = ?, no_sale = ?, expected = ?, counted = ?,"
        " left_cash = ?, variance = ?, note = ? where number = ? and closed is null"));
    q.bind(dateTimeText(Clock::now()))
        .bind(f.cashSales)
        .bind(f.wechatSales)
        .bind(f.cashRefunds)
        .bind(f.wechatRefunds)
        .bind(f.cashIn)
        .bind(f.cashOut)
        .bind(f.sales)
        .bind(f.refunds)
        .bind(f.noSale)
        .bind(expected)
        .bind(count.counted)
        .bind(count.leftCash)
        .bind(count.counted - expected)
        .bind(count.note)
        .bind(static_cast<long long>(number));
    q.execute();
    tx.commit();
    // Read back after the commit, so the result shows the stored figures.
    result.shift = read(number);
    return result;
}

std::vector<Shift> LocalShifts::closedBetween(const QString& from, const QString& to)
{
    Query q(&m_db);
    q.setSql(
        QStringLiteral("select %1 from shift where closed >= ? and closed < ? order by number").arg(kShiftColumns));
    q.bind(from).bind(to);
    q.open();
    std::vector<Shift> out;
    out.reserve(q.recordCount());
    for (int i = 0; i < q.recordCount(); ++i)
        out.push_back(readRow(q, i));
    return out;
}
