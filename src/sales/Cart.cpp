/*
 * Keeps the open sale as rows of the table pay, through one shared query object. Each method
 * points that object at its own statement, opens or executes it, and closes it. scan is the entry
 * for a scanned code: it asks the lookup when needed, then adds a line priced from the answer or
 * raises the line already there. Every write runs under UnsyncedWrites. Writes that grow the cart
 * first let checkTotalsFit try the new totals. A process-wide version records the oldest pricing
 * among the scanned lines, and clear resets it.
 */
#include "sales/Cart.h"

#include "core/Database.h"
#include "core/Errors.h"

#include <QRegularExpression>

#include <algorithm>

namespace {
// One cart per process (the table `pay`): its pricing version is the process's too.
// -1: no scanned line yet.
qint64 g_pricedFrom = -1;
}

Cart::Cart(Query& pay)
    : m_pay(pay)
{
}

GoodsLookupResult::Kind Cart::scan(const QString& code, GoodsLookup& lookup)
{
    // When the lookup wants the cart checked first (the account lookup does while offline), a code
    // already in the cart is raised without asking anything.
    if (lookup.cartFirst() && hasLine(code)) {
        raiseQuantity(code);
        return GoodsLookupResult::Kind::Found;
    }
    const GoodsLookupResult found = lookup.find(code);
    // Goods the till cannot look up while the server is away are still counted up when
    // they are in the cart already.
    if (found.kind == GoodsLookupResult::Kind::NotOnTill && hasLine(code)) {
        raiseQuantity(code);
        return GoodsLookupResult::Kind::Found;
    }
    if (found.kind != GoodsLookupResult::Kind::Found)
        return found.kind;
    // A line already in the cart keeps its stored prices.
    if (hasLine(code)) {
        raiseQuantity(code);
    } else {
        const Amount price = Amount::parse(found.goods.price);
        const Amount memberPrice = Amount::parse(found.goods.memberPrice);
        const bool first = isEmpty();
        addLine(code, found.goods.name, price, memberPrice);
        // Example: a first line priced at version 42 sets 42, a later line at 40 lowers it to 40,
        // and one at 45 leaves it at 40. No-code lines call addLine directly and leave this value
        // alone.
        g_pricedFrom = first || g_pricedFrom < 0 ? found.pricedAt : std::min(g_pricedFrom, found.pricedAt);
    }
    return GoodsLookupResult::Kind::Found;
}

std::vector<CartLine> Cart::lines()
{
    m_pay.setSql(QStringLiteral("select bianma, mingcheng, shoujia, zhekoujia, shuliang, xiaoji, vipxiaoji from pay"));
    m_pay.open();
    std::vector<CartLine> out;
    out.reserve(m_pay.recordCount());
    // Columns in the order of the select list above.
    for (int r = 0; r < m_pay.recordCount(); ++r) {
        CartLine line;
        line.bianma = m_pay.fieldAt(r, 0).asString();
        line.mingcheng = m_pay.fieldAt(r, 1).asString();
        line.shoujia = m_pay.fieldAt(r, 2).asAmount();
        line.zhekoujia = m_pay.fieldAt(r, 3).asAmount();
        line.shuliang = m_pay.fieldAt(r, 4).asInteger();
        line.xiaoji = m_pay.fieldAt(r, 5).asAmount();
        line.vipxiaoji = m_pay.fieldAt(r, 6).asAmount();
        out.push_back(std::move(line));
    }
    m_pay.close();
    return out;
}

bool Cart::hasLine(const QString& code)
{
    m_pay.setSql(QStringLiteral("select 1 from pay where bianma= ? limit 1"));
    m_pay.bind(code);
    m_pay.open();
    const bool found = m_pay.recordCount() > 0;
    m_pay.close();
    return found;
}

bool Cart::isEmpty()
{
    m_pay.setSql(QStringLiteral("select 1 from pay limit 1"));
    m_pay.open();
    const bool empty = m_pay.recordCount() == 0;
    m_pay.close();
    return empty;
}

int Cart::quantityOf(const QString& code)
{
    m_pay.setSql(QStringLiteral("select shuliang from pay where bianma= ? limit 1"));
    m_pay.bind(code);
    m_pay.open();
    const int n = m_pay.fieldByName(QStringLiteral("shuliang")).asInteger();
    m_pay.close();
    return n;
}

void Cart::addLine(const QString& code, const QString& name, Amount price, Amount memberPrice)
{
    const UnsyncedWrites unsynced(m_pay.database());
    // Runs before the insert, so a line whose totals would not fit writes nothing.
    checkTotalsFit(price, memberPrice);
    m_pay.setSql(QStringLiteral("insert into pay ([bianma],[mingcheng],[shoujia],[zhekoujia],[shuliang],[xiaoji],"
                                "[huiyuan],[vipxiaoji]) values(?,?,?,?,?,?,?,?)"));
    // With quantity 1, both subtotals are just the prices; the marker puts the line into the
    // cart's totals and makes clear remove it.
    m_pay.bind(code).bind(name).bind(price).bind(memberPrice).bind(1).bind(price).bind(kLineMarker).bind(memberPrice);
    m_pay.execute();
}

