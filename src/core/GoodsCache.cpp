/*
 * Reads and writes the local copy of the shop's goods through short-lived Query objects on one
 * shared Database connection. Lookups read one row by bar code, and the sync marker and row count
 * are read the same way. apply() writes one server page (an optional wipe, then a delete or an
 * upsert for each item, then the new version in goods_sync) inside one transaction, so the stored
 * version never runs ahead of the stored rows.
 */
#include "core/GoodsCache.h"

#include "core/Database.h"

GoodsCache::GoodsCache(Database& db)
    : m_db(db)
{
}

std::optional<GoodsCache::Item> GoodsCache::find(const QString& barCode)
{
    Query q(&m_db);
    q.setSql(QStringLiteral("select name, price, vip_price, unit, version from goods where bar_code = ?"));
    q.bind(barCode);
    q.open();
    if (q.recordCount() == 0)
        return std::nullopt;
    Item item;
    item.barCode = barCode;
    item.name = q.fieldAt(0, 0).asString();
    item.price = q.fieldAt(0, 1).asAmount();
    // A NULL vip_price becomes "no member price" rather than raising, unlike the price column.
    item.vipPrice = q.fieldAt(0, 2).asOptionalAmount();
    item.unit = q.fieldAt(0, 3).asString();
    item.version = q.fieldAt(0, 4).asInt64();
    return item;
}

qint64 GoodsCache::version()
{
    Query q(&m_db);
    q.setSql(QStringLiteral("select version from goods_sync where id = 1"));
    q.open();
    // With no goods_sync row yet, the result is 0, so the first pass asks the server for every
    // change since 0.
    return q.recordCount() == 0 ? 0 : q.fieldAt(0, 0).asInt64();
}

qint64 GoodsCache::count()
{
    Query q(&m_db);
    q.setSql(QStringLiteral("select count(*) from goods"));
    q.open();
    // count(*) always yields exactly one row, so row 0 is always present.
    return q.fieldAt(0, 0).asInt64();
}

void GoodsCache::apply(const std::vector<Item>& changes, qint64 version, bool reset)
{
    Transaction tx(m_db);
    Query q(&m_db);
    if (reset) {
        q.setSql(QStringLiteral("delete from goods"));
        q.execute();
    }
    // Each item reuses the one Query: the statement is set, then its values are bound in column
    // order before execute().
    for (const Item& g : changes) {
        if (g.deleted) {
            q.setSql(QStringLiteral("delete from goods where bar_code = ?"));
            q.bind(g.barCode);
        } else {
            q.setSql(QStringLiteral("insert or replace into goods (bar_code, name, price, vip_price, unit, version) "
                                    "values (?, ?, ?, ?, ?, ?)"));
            q.bind(g.barCode).bind(g.name).bind(g.price);
            if (g.vipPrice)
                q.bind(*g.vipPrice);
            else
                q.bindNull();
            q.bind(g.unit).bind(g.version);
        }
        q.execute();
    }
    // Written last and in the same transaction, so a failed write above rolls the version back
    // too, and the next pass asks again from the old version.
    q.setSql(QStringLiteral("insert or replace into goods_sync (id, version) values (1, ?)"));
    q.bind(version);
    q.execute();
    tx.commit();
}
