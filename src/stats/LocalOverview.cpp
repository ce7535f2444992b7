#include "stats/LocalOverview.h"

#include "core/Database.h"
#include "shift/LocalShifts.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

namespace {
QString dayStart(const QDate& d)
{
    return dateTimeText(d.startOfDay());
}

const QString kCash = QStringLiteral("现金");
const QString kWeChat = QStringLiteral("微信");
} // namespace

LocalOverview::LocalOverview(Database& db)
    : m_db(db)
{
}

std::vector<DayTakings> LocalOverview::dailyNet(const QDate& lastDay, int days)
{
    const QDate first = lastDay.addDays(1 - days);
    std::vector<DayTakings> out;
    out.reserve(days);
    for (int i = 0; i < days; ++i)
        out.push_back({ first.addDays(i), {}, {} });
    // Sums by day and payment; a refund counts out on the day it was paid back. The rows
    // come in the order of the indexes on (riqi, payment, amount) and are summed here as
    // they come, each into its day, so that nothing sorts them.
    sqlite3_stmt* st
        = m_db.prepared(QStringLiteral("select riqi, payment, charged from sale where riqi >= ?1 and riqi < ?2"
                                       " union all"
                                       " select riqi, payment, -amount from refund"
                                       " where riqi >= ?1 and riqi < ?2"));
    sqlite3_reset(st);
    const QByteArray a = dayStart(first).toUtf8();
    const QByteArray b = dayStart(lastDay.addDays(1)).toUtf8();
    sqlite3_bind_text(st, 1, a.constData(), static_cast<int>(a.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
    const QByteArray wechat = kWeChat.toUtf8();
    std::string day; // "yyyy/MM/dd" of the rows being summed
    qint64 index = -1;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const auto* riqi = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        const int length = sqlite3_column_bytes(st, 0);
        if (!riqi || length < 10)
            continue;
        if (day.compare(0, std::string::npos, riqi, 10) != 0) {
            day.assign(riqi, 10);
            const QDate d = QDate::fromString(QString::fromLatin1(riqi, 10), QStringLiteral("yyyy/MM/dd"));
            index = d.isValid() ? first.daysTo(d) : -1;
        }
        if (index < 0 || index >= days)
            continue;
        const auto* payment = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        const int paymentLength = sqlite3_column_bytes(st, 1);
        const Amount amount = Amount::fromRaw(sqlite3_column_int64(st, 2));
        if (payment && paymentLength == wechat.size() && std::memcmp(payment, wechat.constData(), paymentLength) == 0)
            out[index].wechat += amount;
        else
            out[index].cash += amount;
    }
    sqlite3_reset(st);
    if (rc != SQLITE_DONE)
        throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(m_db.handle())));
    return out;
}

std::vector<GoodsTakings> LocalOverview::topGoods(const QDate& from, const QDate& to, int count)
{
    const QString start = dayStart(from);
    const QString end = dayStart(to.addDays(1));
    // What each sold line charged, summed by code as the lines are read from the index on
    // (riqi, shoujia, shuliang, bianma): no sort, no visit of the table. A month holds
    // hundreds of thousands of lines, so they are stepped through here, not fetched.
    struct Goods {
        QString name;
        Amount amount;
    };
    struct Summed {
        qint64 amount = 0;
        qint64 lastRow = 0; // a line of the code, for its name as it was sold
    };
    std::unordered_map<std::string, Summed> sums;
    {
        sqlite3_stmt* st = m_db.prepared(
            QStringLiteral("select bianma, shoujia * shuliang, rowid from chuku where riqi >= ? and riqi < ?"));
        sqlite3_reset(st);
        const QByteArray a = start.toUtf8();
        const QByteArray b = end.toUtf8();
        sqlite3_bind_text(st, 1, a.constData(), static_cast<int>(a.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const auto* code = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            Summed& g = sums[std::string(code ? code : "", static_cast<std::size_t>(sqlite3_column_bytes(st, 0)))];
            g.amount += sqlite3_column_int64(st, 1);
            g.lastRow = sqlite3_column_int64(st, 2);
        }
        sqlite3_reset(st);
        if (rc != SQLITE_DONE)
            throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(m_db.handle())));
    }
    std::map<QString, Goods> byCode;
    std::map<QString, qint64> rowOf;
    for (const auto& [code, g] : sums) {
        const QString key = QString::fromStdString(code);
        byCode[key].amount = Amount::fromRaw(g.amount);
        rowOf[key] = g.lastRow;
    }
    Query q(&m_db);
    q.setSql(QStringLiteral("select l.bianma, max(l.mingcheng), sum(r.amount) from refund_line r"
                            " join sale_line l on l.number = r.sale_number and l.line = r.line"
                            " where r.riqi >= ? and r.riqi < ? group by l.bianma"));
    q.bind(start).bind(end);
    q.open();
    for (int i = 0; i < q.recordCount(); ++i) {
        Goods& g = byCode[q.fieldAt(i, 0).asString()];
        if (g.name.isEmpty())
            g.name = q.fieldAt(i, 1).asString();
        g.amount -= q.fieldAt(i, 2).asAmount();
    }
    std::vector<GoodsTakings> all;
    all.reserve(byCode.size());
    for (const auto& [code, g] : byCode)
        all.push_back({ code, g.name, g.amount });
    std::stable_sort(
        all.begin(), all.end(), [](const GoodsTakings& a, const GoodsTakings& b) { return a.amount > b.amount; });
    std::vector<GoodsTakings> out(all.begin(), all.begin() + std::min<std::size_t>(all.size(), count));
    // The names of the goods shown, from a line of each as it was sold.
    for (GoodsTakings& g : out) {
        const auto row = rowOf.find(g.code);
        if (row == rowOf.end())
            continue;
        q.setSql(QStringLiteral("select mingcheng from chuku where rowid = ?"));
        q.bind(static_cast<long long>(row->second));
        q.open();
        if (q.recordCount() > 0)
            g.name = q.fieldAt(0, 0).asString();
    }
    if (all.size() > static_cast<std::size_t>(count)) {
        GoodsTakings rest { QString(), kOthers, Amount() };
        for (std::size_t i = count; i < all.size(); ++i)
            rest.amount += all[i].amount;
        out.push_back(rest);
    }
    return out;
}

std::vector<Shift> LocalOverview::shifts(const QDate& from, const QDate& to)
{
    return LocalShifts::ofThisTill(m_db).closedBetween(dayStart(from), dayStart(to.addDays(1)));
}
