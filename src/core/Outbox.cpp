/*
 * Keeps outbox rows in table `outbox` of the local database through Query and Transaction. Writes
 * are UPDATE statements keyed by sale_id, except put, recordFailedAttempt and recordFailedUndo,
 * which check or read the row first and then write inside one transaction. Every read goes through
 * entries(), which selects all columns with a given where clause and order, binds its values in
 * order and turns each row into an Entry. Retry times in next_try and undo_next_try come from
 * retryDelayMs, and the due queries pick the rows whose time has come. resend, markHandled and
 * forget act only on rows in state refused.
 */
#include "core/Outbox.h"

#include "core/Clock.h"
#include "core/Database.h"

#include <QFile>
#include <QVariant>

#include <algorithm>

#include <random>

namespace {
// entryAt reads each of these columns by name, so their order here does not matter.
const QString kColumns = QStringLiteral("id, sale_id, account, request, total, state, attempts, last_error, "
                                        "pay_order, created, done, next_try, undo, undo_attempts, undo_next_try, "
                                        "undo_error, goods_version, note, handled_by, handled_at, reply");

Outbox::Entry entryAt(const Query& q, int row)
{
    Outbox::Entry e;
    e.id = q.fieldAt(row, QStringLiteral("id")).asInt64();
    e.saleId = q.fieldAt(row, QStringLiteral("sale_id")).asString();
    e.account = q.fieldAt(row, QStringLiteral("account")).asString();
    e.request = q.fieldAt(row, QStringLiteral("request")).asString();
    e.total = q.fieldAt(row, QStringLiteral("total")).asAmount();
    e.state = q.fieldAt(row, QStringLiteral("state")).asString();
    e.attempts = q.fieldAt(row, QStringLiteral("attempts")).asInteger();
    e.lastError = q.fieldAt(row, QStringLiteral("last_error")).asString();
    e.payOrder = q.fieldAt(row, QStringLiteral("pay_order")).asString();
    e.created = q.fieldAt(row, QStringLiteral("created")).asString();
    e.done = q.fieldAt(row, QStringLiteral("done")).asString();
    e.nextTry = q.fieldAt(row, QStringLiteral("next_try")).asInt64();
    e.undo = q.fieldAt(row, QStringLiteral("undo")).asString();
    e.undoAttempts = q.fieldAt(row, QStringLiteral("undo_attempts")).asInteger();
    e.undoNextTry = q.fieldAt(row, QStringLiteral("undo_next_try")).asInt64();
    e.undoError = q.fieldAt(row, QStringLiteral("undo_error")).asString();
    e.goodsVersion = q.fieldAt(row, QStringLiteral("goods_version")).asInt64();
    e.note = q.fieldAt(row, QStringLiteral("note")).asString();
    e.handledBy = q.fieldAt(row, QStringLiteral("handled_by")).asString();
    e.handledAt = q.fieldAt(row, QStringLiteral("handled_at")).asString();
    e.reply = q.fieldAt(row, QStringLiteral("reply")).asString();
    return e;
}

// `where` is put into the SQL text as it stands, so it is empty or starts with "where"; all()
// passes an empty one. A qint64 QVariant is bound as an integer and any other value as text, in
// the order of the '?' marks. The default order by id lists the oldest rows first.
std::vector<Outbox::Entry> entries(
    Database& db, const QString& where, const QVariantList& values = {}, const QString& order = QStringLiteral("id"))
{
    Query q(&db);
    q.setSql(QStringLiteral("select %1 from outbox %2 order by %3").arg(kColumns, where, order));
    for (const QVariant& v : values) {
        if (v.typeId() == QMetaType::LongLong)
            q.bind(v.toLongLong());
        else
            q.bind(v.toString());
    }
    q.open();
    std::vector<Outbox::Entry> out;
    for (int i = 0; i < q.recordCount(); ++i)
        out.push_back(entryAt(q, i));
    return out;
}

// Rows in `where` whose time column has come at `nowMs`; one further away than the
// longest back-off counts as come (the clock was set back since it was written).
std::vector<Outbox::Entry> due(Database& db, const QString& where, const char* timeColumn, qint64 nowMs)
{
    // With nowMs 1,000,000, a row with time 0 or 1,000,000 is due and one at 1,030,000 is not,
    // while one at 1,070,000 is due because it lies past 1,000,000 + 60,000.
    const QString column = QLatin1String(timeColumn);
    return entries(db, QStringLiteral("where %1 and (%2 <= ? or %2 > ?)").arg(where, column),
        { QVariant(nowMs), QVariant(nowMs + Outbox::kMaxRetryMs) });
}

// `where` comes without the keyword, which this function adds itself.
int count(Database& db, const QString& where)
{
    Query q(&db);
    q.setSql(QStringLiteral("select count(*) as n from outbox where ") + where);
    q.open();
    return q.fieldByName(QStringLiteral("n")).asInteger();
}
} // namespace

