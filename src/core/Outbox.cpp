#include "core/Outbox.h"

#include "core/Clock.h"
#include "core/Database.h"

#include <QFile>

#include <random>

namespace {
const QString kColumns
    = QStringLiteral("id, sale_id, account, request, total, state, attempts, last_error, pay_order, created, done");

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
    return e;
}

std::vector<Outbox::Entry> entries(Database& db, const QString& where, const QString& value = QString())
{
    Query q(&db);
    q.setSql(QStringLiteral("select %1 from outbox %2 order by id").arg(kColumns, where));
    if (!value.isNull())
        q.bind(value);
    q.open();
    std::vector<Outbox::Entry> out;
    for (int i = 0; i < q.recordCount(); ++i)
        out.push_back(entryAt(q, i));
    return out;
}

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
    QByteArray bytes(16, '\0');
    QFile random(QStringLiteral("/dev/urandom"));
    if (random.open(QIODevice::ReadOnly) && random.read(bytes.data(), bytes.size()) == bytes.size())
        return QString::fromLatin1(bytes.toHex());
    // std::random_device reads the same source; it is the fallback, not the rule.
    std::random_device device;
    for (auto& b : bytes)
        b = static_cast<char>(device() & 0xff);
    return QString::fromLatin1(bytes.toHex());
}

void Outbox::put(
    const QString& saleId, const QString& account, const QString& request, Amount total, const QString& state)
{
    Transaction tx(m_db);
    Query q(&m_db);
    q.setSql(QStringLiteral("update outbox set account = ?, request = ?, total = ?, state = ? where sale_id = ?"));
    q.bind(account).bind(request).bind(total).bind(state).bind(saleId);
    if (q.execute() == 0) {
        q.setSql(QStringLiteral(
            "insert into outbox (sale_id, account, request, total, state, created) values (?, ?, ?, ?, ?, ?)"));
        q.bind(saleId).bind(account).bind(request).bind(total).bind(state).bind(dateTimeText(Clock::now()));
        q.execute();
    }
    tx.commit();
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
    const bool finished = state == u"delivered" || state == u"refused" || state == u"unpaid";
    Query q(&m_db);
    q.setSql(QStringLiteral("update outbox set state = ?, done = ?, "
                            "last_error = case when ? = '' then last_error else ? end where sale_id = ?"));
    q.bind(state).bind(finished ? dateTimeText(Clock::now()) : QString()).bind(error).bind(error).bind(saleId);
    q.execute();
}

void Outbox::recordFailedAttempt(const QString& saleId, const QString& error)
{
    Query q(&m_db);
    q.setSql(QStringLiteral("update outbox set attempts = attempts + 1, last_error = ? where sale_id = ?"));
    q.bind(error).bind(saleId);
    q.execute();
}

std::optional<Outbox::Entry> Outbox::find(const QString& saleId)
{
    auto found = entries(m_db, QStringLiteral("where sale_id = ?"), saleId);
    if (found.empty())
        return std::nullopt;
    return found.front();
}

std::optional<Outbox::Entry> Outbox::nextPending()
{
    Query q(&m_db);
    q.setSql(QStringLiteral("select %1 from outbox where state = 'pending' order by id limit 1").arg(kColumns));
    q.open();
    if (q.recordCount() == 0)
        return std::nullopt;
    return entryAt(q, 0);
}

std::vector<Outbox::Entry> Outbox::charging()
{
    return entries(m_db, QStringLiteral("where state = 'charging'"));
}

std::vector<Outbox::Entry> Outbox::all()
{
    return entries(m_db, QString());
}

int Outbox::waitingCount()
{
    return count(m_db, QStringLiteral("state in ('pending', 'charging')"));
}

int Outbox::refusedCount()
{
    return count(m_db, QStringLiteral("state = 'refused'"));
}
