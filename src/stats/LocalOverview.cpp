#include "stats/LocalOverview.h"

#include "core/Database.h"
#include "core/Session.h"
#include "core/UDm.h"
#include "shift/LocalShifts.h"

#include <algorithm>
#include <map>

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
    // Sums by day and payment; a refund counts out on the day it was paid back.
    Query q(&m_db);
    q.setSql(QStringLiteral("select substr(riqi, 1, 10) as day, payment, sum(charged) as amount from sale"
                            " where riqi >= ?1 and riqi < ?2 group by day, payment"
                            " union all"
                            " select substr(riqi, 1, 10), payment, -sum(amount) from refund"
                            " where riqi >= ?1 and riqi < ?2 group by 1, 2"));
    q.bind(dayStart(first)).bind(dayStart(lastDay.addDays(1)));
    q.open();
    for (int i = 0; i < q.recordCount(); ++i) {
        const QDate day = QDate::fromString(q.fieldAt(i, 0).asString(), QStringLiteral("yyyy/MM/dd"));
        const qint64 index = first.daysTo(day);
        if (index < 0 || index >= days)
            continue;
        const Amount amount = q.fieldAt(i, 2).asAmount();
        if (q.fieldAt(i, 1).asString() == kWeChat)
            out[index].wechat += amount;
        else
            out[index].cash += amount;
    }
    return out;
}

std::vector<GoodsTakings> LocalOverview::topGoods(const QDate& from, const QDate& to, int count)
{
    const QString start = dayStart(from);
    const QString end = dayStart(to.addDays(1));
    // What each sold line charged, by code; what was paid back for lines of the code.
    struct Goods {
        QString name;
        Amount amount;
    };
    std::map<QString, Goods> byCode;
    Query q(&m_db);
    q.setSql(QStringLiteral("select bianma, max(mingcheng), sum(shoujia * shuliang) from chuku"
                            " where riqi >= ? and riqi < ? group by bianma"));
    q.bind(start).bind(end);
    q.open();
    for (int i = 0; i < q.recordCount(); ++i)
        byCode[q.fieldAt(i, 0).asString()] = { q.fieldAt(i, 1).asString(), q.fieldAt(i, 2).asAmount() };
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

std::unique_ptr<OverviewService> OverviewService::forSession()
{
    if (!session().isLocal() || !DM || !DM->con_main)
        return nullptr;
    return std::make_unique<LocalOverview>(*DM->con_main);
}
