/*
 * Answers the owner's overview from the shop server. Each method builds a GET request text from
 * the session user and whole-day bounds, sends it through ask, and maps the reply's rows array to
 * result values. A missing or non-array rows member yields no rows, and request failures propagate
 * out of ask to the caller.
 */
#include "stats/RemoteOverview.h"

#include "core/ReplyEnvelope.h"
#include "core/RequestText.h"
#include "shift/RemoteShifts.h"

namespace {
QString dayText(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

// The `data` of the answer to a GET, or ShiftRequestFailed.
nlohmann::json ask(const QString& request)
{
    return RemoteShifts::dataOf(RemoteShifts::ask(request, {}, false));
}
} // namespace

RemoteOverview::RemoteOverview(QString user)
    : m_user(std::move(user))
{
}

std::vector<DayTakings> RemoteOverview::dailyNet(const QDate& lastDay, int days)
{
    // first is the oldest day: with days 30, it is lastDay minus 29, so the span holds exactly
    // days days.
    const QDate first = lastDay.addDays(1 - days);
    std::vector<DayTakings> out;
    out.reserve(days);
    // Every day is first filled with zero amounts, so days the server leaves out still appear.
    for (int i = 0; i < days; ++i)
        out.push_back({ first.addDays(i), {}, {} });
    const nlohmann::json data = ask(requestText(QStringLiteral("pcOverviewDaily"), m_user,
        { { QStringLiteral("from"), dayText(first) }, { QStringLiteral("to"), dayText(lastDay) } }));
    // Only the days with something come back.
    const nlohmann::json& rows = jsonMember(data, "rows");
    if (rows.is_array())
        for (const auto& r : rows) {
            const qint64 index = first.daysTo(QDate::fromString(jsonText(r, "day"), QStringLiteral("yyyy-MM-dd")));
            // Rows whose day falls outside the requested span are dropped; a day that comes back
            // twice adds up.
            if (index < 0 || index >= days)
                continue;
            out[index].cash += jsonMoney(r, "cash");
            out[index].wechat += jsonMoney(r, "wechat");
        }
    return out;
}

std::vector<GoodsTakings> RemoteOverview::topGoods(const QDate& from, const QDate& to, int count)
{
    const nlohmann::json data = ask(requestText(QStringLiteral("pcOverviewTop"), m_user,
        { { QStringLiteral("from"), dayText(from) }, { QStringLiteral("to"), dayText(to) },
            { QStringLiteral("count"), QString::number(count) } }));
    std::vector<GoodsTakings> out;
    const nlohmann::json& rows = jsonMember(data, "rows");
    if (rows.is_array())
        for (const auto& r : rows)
            out.push_back({ jsonText(r, "bar_code"), jsonText(r, "name"), jsonMoney(r, "amount") });
    // The others entry is appended only when the reply carries that member as non-empty text; it
    // is then read a second time, as money.
    const QString others = jsonText(data, "others");
    if (!others.isEmpty())
        out.push_back({ QString(), kOthers, jsonMoney(data, "others") });
    return out;
}

std::vector<Shift> RemoteOverview::shifts(const QDate& from, const QDate& to)
{
    const nlohmann::json data = ask(requestText(QStringLiteral("pcShiftList"), m_user,
        { { QStringLiteral("from"), dayText(from) }, { QStringLiteral("to"), dayText(to) } }));
    std::vector<Shift> out;
    const nlohmann::json& rows = jsonMember(data, "rows");
    if (rows.is_array())
        for (const auto& r : rows)
            out.push_back(RemoteShifts::shiftFromReply(r));
    return out;
}