Outbox::Outbox(Database& db)
    : m_db(db)
{
}

QString Outbox::newSaleId()
{
    // Each digit from a byte below 250 (bytes above are drawn again), so every digit is
    // equally likely.
    QString id;
    // The file is opened only once. When it cannot be opened, or a read comes back short, the
    // whole batch is filled from std::random_device instead.
    QFile random(QStringLiteral("/dev/urandom"));
    const bool file = random.open(QIODevice::ReadOnly);
    // std::random_device reads the same source; it is the fallback, not the rule.
    std::random_device device;
    // Each pass draws 32 bytes and keeps only as many digits as are still missing, so any rejected
    // bytes (250 to 255) only cost another pass.
    while (id.size() < kSaleIdDigits) {
        QByteArray bytes(kSaleIdDigits, '\0');
        if (!file || random.read(bytes.data(), bytes.size()) != bytes.size())
            for (auto& b : bytes)
                b = static_cast<char>(device() & 0xff);
        for (const char b : std::as_const(bytes)) {
            const auto value = static_cast<unsigned char>(b);
            // 250 is 25 × 10, so value % 10 takes each digit for exactly 25 of the kept byte
            // values.
            if (value < 250 && id.size() < kSaleIdDigits)
                id += QLatin1Char(static_cast<char>('0' + value % 10));
        }
    }
    return id;
}

Outbox::Kind Outbox::kindOf(const QString& request)
{
    // The path and its '?' must stand at the very start of the request; anything else, an empty
    // request included, counts as a sale.
    if (request.startsWith(QLatin1String(kRefundPath) + QLatin1Char('?')))
        return Kind::Refund;
    if (request.startsWith(QLatin1String(kShiftMovePath) + QLatin1Char('?')))
        return Kind::ShiftMove;
    return Kind::Sale;
}

// An update comes first; it keeps attempts, created, pay_order and the undo columns of an existing
// row, and it resets next_try to 0 so the row is due at once. Only when no row has this sale id is
// a new one inserted, stamped with the current time. The transaction makes the check and the
// insert one step.
void Outbox::put(const QString& saleId, const QString& account, const QString& request, Amount total,
    const QString& state, qint64 goodsVersion)
{
    Transaction tx(m_db);
    Query q(&m_db);
    q.setSql(QStringLiteral("update outbox set account = ?, request = ?, total = ?, state = ?, next_try = 0, "
                            "goods_version = ? where sale_id = ?"));
    q.bind(account).bind(request).bind(total).bind(state).bind(goodsVersion).bind(saleId);
    if (q.execute() == 0) {
        q.setSql(QStringLiteral("insert into outbox (sale_id, account, request, total, state, created, goods_version) "
                                "values (?, ?, ?, ?, ?, ?, ?)"));
        q.bind(saleId).bind(account).bind(request).bind(total).bind(state).bind(dateTimeText(Clock::now()));
        q.bind(goodsVersion);
        q.execute();
    }
    tx.commit();
}

// Sets done to now and next_try to 0; attempts and last_error stay as they were.
void Outbox::setDelivered(const QString& saleId, const QString& reply)
{
    Query q(&m_db);
    q.setSql(
        QStringLiteral("update outbox set state = 'delivered', done = ?, next_try = 0, reply = ? where sale_id = ?"));
    q.bind(dateTimeText(Clock::now())).bind(reply).bind(saleId);
    q.execute();
}

