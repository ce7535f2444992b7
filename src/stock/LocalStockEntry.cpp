#include "stock/LocalStockEntry.h"

#include "core/Amount.h"
#include "core/Clock.h"
#include "core/Convert.h"
#include "core/Database.h"
#include "core/UDm.h"

#include <chrono>
#include <thread>

namespace {
QString amountText(const Field& f)
{
    const std::optional<Amount> a = f.asOptionalAmount();
    return a ? a->toString() : QString();
}

Amount priceOf(const QString& text, const QString& what)
{
    const std::optional<Amount> a = Amount::tryParse(text);
    if (!a)
        throw ConversionError(QStringLiteral("%1 '%2' 不是有效的数字").arg(what, text));
    // As the shop server takes prices: a new row's prices are not changed in this window
    // again, and a barcode scanned into a price field would stay the goods' price.
    if (*a > LocalStockEntry::mostPrice())
        throw ConversionError(
            QStringLiteral("%1 '%2' 超过%3元,不是有效的价格").arg(what, text, LocalStockEntry::mostPrice().toString()));
    return *a;
}
} // namespace

Query& LocalStockEntry::query()
{
    if (!DM || !DM->qry_ruku)
        throw TallyoError(QStringLiteral("数据库未打开"));
    return *DM->qry_ruku;
}

LookupResult LocalStockEntry::lookup(const QString& barcode)
{
    Query& q = query();
    q.close();
    q.setSql(QStringLiteral("select * from ruku where bianma = ?"));
    q.bind(barcode);
    q.open();
    LookupResult r;
    if (q.recordCount() == 0) {
        r.outcome = StockOutcome::NotFound;
        r.stock = QStringLiteral("0");
        return r;
    }
    r.outcome = StockOutcome::Done;
    r.stock = q.fieldByName(QStringLiteral("shuliang")).asString();
    r.price = amountText(q.fieldByName(QStringLiteral("shoujia")));
    r.inPrice = amountText(q.fieldByName(QStringLiteral("jinjia")));
    r.name = q.fieldByName(QStringLiteral("mingcheng")).asString();
    r.category = q.fieldByName(QStringLiteral("fenlei")).asString();
    const QString member = amountText(q.fieldByName(QStringLiteral("zhekou")));
    if (member == *r.price) {
        r.memberPriceChecked = false;
        r.memberPrice = *r.price;
    } else {
        r.memberPriceChecked = true;
        r.memberPrice = member;
    }
    return r;
}

QString LocalStockEntry::codeForTime(const QDateTime& at)
{
    QString text = at.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    text.remove(u'/').remove(u' ').remove(u':');
    return text.left(14);
}

GeneratedBarcode LocalStockEntry::generateBarcode()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(kGenerationPauseMs));
    return { StockOutcome::Done, codeForTime(Clock::now()) };
}

SubmitResult LocalStockEntry::submit(const EntryFields& e)
{
    const int incoming = toInt32(e.incoming);
    // As the shop server takes it: stock cannot be taken back out in this window, and a
    // barcode scanned into the quantity would stay in the stock for good.
    if (incoming > kMaxIncoming)
        return { StockOutcome::Refused,
            QStringLiteral("入库数量不能超过%1: %2,请检查新增入库数量").arg(kMaxIncoming).arg(incoming) };
    Query& q = query();
    q.close();
    q.setSql(QStringLiteral("select * from ruku where bianma = ?"));
    q.bind(e.barcode);
    q.open();
    if (q.recordCount() > 0) {
        // Added to what is stored, not to the stock field: that field may still show
        // another product's stock when no lookup was made since.
        q.close();
        q.setSql(QStringLiteral("update ruku set shuliang = shuliang + ? where bianma = ?"));
        q.bind(incoming).bind(e.barcode);
        q.execute();
    } else {
        const Amount inPrice = priceOf(e.inPrice, QStringLiteral("商品进价"));
        const Amount price = priceOf(e.price, QStringLiteral("商品售价"));
        const Amount member = e.memberPriceChecked ? priceOf(e.memberPrice, QStringLiteral("会员折后价")) : price;
        q.close();
        q.setSql(QStringLiteral("insert into ruku (fenlei, mingcheng, bianma, shuliang, danwei, jinjia, shoujia, "
                                "zhekou, riqi) values (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        q.bind(e.category).bind(e.name).bind(e.barcode).bind(incoming).bind(e.unit);
        q.bind(inPrice).bind(price).bind(member).bind(dateTimeText(Clock::now()));
        q.execute();
    }
    return { StockOutcome::Done, std::nullopt };
}
