/*
 * Runs member operations on the local table huiyuan through one Query passed in, possibly null.
 * Every operation starts with lookup, which leaves the query open on the member's rows. search and
 * exchange read jifenzhi from those rows before the query is reused for an update, insert or
 * delete. Since the query is shared, each step closes it before setting new SQL.
 */
#include "members/LocalMemberStore.h"

#include "core/Amount.h"
#include "core/Database.h"

LocalMemberStore::LocalMemberStore(Query* query)
    : m_query(query)
{
}

Query& LocalMemberStore::query()
{
    // The pointer is null when the session's data module was absent (see MemberStore::forSession).
    // Every operation then fails with DatabaseError.
    if (!m_query)
        throw DatabaseError(QStringLiteral("数据库未打开"));
    return *m_query;
}

bool LocalMemberStore::lookup(const QString& phone)
{
    Query& q = query();
    q.close();
    q.setSql(QStringLiteral("select * from huiyuan where shoujihaoma = ?"));
    q.bind(phone);
    q.open();
    return q.recordCount() > 0;
}

void LocalMemberStore::storeBalance(const QString& phone, qint64 points)
{
    Query& q = query();
    q.close();
    q.setSql(QStringLiteral("update huiyuan set jifenzhi = ? where shoujihaoma = ?"));
    // The whole-number balance is written as an Amount, so the column keeps the type that postings
    // with fractions use.
    q.bind(Amount::fromInt(points)).bind(phone);
    q.execute();
}

MemberResult LocalMemberStore::add(const QString& phone)
{
    // A phone already present is never inserted twice. The result carries no balance, so the
    // points display stays as it was.
    if (lookup(phone))
        return { MemberOutcome::Exists, {} };
    Query& q = query();
    q.close();
    q.setSql(QStringLiteral("insert into huiyuan (shoujihaoma, jifenzhi) values (?, ?)"));
    q.bind(phone).bind(Amount());
    q.execute();
    return { MemberOutcome::Done, {} };
}

MemberResult LocalMemberStore::search(const QString& phone)
{
    if (!lookup(phone))
        return { MemberOutcome::NotFound, {} };
    // This reads from the rows lookup just opened. It must come before anything else uses the
    // query.
    return { MemberOutcome::Done, query().fieldByName(QStringLiteral("jifenzhi")).asAmount().toString() };
}

MemberResult LocalMemberStore::exchange(const QString& phone, int points)
{
    if (!lookup(phone))
        return { MemberOutcome::NotFound, {} };
    const Amount stored = query().fieldByName(QStringLiteral("jifenzhi")).asAmount();
    // Sale postings can leave a fractional balance; points are redeemed from the
    // whole balance, halves going to the even neighbour.
    const qint64 balance = stored.roundedUnits();
    if (balance < points)
        return { MemberOutcome::TooMuch, stored.toString() };
    const qint64 left = balance - points;
    storeBalance(phone, left);
    return { MemberOutcome::Done, QString::number(left) };
}

MemberResult LocalMemberStore::setPoints(const QString& phone, const QString& value)
{
    // The value must be a number before anything is shown or written.
    const Amount points = Amount::parse(value);
    if (!lookup(phone))
        return { MemberOutcome::NotFound, {} };
    Query& q = query();
    q.close();
    q.setSql(QStringLiteral("update huiyuan set jifenzhi = ? where shoujihaoma = ?"));
    q.bind(points).bind(phone);
    q.execute();
    // The value is echoed back as typed, not as the parsed Amount.
    return { MemberOutcome::Done, value };
}

MemberResult LocalMemberStore::remove(const QString& phone)
{
    if (!lookup(phone))
        return { MemberOutcome::NotFound, {} };
    Query& q = query();
    q.close();
    q.setSql(QStringLiteral("delete from huiyuan where shoujihaoma = ?"));
    q.bind(phone);
    q.execute();
    return { MemberOutcome::Done, {} };
}