void Outbox::setReply(const QString& saleId, const QString& reply)
{
    Query q(&m_db);
    q.setSql(QStringLiteral("update outbox set reply = ? where sale_id = ?"));
    q.bind(reply).bind(saleId);
    q.execute();
}

void Outbox::forget(const QString& saleId)
{
    Query q(&m_db);
    // The LIKE pattern is the refund path, a '?' and anything after it, so only refused refunds
    // match and sales are never deleted here.
    q.setSql(QStringLiteral("delete from outbox where sale_id = ? and state = 'refused' and request like ?"));
    q.bind(saleId).bind(QLatin1String(kRefundPath) + QStringLiteral("?%"));
    q.execute();
}

void Outbox::setPayOrder(const QString& saleId, const QString& orderNo)
{
    Query q(&m_db);
    q.setSql(QStringLiteral("update outbox set pay_order = ? where sale_id = ?"));
    q.bind(orderNo).bind(saleId);
    q.execute();
}

void Outbox::setState(const QString& saleId, const QString& state, const QString& error)
{
    // done gets the current time only for delivered, refused and unpaid; any other state clears it
    // to empty text.
    const bool finished = state == u"delivered" || state == u"refused" || state == u"unpaid";
    Query q(&m_db);
    q.setSql(QStringLiteral("update outbox set state = ?, done = ?, next_try = 0, "
                            "last_error = case when ? = '' then last_error else ? end where sale_id = ?"));
    // error is bound twice because the case expression uses it in two places; an empty error keeps
    // the old last_error.
    q.bind(state).bind(finished ? dateTimeText(Clock::now()) : QString()).bind(error).bind(error).bind(saleId);
    q.execute();
}

int Outbox::retryDelayMs(int failures)
{
    if (failures <= 0)
        return 0;
    // Examples: failures 1 gives 1000 ms, 3 gives 4000 ms, and 7 would give 64,000 ms but is
    // capped at 60,000. The shift is limited to 16 and computed in qint64, so a large count cannot
    // overflow it.
    const int shift = std::min(failures - 1, 16);
    return static_cast<int>(std::min<qint64>(qint64(kFirstRetryMs) << shift, kMaxRetryMs));
}

void Outbox::recordFailedAttempt(const QString& saleId, const QString& error, qint64 nowMs)
{
    Transaction tx(m_db);
    // The row is read inside the transaction so that the new count and the retry time come from
    // the same row; for an unknown sale id the function returns without writing anything. Example:
    // attempts 2 becomes 3, and next_try becomes nowMs + 4000.
    const auto e = find(saleId);
    if (!e)
        return;
    Query q(&m_db);
    q.setSql(QStringLiteral("update outbox set attempts = ?, last_error = ?, next_try = ? where sale_id = ?"));
    q.bind(e->attempts + 1).bind(error).bind(nowMs + retryDelayMs(e->attempts + 1)).bind(saleId);
    q.execute();
    tx.commit();
}

// No state guard: any row with this sale id becomes refused, with one more attempt counted and its
// done time set.
void Outbox::refuse(const QString& saleId, const QString& error)
{
    Query q(&m_db);
    q.setSql(QStringLiteral("update outbox set state = 'refused', attempts = attempts + 1, last_error = ?, done = ?, "
                            "next_try = 0 where sale_id = ?"));
    q.bind(error).bind(dateTimeText(Clock::now())).bind(saleId);
    q.execute();
}

bool Outbox::resend(const QString& saleId)
{
    Query q(&m_db);
    // The state guard makes the update change nothing when the sale is missing or not refused.
    // attempts and last_error are kept.
    q.setSql(QStringLiteral(
        "update outbox set state = 'pending', done = '', next_try = 0 where sale_id = ? and state = 'refused'"));
    q.bind(saleId);
    return q.execute() == 1;
}

