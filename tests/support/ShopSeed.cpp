/*
 * Seeds a test database directly, through Query with positional binds or through GoodsCache for
 * till goods. Each method returns the seed so calls chain. SeedMoney parses text into an Amount,
 * and SeedGoods gathers one goods row before goods() writes it. salesHistory generates chuku,
 * sale_line and sale rows inside SQLite with recursive queries, so large histories take three
 * statements.
 */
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

// The member price equals the price until memberPrice() overrides it.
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

// Binds follow the column list by position: category to fenlei, cost to jinjia, price to shoujia,
// member price to zhekou. A new column needs a bind in the same place.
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

// Totals are derived here: price 3.00 and member price 2.50 at qty 2 give xiaoji 6.00 and
// vipxiaoji 5.00.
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

// sale() must run first, because chuku_id comes from last_insert_rowid() of the chuku row it just
// inserted. Price 2.00 at qty 3 writes 6.00 into xiaoji, vipxiaoji, sale_total, vip_total and
// charged, and its text form into amount_due.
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

// The version given to apply never drops below the cache's own: with the cache at 10 and an item
// at 4, apply runs at 10. vipPrice is set only when a member price is given.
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

// One charged amount fills sale_total, vip_total and charged, and its text fills amount_due.
ShopSeed& ShopSeed::shiftSale(
    qint64 shift, const QString& number, const QString& riqi, SeedMoney charged, const QString& payment)
{
    Query q(&m_db);
    q.setSql(QStringLiteral("insert into sale (number, riqi, cashier, member, payment, sale_total, vip_total, charged,"
                            " amount_due, shift) values (?,?,'单机用户','',?,?,?,?,?,?)"));
    q.bind(number)
        .bind(riqi)
        .bind(payment)
        .bind(charged.value)
        .bind(charged.value)
        .bind(charged.value)
        .bind(charged.value.toString())
        .bind(static_cast<long long>(shift));
    q.execute();
    return *this;
}

ShopSeed& ShopSeed::shiftRefund(qint64 shift, const QString& number, const QString& saleNumber, const QString& riqi,
    SeedMoney amount, const QString& payment)
{
    Query q(&m_db);
    q.setSql(QStringLiteral("insert into refund (number, sale_number, riqi, cashier, amount, points_back, points_kept,"
                            " payment, shift) values (?,?,?,'单机用户',?,0,0,?,?)"));
    q.bind(number).bind(saleNumber).bind(riqi).bind(amount.value).bind(payment).bind(static_cast<long long>(shift));
    q.execute();
    return *this;
}

