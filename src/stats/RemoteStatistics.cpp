/*
 * Sends the five statistics requests and turns each reply into a Ranking or a Figures value. Both
 * readers go through fetch, which adds the fixed tdsourcetag parameter. Both set replied first,
 * then ok, so callers can tell no reply from a refusal and from a usable answer.
 */
#include "stats/RemoteStatistics.h"

#include "core/ReplyEnvelope.h"
#include "core/RequestText.h"

namespace {
// The server writes "no" for a total it does not have.
QString figure(const nlohmann::json& root, const char* key)
{
    const QString text = jsonText(root, key);
    // Any other text is passed through as it is.
    return text == u"no" ? QStringLiteral("0") : text;
}
} // namespace

RemoteStatistics::RemoteStatistics(QString user)
    : m_user(std::move(user))
{
}

std::optional<ReplyEnvelope> RemoteStatistics::fetch(const QString& word)
{
    return fetchEnvelope(
        requestText(word, m_user, { { QStringLiteral("tdsourcetag"), QStringLiteral("s_pctim_aiomsg") } }));
}

RemoteStatistics::Ranking RemoteStatistics::ranking(const QString& word, const char* arrayKey)
{
    Ranking result;
    const std::optional<ReplyEnvelope> envelope = fetch(word);
    // Without an envelope, replied and ok stay false and rows stays empty.
    if (!envelope)
        return result;
    result.replied = true;
    result.ok = envelope->ok();
    // A refused reply keeps replied true but reads no entries.
    if (!result.ok)
        return result;
    // A missing or non-array member counts as a ranking without entries.
    const nlohmann::json& entries = jsonMember(envelope->root(), arrayKey);
    if (!entries.is_array())
        return result;
    for (const auto& entry : entries)
        result.rows.append({ jsonText(entry, "bar_code"), jsonText(entry, "name"), jsonText(entry, "num") });
    return result;
}

RemoteStatistics::Figures RemoteStatistics::figures(const QString& word, const char* salesKey)
{
    Figures result;
    const std::optional<ReplyEnvelope> envelope = fetch(word);
    if (!envelope)
        return result;
    result.replied = true;
    result.ok = envelope->ok();
    if (result.ok) {
        result.sales = figure(envelope->root(), salesKey);
        // Purchases are read from inprice for every period; only the sales key changes.
        result.purchases = figure(envelope->root(), "inprice");
    }
    return result;
}

RemoteStatistics::Ranking RemoteStatistics::topSales()
{
    return ranking(QStringLiteral("pcTopsale"), "top");
}

RemoteStatistics::Ranking RemoteStatistics::lowSales()
{
    return ranking(QStringLiteral("pcLowsale"), "low");
}

RemoteStatistics::Figures RemoteStatistics::today()
{
    return figures(QStringLiteral("pcDsale"), "dsale");
}

RemoteStatistics::Figures RemoteStatistics::month()
{
    return figures(QStringLiteral("pcMsale"), "msale");
}

RemoteStatistics::Figures RemoteStatistics::quarter()
{
    return figures(QStringLiteral("pcqsale"), "qsale");
}