bool Outbox::markHandled(const QString& saleId, const QString& account, const QString& note)
{
    Query q(&m_db);
    q.setSql(QStringLiteral("update outbox set state = 'handled', note = ?, handled_by = ?, handled_at = ? "
                            "where sale_id = ? and state = 'refused'"));
    q.bind(note).bind(account).bind(dateTimeText(Clock::now())).bind(saleId);
    // done is left as it was set by the refusal.
    return q.execute() == 1;
}

void Outbox::setUndo(const QString& saleId, const QString& undo, const QString& error)
{
    Query q(&m_db);
    // undo_attempts is kept; as in setState, an empty error keeps the old undo_error.
    q.setSql(QStringLiteral("update outbox set undo = ?, undo_next_try = 0, "
                            "undo_error = case when ? = '' then undo_error else ? end where sale_id = ?"));
    q.bind(undo).bind(error).bind(error).bind(saleId);
    q.execute();
}

void Outbox::recordFailedUndo(const QString& saleId, const QString& error, qint64 nowMs)
{
    Transaction tx(m_db);
    // The same read, count and back-off as recordFailedAttempt, but applied to the undo columns.
    const auto e = find(saleId);
    if (!e)
        return;
    Query q(&m_db);
    q.setSql(
        QStringLiteral("update outbox set undo_attempts = ?, undo_error = ?, undo_next_try = ? where sale_id = ?"));
    q.bind(e->undoAttempts + 1).bind(error).bind(nowMs + retryDelayMs(e->undoAttempts + 1)).bind(saleId);
    q.execute();
    tx.commit();
}

void Outbox::makeAllDue()
{
    Transaction tx(m_db);
    Query q(&m_db);
    // Only open rows lose their wait; delivered, refused and other finished rows keep their times.
    q.setSql(QStringLiteral("update outbox set next_try = 0 where state in ('pending', 'charging')"));
    q.execute();
    q.setSql(QStringLiteral("update outbox set undo_next_try = 0 where undo in ('cancel', 'refund')"));
    q.execute();
    tx.commit();
}

std::optional<Outbox::Entry> Outbox::find(const QString& saleId)
{
    // When several rows share the sale id, the one with the lowest id is returned.
    auto found = entries(m_db, QStringLiteral("where sale_id = ?"), { QVariant(saleId) });
    if (found.empty())
        return std::nullopt;
    return found.front();
}

std::vector<Outbox::Entry> Outbox::pendingDue(qint64 nowMs)
{
    return due(m_db, QStringLiteral("state = 'pending'"), "next_try", nowMs);
}

std::vector<Outbox::Entry> Outbox::chargingDue(qint64 nowMs)
{
    return due(m_db, QStringLiteral("state = 'charging'"), "next_try", nowMs);
}

std::vector<Outbox::Entry> Outbox::undoDue(qint64 nowMs)
{
    // Selects by undo state alone, whatever the row's state, and times it by undo_next_try instead
    // of next_try.
    return due(m_db, QStringLiteral("undo in ('cancel', 'refund')"), "undo_next_try", nowMs);
}

std::vector<Outbox::Entry> Outbox::open()
{
    // Ordered by id, so the oldest rows come first.
    return entries(m_db, QStringLiteral("where state in ('pending', 'charging') or undo in ('cancel', 'refund')"));
}

std::vector<Outbox::Entry> Outbox::charging()
{
    return entries(m_db, QStringLiteral("where state = 'charging'"));
}

std::vector<Outbox::Entry> Outbox::all()
{
    return entries(m_db, QString());
}

std::vector<Outbox::Entry> Outbox::kept()
{
    // delivered and unpaid rows are left out; the order by id desc puts the newest first.
    return entries(m_db, QStringLiteral("where state in ('pending', 'charging', 'refused', 'handled')"), {},
        QStringLiteral("id desc"));
}

int Outbox::waitingCount()
{
    // count() counts the rows in a state, not the money they carry.
    return count(m_db, QStringLiteral("state in ('pending', 'charging')"));
}

int Outbox::refusedCount()
{
    return count(m_db, QStringLiteral("state = 'refused'"));
}

int Outbox::undoCount()
{
    return count(m_db, QStringLiteral("undo in ('cancel', 'refund')"));
}
