/*
 * Sends the category requests for one phone number and reads the replies into name and id entries.
 * Both list requests go through fetchList, which gives nothing when no envelope came back and
 * otherwise one entry per element of an array "data". productType tells apart no reply, a reply
 * that is not ok, and success.
 */
#include "stock/GoodsCategories.h"

#include "core/ReplyEnvelope.h"
#include "core/RequestText.h"

GoodsCategories::GoodsCategories(QString phone)
    : m_phone(std::move(phone))
{
}

std::optional<std::vector<GoodsCategories::Entry>> GoodsCategories::fetchList(const QString& request) const
{
    // The list requests do not check the reply's ok flag: any envelope whose data is not an array
    // yields an empty list.
    const std::optional<ReplyEnvelope> env = fetchEnvelope(request);
    if (!env)
        return std::nullopt;
    std::vector<Entry> list;
    const nlohmann::json& data = env->data();
    if (data.is_array()) {
        for (const auto& item : data)
            list.push_back({ jsonText(item, "name"), jsonText(item, "id") });
    }
    return list;
}

std::optional<std::vector<GoodsCategories::Entry>> GoodsCategories::firstLevels() const
{
    return fetchList(requestText(QStringLiteral("pconeList"), m_phone));
}

std::optional<std::vector<GoodsCategories::Entry>> GoodsCategories::secondLevels(const QString& firstLevelId) const
{
    return fetchList(requestText(QStringLiteral("pctwoList"), m_phone, { { QStringLiteral("pid"), firstLevelId } }));
}

GoodsCategories::ProductType GoodsCategories::productType(const QString& barcode) const
{
    ProductType t;
    const std::optional<ReplyEnvelope> env
        = fetchEnvelope(requestText(QStringLiteral("pcList"), m_phone, { { QStringLiteral("bar_code"), barcode } }));
    if (!env)
        return t;
    if (!env->ok()) {
        t.outcome = ProductType::Outcome::Refused;
        return t;
    }
    t.outcome = ProductType::Outcome::Ok;
    // Both names and ids are read from the reply's root, not from its data.
    const nlohmann::json& one = jsonMember(env->root(), "onelist");
    const nlohmann::json& two = jsonMember(env->root(), "twolist");
    t.firstName = jsonText(one, "name");
    t.firstId = jsonText(one, "id");
    t.typeName = jsonText(two, "name");
    t.typeId = jsonText(two, "pid");
    return t;
}
