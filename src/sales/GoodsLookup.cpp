/*
 * Finds goods by scanned code in one of three ways, chosen by the session: the local table ruku,
 * the server alone, or the server with the till's goods cache to fall back on. The account lookup
 * asks the server only while the link is online, with the quick limits; when offline or
 * unanswered, it reads the cache. The server request tells ServerLink whether it was answered.
 * Results carry the name and prices as text, and account lookups also carry the goods version the
 * prices came from.
 */
#include "sales/GoodsLookup.h"

#include "core/Database.h"
#include "core/GoodsCache.h"
#include "core/ServerLink.h"
#include "core/uGetDataThread.h"
#include "core/ReplyEnvelope.h"
#include "core/RequestText.h"
#include "core/Session.h"

std::unique_ptr<GoodsLookup> GoodsLookup::forSession(Query& ruku)
{
    if (session().isLocal())
        return std::make_unique<LocalGoodsLookup>(ruku);
    // An account session with a local database gets the cache-backed lookup; without one, every
    // lookup goes to the server.
    if (ruku.database())
        return std::make_unique<AccountGoodsLookup>(session().user, *ruku.database());
    return std::make_unique<RemoteGoodsLookup>(session().user);
}

GoodsLookupResult LocalGoodsLookup::find(const QString& code)
{
    GoodsLookupResult result;
    m_ruku.setSql(QStringLiteral("select mingcheng, shoujia, zhekou from ruku where bianma= ? limit 1"));
    m_ruku.bind(code);
    m_ruku.open();
    if (m_ruku.recordCount() == 0) {
        // An unknown code is NotInStock; prices are turned into text so that all three lookups
        // answer in the same form.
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
    if (m_user.size() != 11) {
        GoodsLookupResult result;
        result.kind = GoodsLookupResult::Kind::UserInvalid;
        return result;
    }
    // A request with no usable reply gives a default-constructed result.
    return ask(code, false).value_or(GoodsLookupResult {});
}

std::optional<GoodsLookupResult> RemoteGoodsLookup::ask(const QString& code, bool quick)
{
    GoodsLookupResult result;
    const FetchedReply reply = fetchReply(requestText(QStringLiteral("pcBarSearch"), m_user, { { "bar_code", code } }),
        {}, quick ? RequestLimits::quick() : RequestLimits {});
    // An empty reply gives no result but, unlike an unanswered request, does not mark the link
    // lost.
    if (reply.unanswered || isEmptyReply(reply.text)) {
        if (reply.unanswered)
            ServerLink::instance()->lost();
        return std::nullopt;
    }
    ServerLink::instance()->answered();
    const ReplyEnvelope envelope = ReplyEnvelope::parse(reply.text);
    if (!envelope.ok()) {
        result.kind = GoodsLookupResult::Kind::NotOnServer;
        return result;
    }
    const auto& data = envelope.data();
    result.kind = GoodsLookupResult::Kind::Found;
    result.goods.name = jsonText(data, "name");
    result.goods.price = jsonText(data, "price");
    const QString vip = jsonText(data, "vip_price");
    // A vip_price of "no" means there is no member price, so members pay the normal price.
    result.goods.memberPrice = vip == u"no" ? result.goods.price : vip;
    return result;
}

bool AccountGoodsLookup::cartFirst() const
{
    // While offline, the cart is checked first, so goods already scanned are raised without a
    // cache lookup.
    return !ServerLink::instance()->online();
}

GoodsLookupResult AccountGoodsLookup::find(const QString& code)
{
    if (m_user.size() != 11) {
        GoodsLookupResult result;
        result.kind = GoodsLookupResult::Kind::UserInvalid;
        return result;
    }
    if (ServerLink::instance()->online()) {
        // The version held before asking: the server's prices are from it or a later one.
        const qint64 held = GoodsCache(m_db).version();
        if (auto answered = ask(code, true)) {
            answered->pricedAt = held;
            return *answered;
        }
    }
    return fromTill(code);
}

GoodsLookupResult AccountGoodsLookup::fromTill(const QString& code)
{
    GoodsLookupResult result;
    GoodsCache cache(m_db);
    const auto item = cache.find(code);
    if (!item) {
        result.kind = GoodsLookupResult::Kind::NotOnTill;
        return result;
    }
    result.kind = GoodsLookupResult::Kind::Found;
    result.goods.name = item->name;
    result.goods.price = item->price.toString();
    result.goods.memberPrice = (item->vipPrice ? *item->vipPrice : item->price).toString();
    result.pricedAt = cache.version();
    return result;
}
