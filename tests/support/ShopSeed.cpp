#include "ShopSeed.h"

#include "core/Database.h"
#include "core/GoodsCache.h"

#include <algorithm>

#include <utility>

SeedMoney::SeedMoney(const char* text)
    : value(Amount::parse(QString::fromUtf8(text)))
{
}

SeedMoney::SeedMoney(const QString& text)
    : value(Amount::parse(text))
{
}

SeedGoods::SeedGoods(QString code, QString name, SeedMoney price)
    : m_code(std::move(code))
    , m_name(std::move(name))
    , m_price(price.value)
    , m_memberPrice(price.value)
{
}

SeedGoods& SeedGoods::memberPrice(SeedMoney m)
{
    m_memberPrice = m.value;
    return *this;
}

SeedGoods& SeedGoods::cost(SeedMoney m)
{
    m_cost = m.value;
    return *this;
}

SeedGoods& SeedGoods::stock(int quantity)
{
    m_stock = quantity;
    return *this;
}

SeedGoods& SeedGoods::category(QString text)
{
    m_category = std::move(text);
    return *this;
}

SeedGoods& SeedGoods::unit(QString text)
{
    m_unit = std::move(text);
    return *this;
}

SeedGoods& SeedGoods::on(QString riqi)
{
    m_riqi = std::move(riqi);
    return *this;
}

ShopSeed::ShopSeed(Database& db)
    : m_db(db)
{
}

ShopSeed& ShopSeed::goods(const QString& code, const QString& name, SeedMoney price, int stock)
{
    return goods(SeedGoods(code, name, price).stock(stock));
}

ShopSeed& ShopSeed::goods(const SeedGoods& g)
{
    Query q(&m_db);
    q.setSql(QStringLiteral("insert into ruku (fenlei, mingcheng, bianma, shuliang, danwei, jinjia, shoujia, zhekou, "
                            "riqi) values (?,?,?,?,?,?,?,?,?)"));
    q.bind(g.m_category).bind(g.m_name).bind(g.m_code).bind(g.m_stock).bind(g.m_unit);
    q.bind(g.m_cost).bind(g.m_price).bind(g.m_memberPrice).bind(g.m_riqi);
    q.execute();
    return *this;
}

ShopSeed& ShopSeed::member(const QString& phone, SeedMoney points)
{
    Query q(&m_db);
    q.setSql(QStringLiteral("insert into huiyuan (shoujihaoma, jifenzhi) values (?,?)"));
    q.bind(phone).bind(points.value);
    q.execute();
    return *this;
}

ShopSeed& ShopSeed::cartLine(const QString& code, const QString& name, SeedMoney price, SeedMoney memberPrice, int qty)
{
    Query q(&m_db);
    q.setSql(QStringLiteral("insert into pay ([bianma],[mingcheng],[shoujia],[zhekoujia],[shuliang],[xiaoji],"
                            "[huiyuan],[vipxiaoji]) values(?,?,?,?,?,?,?,?)"));
    q.bind(code).bind(name).bind(price.value).bind(memberPrice.value).bind(qty).bind(price.value * qty);
    q.bind(QStringLiteral("vip")).bind(memberPrice.value * qty);
    q.execute();
    return *this;
}

ShopSeed& ShopSeed::sale(
    const QString& code, const QString& name, SeedMoney price, int qty, const QString& riqi, const QString& memberPhone)
{
    Query q(&m_db);
    q.setSql(QStringLiteral("insert into chuku (mingcheng, bianma, huiyuan, shuliang, shoujia, riqi) "
                            "values (?,?,?,?,?,?)"));
    q.bind(name).bind(code).bind(memberPhone).bind(qty).bind(price.value).bind(riqi);
    q.execute();
    return *this;
}

ShopSeed& ShopSeed::storedSale(const QString& number, const QString& riqi, const QString& code, const QString& name,
    SeedMoney price, int qty, const QString& memberPhone)
{
    sale(code, name, price, qty, riqi, memberPhone);
    const Amount total = price.value * qty;
    Query q(&m_db);
    q.setSql(QStringLiteral("insert into sale_line (number, line, chuku_id, bianma, mingcheng, shoujia, zhekoujia,"
                            " shuliang, xiaoji, vipxiaoji) values (?,1,last_insert_rowid(),?,?,?,?,?,?,?)"));
    q.bind(number).bind(code).bind(name).bind(price.value).bind(price.value).bind(qty).bind(total).bind(total);
    q.execute();
    q.setSql(QStringLiteral("insert into sale (number, riqi, cashier, member, payment, sale_total, vip_total, charged,"
                            " amount_due) values (?,?,'单机用户',?,'现金',?,?,?,?)"));
    q.bind(number).bind(riqi).bind(memberPhone).bind(total).bind(total).bind(total).bind(total.toString());
    q.execute();
    return *this;
}

ShopSeed& ShopSeed::tillGoods(
    const QString& code, const QString& name, SeedMoney price, qint64 version, std::optional<SeedMoney> memberPrice)
{
    GoodsCache cache(m_db);
    GoodsCache::Item item;
    item.barCode = code;
    item.name = name;
    item.price = price.value;
    if (memberPrice)
        item.vipPrice = memberPrice->value;
    item.unit = QStringLiteral("个");
    item.version = version;
    cache.apply({ item }, std::max(version, cache.version()));
    return *this;
}