// Sales n each get perSale lines j, with every value derived from n and j. sales is lines /
// perSale rounded down: 10 lines at 3 per sale give 3 sales, 9 lines.
ShopSeed& ShopSeed::salesHistory(qint64 lines, int perSale, const QDateTime& from, const QDateTime& to,
    const QString& prefix, qint64 shift, int products)
{
    // The statements are put together from pieces with QString::arg, so SQL's own
    // percent signs stand apart from the places: "% 5", never "%5".
    const qint64 sales = lines / perSale;
    // Wall-clock seconds of the start read as UTC, so that strftime writes local times.
    const qint64 start = from.toSecsSinceEpoch() + from.offsetFromUtc();
    // With from at 09:00 in UTC+8, start is 09:00 taken as UTC, so strftime prints 09:00.
    const qint64 span = from.secsTo(to);
    // Product index (n*31 + j*17) % products: with products 100, n 2 and j 1 it is 79.
    auto code = [products](const QString& n, const QString& j) {
        return QStringLiteral("(((%1) * 31 + (%2) * 17) % ").arg(n, j) + QString::number(products) + QLatin1Char(')');
    };
    // SQLite applies * and % left to right, so index 79 gives 7663 % 99 = 40 and a price of
    // 405000.
    auto price = [&code](const QString& n, const QString& j) {
        return QStringLiteral("(5000 + (") + code(n, j) + QStringLiteral(" * 97 % 99) * 10000)");
    };
    // Quantity 1 to 5: n 2 and j 1 give 1 + 3 % 5 = 4.
    auto qty = [](const QString& n, const QString& j) { return QStringLiteral("(1 + ((%1) + (%2)) % 5)").arg(n, j); };
    const QString n = QStringLiteral("n");
    const QString j = QStringLiteral("j");
    QString charged;
    // Spells out price*qty for every j as a literal, so a sale's charged equals the sum of its
    // lines' xiaoji.
    for (int k = 0; k < perSale; ++k)
        charged += (k ? QStringLiteral(" + ") : QString()) + price(n, QString::number(k)) + QLatin1Char('*')
            + qty(n, QString::number(k));
    const QString p = code(n, j);
    const QString pr = price(n, j);
    const QString qt = qty(n, j);
    // Index 79 becomes "69" followed by "00000000079".
    const QString barcode = QStringLiteral("'69' || substr('00000000000' || ") + p + QStringLiteral(", -11)");
    // Prefix "S" with n 2 gives "S0000000002".
    const QString number = QLatin1Char('\'') + prefix + QStringLiteral("' || substr('0000000000' || n, -10)");
    // Sale n is dated start + span*n/sales in integer arithmetic: with span 3600 and 3 sales, sale
    // 1 falls 1200 seconds after from, and every sale is before to.
    const QString riqi = QStringLiteral("strftime('%Y/%m/%d %H:%M:%S', ") + QString::number(start)
        + QStringLiteral(" + ") + QString::number(span) + QStringLiteral(" * n / ") + QString::number(sales)
        + QStringLiteral(", 'unixepoch')");
    const QString soldLines = QStringLiteral("(with recursive m(i) as (select 0 union all select i + 1 from m where"
                                             " i + 1 < %1) select i / %2 as n, i % %2 as j, i from m)")
                                  .arg(sales * perSale)
                                  .arg(perSale);

    Query q(&m_db);
    // base is the highest chuku rowid, 0 on an empty table. sale_line links line i to base + i +
    // 1, which is why chuku rows are inserted in order of i.
    q.setSql(QStringLiteral("select coalesce(max(rowid), 0) as last from chuku"));
    q.open();
    const qint64 base = q.fieldAt(0, 0).asInt64();
    m_db.exec(
        QStringLiteral("insert into chuku (mingcheng, bianma, huiyuan, shuliang, shoujia, riqi) select '商品' || ") + p
        + QStringLiteral(", ") + barcode + QStringLiteral(", '', ") + qt + QStringLiteral(", ") + pr
        + QStringLiteral(", ") + riqi + QStringLiteral(" from ") + soldLines + QStringLiteral(" order by i"));
    m_db.exec(QStringLiteral("insert into sale_line (number, line, chuku_id, bianma, mingcheng, shoujia, zhekoujia,"
                             " shuliang, xiaoji, vipxiaoji) select ")
        + number + QStringLiteral(", j + 1, ") + QString::number(base) + QStringLiteral(" + i + 1, ") + barcode
        + QStringLiteral(", '商品' || ") + p + QStringLiteral(", ") + pr + QStringLiteral(", ") + pr
        + QStringLiteral(", ") + qt + QStringLiteral(", ") + pr + QLatin1Char('*') + qt + QStringLiteral(", ") + pr
        + QLatin1Char('*') + qt + QStringLiteral(" from ") + soldLines);
    // Every third sale (n divisible by 3) gets the first payment text and the rest the second;
    // shift is null unless it is positive.
    m_db.exec(QStringLiteral("insert into sale (number, riqi, cashier, member, payment, sale_total, vip_total, charged,"
                             " amount_due, shift) select ")
        + number + QStringLiteral(", ") + riqi
        + QStringLiteral(", '单机用户', '', case when n % 3 = 0 then '微信' else '现金' end, ") + charged
        + QStringLiteral(", ") + charged + QStringLiteral(", ") + charged + QStringLiteral(", '', ")
        + (shift > 0 ? QString::number(shift) : QStringLiteral("null"))
        + QStringLiteral(" from (with recursive k(n) as (select 0 union all select n + 1 from k where n + 1 < ")
        + QString::number(sales) + QStringLiteral(") select n from k)"));
    return *this;
}