void Cart::addNoCodeLine(const QString& priceText)
{
    bool tooLarge = false;
    const auto price = Amount::tryParse(priceText, &tooLarge);
    // Checked first, so a price that is too large gets the range message rather than the one for
    // text that is not a number.
    if (tooLarge)
        throw AmountRangeError(QStringLiteral("无码商品价格\"%1\"超出范围,请重新输入").arg(priceText));
    if (!price)
        throw ConversionError(QStringLiteral("无码商品价格\"%1\"不是有效的数字,请重新输入").arg(priceText));
    addLine(kNoCodeBarcode, kNoCodeName, *price, *price);
}

bool Cart::looksLikeScannedCode(const QString& priceText)
{
    // "12345678" counts as a scanned code; "1234567" and "12.50" do not.
    static const QRegularExpression code(QStringLiteral("^[0-9]{8,}$"));
    return code.match(priceText).hasMatch();
}

void Cart::raiseQuantity(const QString& code)
{
    changeQuantity(code, +1);
}

void Cart::lowerQuantity(const QString& code)
{
    changeQuantity(code, -1);
}

void Cart::changeQuantity(const QString& code, int delta)
{
    m_pay.setSql(QStringLiteral("select shuliang, shoujia, zhekoujia from pay where bianma= ? limit 1"));
    m_pay.bind(code);
    m_pay.open();
    const int n = m_pay.fieldByName(QStringLiteral("shuliang")).asInteger() + delta;
    const Amount price = m_pay.fieldByName(QStringLiteral("shoujia")).asAmount();
    const Amount memberPrice = m_pay.fieldByName(QStringLiteral("zhekoujia")).asAmount();
    // The row is read and the query closed before checkTotalsFit and the update reuse the same
    // query object.
    m_pay.close();
    const Amount subtotal = price * n;
    const Amount memberSubtotal = memberPrice * n;
    // Only the change is checked. Example: price 2.5 at quantity 2 raised by one checks the cart
    // total plus 2.5, then stores quantity 3 and subtotal 7.5.
    checkTotalsFit(price * delta, memberPrice * delta);

    const UnsyncedWrites unsynced(m_pay.database());
    m_pay.setSql(QStringLiteral("update pay set shuliang = ?, xiaoji = ?, vipxiaoji = ? where bianma= ?"));
    m_pay.bind(n).bind(subtotal).bind(memberSubtotal).bind(code);
    m_pay.execute();
}

void Cart::removeByCode(const QString& code)
{
    const UnsyncedWrites unsynced(m_pay.database());
    m_pay.setSql(QStringLiteral("delete from pay where bianma=?"));
    m_pay.bind(code);
    m_pay.execute();
}

void Cart::removeNoCodeLine(const QString& name, Amount price, int quantity, Amount subtotal)
{
    const UnsyncedWrites unsynced(m_pay.database());
    m_pay.setSql(QStringLiteral("delete from pay where mingcheng=? and shoujia=? and shuliang=? and xiaoji=?"));
    m_pay.bind(name).bind(price).bind(quantity).bind(subtotal);
    m_pay.execute();
}

qint64 Cart::pricedFrom()
{
    // The value -1 (no scanned line yet) is reported as 0, meaning not known.
    return std::max<qint64>(g_pricedFrom, 0);
}

void Cart::clear()
{
    // Reset before the delete, so the next scanned line starts the version afresh.
    g_pricedFrom = -1;
    const UnsyncedWrites unsynced(m_pay.database());
    m_pay.setSql(QStringLiteral("delete from pay where huiyuan= ?"));
    m_pay.bind(kLineMarker);
    m_pay.execute();
}

qint64 Cart::changeStamp() const
{
    return m_pay.changeCount();
}

// The sums are computed only so that an addition that does not fit raises; the results themselves
// are thrown away.
void Cart::checkTotalsFit(Amount moreSale, Amount moreMember)
{
    (void)(sumOfSubtotals() + moreSale);
    (void)(sumOfMemberSubtotals() + moreMember);
}

Amount Cart::sum(const QString& sql)
{
    m_pay.setSql(sql);
    // Every statement passed here has exactly one placeholder, the line marker.
    m_pay.bind(kLineMarker);
    m_pay.open();
    // A sum over no rows is SQL NULL, which is read as empty here and returned as a zero Amount.
    const auto total = m_pay.fieldByName(QStringLiteral("sale")).asOptionalAmount();
    m_pay.close();
    return total.value_or(Amount());
}

Amount Cart::sumOfSubtotals()
{
    return sum(QStringLiteral("select sum (xiaoji) as sale from pay where huiyuan = ?"));
}

Amount Cart::sumOfMemberSubtotals()
{
    return sum(QStringLiteral("select sum (vipxiaoji) as sale from pay where huiyuan = ?"));
}

Amount Cart::sumOfPriceTimesQuantity()
{
    return sum(QStringLiteral("select sum (shoujia * shuliang) as sale from pay where huiyuan = ?"));
}

Amount Cart::sumOfMemberPriceTimesQuantity()
{
    return sum(QStringLiteral("select sum (zhekoujia * shuliang) as sale from pay where huiyuan = ?"));
}
