#include "sales/GoodsLookup.h"

#include "core/Database.h"
#include "core/ReplyEnvelope.h"
#include "core/RequestText.h"
#include "core/Session.h"

std::unique_ptr<GoodsLookup> GoodsLookup::forSession(Query& ruku)
{
    if (session().isLocal())
        return std::make_unique<LocalGoodsLookup>(ruku);
    return std::make_unique<RemoteGoodsLookup>(session().user);
}

GoodsLookupResult LocalGoodsLookup::find(const QString& code)
{
    GoodsLookupResult result;
    m_ruku.setSql(QStringLiteral("select mingcheng, shoujia, zhekou from ruku where bianma= ? limit 1"));
    m_ruku.bind(code);
    m_ruku.open();
    if (m_ruku.recordCount() == 0) {
        result.kind = GoodsLookupResult::Kind::NotInStock;
    } else {
        result.kind = GoodsLookupResult::Kind::Found;
        result.goods.name = m_ruku.fieldByName(QStringLiteral("mingcheng")).asString();
        result.goods.price = m_ruku.fieldByName(QStringLiteral("shoujia")).asAmount().toString();
        result.goods.memberPrice = m_ruku.fieldByName(QStringLiteral("zhekou")).asAmount().toString();
    }
    m_ruku.close();
    return result;
}

GoodsLookupResult RemoteGoodsLookup::find(const QString& code)
{
    GoodsLookupResult result;
    if (m_user.size() != 11) {
        result.kind = GoodsLookupResult::Kind::UserInvalid;
        return result;
    }
    const auto envelope = fetchEnvelope(requestText(QStringLiteral("pcBarSearch"), m_user, { { "bar_code", code } }));
    if (!envelope) {
        result.kind = GoodsLookupResult::Kind::NoReply;
        return result;
    }
    if (!envelope->ok()) {
        result.kind = GoodsLookupResult::Kind::NotOnServer;
        return result;
    }
    const auto& data = envelope->data();
    result.kind = GoodsLookupResult::Kind::Found;
    result.goods.name = jsonText(data, "name");
    result.goods.price = jsonText(data, "price");
    const QString vip = jsonText(data, "vip_price");
    result.goods.memberPrice = vip == u"no" ? result.goods.price : vip;
    return result;
}
