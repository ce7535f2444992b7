/*
 * Reads and writes the local sales journal over the sale, sale_line, refund and refund_line
 * tables. Listing and searching share one union query in rows(), into which day() and find() drop
 * their own conditions and bind values. sale() loads one sale with what each of its lines has had
 * returned. refund() calls sale() inside a write transaction, then writes the refund lines, stock,
 * member points and the refund header, and commits. The two free functions turn a stored sale or a
 * finished refund into receipt data without touching the database.
 */
#include "sales/SaleJournal.h"

#include "core/Clock.h"
#include "core/Convert.h"
#include "core/Database.h"
#include "core/Session.h"
#include "shift/LocalShifts.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// %1 filters the sales and %2 the refunds, and the last two ? are limit and offset. rows() reads
// the columns by position, so their order must stay: kind, number, riqi, cashier, member, amount,
// payment, back, sold, sale_number. A refund takes its member from its sale and has 0 for back and
// sold.
const QString kRowsSql = QStringLiteral(
    "select 'S' as kind, s.number, s.riqi, s.cashier, s.member, s.charged as amount, s.payment,"
    " coalesce((select sum(r.shuliang) from refund_line r where r.sale_number = s.number), 0) as back,"
    " (select sum(l.shuliang) from sale_line l where l.number = s.number) as sold, s.number as sale_number"
    " from sale s where %1"
    " union all"
    " select 'R', f.number, f.riqi, f.cashier, (select m.member from sale m where m.number = f.sale_number),"
    " f.amount, f.payment, 0, 0, f.sale_number from refund f where %2"
    " order by 3 desc, 2 desc limit ? offset ?");

// With dayTo() this forms the half-open range [day, next day). The bounds are compared with riqi
// as text, so riqi and dateTimeText() must share a format that sorts by time.
QString dayFrom(const QDate& date)
{
    return dateTimeText(date.startOfDay());
}

QString dayTo(const QDate& date)
{
    return dateTimeText(date.addDays(1).startOfDay());
}

} // namespace

SaleJournal::SaleJournal(Database& db)
    : m_db(db)
{
}

std::vector<JournalRow> SaleJournal::rows(const Where& sales, const Where& refunds, int limit, int offset)
{
    Query q(&m_db);
    q.setSql(kRowsSql.arg(sales.condition, refunds.condition));
    // Binds follow the placeholders' order: all sales binds for %1, then all refund binds for %2,
    // then limit and offset.
    for (const Where* w : { &sales, &refunds })
        for (const QString& b : w->binds)
            q.bind(b);
    q.bind(limit).bind(offset);
    q.open();
    std::vector<JournalRow> out;
    out.reserve(q.recordCount());
    for (int i = 0; i < q.recordCount(); ++i) {
        JournalRow r;
        const bool sale = q.fieldAt(i, QStringLiteral("kind")).asString() == u"S";
        r.kind = sale ? JournalRow::Kind::Sale : JournalRow::Kind::Refund;
        r.number = q.fieldAt(i, 1).asString();
        r.riqi = q.fieldAt(i, 2).asString();
        r.cashier = q.fieldAt(i, 3).asString();
        r.member = q.fieldAt(i, 4).asString();
        r.amount = q.fieldAt(i, 5).asAmount();
        r.payment = q.fieldAt(i, 6).asString();
        r.saleNumber = q.fieldAt(i, 9).asString();
        if (sale) {
            const qint64 back = q.fieldAt(i, 7).asInt64();
            const qint64 sold = q.fieldAt(i, 8).isNull() ? 0 : q.fieldAt(i, 8).asInt64();
            // For example, 5 sold with 0 back is 已售, with 2 back is 部分退货, and with 5 back is 全部退货.
            // A sale with no lines reads sold as 0, so any return counts as full.
            r.status = back == 0 ? QStringLiteral("已售")
                : back >= sold   ? QStringLiteral("全部退货")
                                 : QStringLiteral("部分退货");
        } else {
            r.status = QStringLiteral("退货");
        }
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<JournalRow> SaleJournal::day(const QDate& date, int page, int pageSize)
{
    const std::vector<QString> range { dayFrom(date), dayTo(date) };
    // Both halves take the same two bounds. Page 2 with pageSize 50 skips 100 rows.
    return rows({ QStringLiteral("s.riqi >= ? and s.riqi < ?"), range },
        { QStringLiteral("f.riqi >= ? and f.riqi < ?"), range }, pageSize, page * pageSize);
}

int SaleJournal::dayCount(const QDate& date)
{
    Query q(&m_db);
    // ?1 and ?2 are each used by both counts, so two binds fill four places.
    q.setSql(QStringLiteral("select (select count(*) from sale where riqi >= ?1 and riqi < ?2)"
                            " + (select count(*) from refund where riqi >= ?1 and riqi < ?2) as n"));
    q.bind(dayFrom(date)).bind(dayTo(date));
    q.open();
    return q.fieldByName(QStringLiteral("n")).asInteger();
}

std::vector<JournalRow> SaleJournal::find(const QString& given)
{
    const QString text = given.trimmed();
    if (text.isEmpty())
        return {};
    // The tries run in order and stop at the first that finds rows: a sale number (that sale, the
    // refunds of it, or a refund with that number), then an 11-digit phone starting with 1, then
    // an amount. A phone-shaped text that matched nothing is never tried as an amount, and other
    // text gives an empty list.
    std::vector<JournalRow> found = rows({ QStringLiteral("s.number = ?"), { text } },
        { QStringLiteral("f.sale_number = ? or f.number = ?"), { text, text } }, kPageSize, 0);
    if (!found.empty())
        return found;
    static const QRegularExpression phone(QStringLiteral("^1\\d{10}$"));
    if (phone.match(text).hasMatch())
        return rows({ QStringLiteral("s.member = ?"), { text } },
            { QStringLiteral("f.sale_number in (select number from sale where member = ?)"), { text } }, kPageSize, 0);
    if (const std::optional<Amount> amount = Amount::tryParse(text)) {
        // The stored amount is compared with Amount's raw integer, which is bound as text and cast
        // back to an integer in SQL.
        const QString raw = QString::number(amount->raw());
        return rows({ QStringLiteral("s.charged = cast(? as integer)"), { raw } },
            { QStringLiteral("f.amount = cast(? as integer)"), { raw } }, kPageSize, 0);
    }
    return {};
}

std::optional<StoredSale> SaleJournal::sale(const QString& number)
{
    Query q(&m_db);
    q.setSql(QStringLiteral("select * from sale where number = ?"));
    q.bind(number);
    q.open();
    if (q.recordCount() == 0)
        return std::nullopt;
    StoredSale s;
    s.number = number;
    s.riqi = q.fieldByName(QStringLiteral("riqi")).asString();
    s.cashier = q.fieldByName(QStringLiteral("cashier")).asString();
    s.member = q.fieldByName(QStringLiteral("member")).asString();
    s.payment = q.fieldByName(QStringLiteral("payment")).asString();
    s.saleTotal = q.fieldByName(QStringLiteral("sale_total")).asAmount();
    s.vipTotal = q.fieldByName(QStringLiteral("vip_total")).asAmount();
    s.charged = q.fieldByName(QStringLiteral("charged")).asAmount();
    s.amountDue = q.fieldByName(QStringLiteral("amount_due")).asString();
    // The query is reused for the lines. back sums what refund_line has taken from each line, or 0
    // when nothing has been returned.
    q.setSql(
        QStringLiteral("select l.*, coalesce((select sum(r.shuliang) from refund_line r where r.sale_number = l.number"
                       " and r.line = l.line), 0) as back from sale_line l where l.number = ? order by l.line"));
    q.bind(number);
    q.open();
    for (int i = 0; i < q.recordCount(); ++i) {
        StoredLine l;
        l.line = q.fieldAt(i, QStringLiteral("line")).asInteger();
        l.sold.bianma = q.fieldAt(i, QStringLiteral("bianma")).asString();
        l.sold.mingcheng = q.fieldAt(i, QStringLiteral("mingcheng")).asString();
        l.sold.shoujia = q.fieldAt(i, QStringLiteral("shoujia")).asAmount();
        l.sold.zhekoujia = q.fieldAt(i, QStringLiteral("zhekoujia")).asAmount();
        l.sold.shuliang = q.fieldAt(i, QStringLiteral("shuliang")).asInteger();
        l.sold.xiaoji = q.fieldAt(i, QStringLiteral("xiaoji")).asAmount();
        l.sold.vipxiaoji = q.fieldAt(i, QStringLiteral("vipxiaoji")).asAmount();
        // The unit price paid is the member price for a member sale and the sale price otherwise,
        // the same choice as SaleFacts::chargedTotal().
        l.charged = s.hasMember() ? l.sold.zhekoujia : l.sold.shoujia;
        l.refunded = q.fieldAt(i, QStringLiteral("back")).asInteger();
        s.lines.push_back(std::move(l));
    }
    return s;
}

RefundResult SaleJournal::refund(const QString& saleNumber, const std::vector<ReturnLine>& wanted)
{
    RefundResult result;
    result.saleNumber = saleNumber;
    Transaction tx(m_db);
    // Read inside the write transaction: what another refund took is counted.
    const std::optional<StoredSale> sold = sale(saleNumber);
    // This return and every early return below happen before any write and before tx.commit().
    if (!sold) {
        result.outcome = RefundResult::Outcome::UnknownSale;
        return result;
    }
    result.member = sold->member;
    result.payment = sold->payment;
    Amount pointsEarned;
    for (const ReturnLine& w : wanted) {
        if (w.quantity == 0)
            continue;
        const auto it = std::find_if(
            sold->lines.begin(), sold->lines.end(), [&w](const StoredLine& l) { return l.line == w.line; });
        // For example, a line sold 3 with 1 already returned has returnable 2, so asking 3, -1 or
        // an unknown line lists it in overLimit.
        if (it == sold->lines.end() || w.quantity < 0 || w.quantity > it->returnable()) {
            result.overLimit.push_back(w.line);
            continue;
        }
        StoredLine back = *it;
        back.refunded = w.quantity;
        result.amount += back.charged * w.quantity;
        // Points are reckoned at the member price whatever the sale paid: 2 at zhekoujia 8.00 add
        // 16.00.
        pointsEarned += back.sold.zhekoujia * w.quantity;
        result.lines.push_back(std::move(back));
    }
    // One bad line rejects the whole request, and a TooMany result carries only overLimit.
    if (!result.overLimit.empty()) {
        result.outcome = RefundResult::Outcome::TooMany;
        result.lines.clear();
        result.amount = Amount();
        return result;
    }
    if (result.lines.empty()) {
        result.outcome = RefundResult::Outcome::NothingToReturn;
        return result;
    }

    const QDateTime at = Clock::now();
    result.riqi = dateTimeText(at);
    // A refund number is R, the day as yyMMdd and a four-digit counter. ':' sorts after '9', so
    // the range holds this day's numbers. A last number ending 0007 gives 0008, and no last number
    // gives 0001.
    const QString prefix = QStringLiteral("R") + at.toString(QStringLiteral("yyMMdd"));
    Query q(&m_db);
    q.setSql(QStringLiteral("select max(number) as last from refund where number >= ? and number < ?"));
    q.bind(prefix).bind(prefix + QLatin1Char(':'));
    q.open();
    const QString last = q.fieldByName(QStringLiteral("last")).asString();
    result.number = prefix
        + QStringLiteral("%1").arg(last.isEmpty() ? 1 : toInt32(last.mid(prefix.size())) + 1, 4, 10, QLatin1Char('0'));

    for (const StoredLine& l : result.lines) {
        q.setSql(QStringLiteral("insert into refund_line (number, sale_number, line, shuliang, amount, riqi)"
                                " values(?,?,?,?,?,?)"));
        q.bind(result.number)
            .bind(saleNumber)
            .bind(l.line)
            .bind(l.refunded)
            .bind(l.charged * l.refunded)
            .bind(result.riqi);
        q.execute();
        // Lines sold under Cart::kNoCodeBarcode have no stock row to raise.
        if (l.sold.bianma != Cart::kNoCodeBarcode) {
            q.setSql(QStringLiteral("update ruku set shuliang = shuliang + ? where bianma = ?"));
            q.bind(l.refunded).bind(l.sold.bianma);
            q.execute();
        }
    }
    // For example, a balance of 10.00 against 16.00 earned takes 10.00 back, leaves the balance at
    // 0 and keeps 6.00. A negative balance counts as 0. A member missing from huiyuan has nothing
    // taken back.
    if (sold->hasMember()) {
        q.setSql(QStringLiteral("select jifenzhi from huiyuan where shoujihaoma= ?"));
        q.bind(sold->member);
        q.open();
        if (q.recordCount() > 0) {
            const Amount balance = q.fieldByName(QStringLiteral("jifenzhi")).asAmount();
            const Amount available = std::max(balance, Amount());
            result.pointsBack = std::min(available, pointsEarned);
            q.setSql(QStringLiteral("update huiyuan set jifenzhi=? where shoujihaoma=?"));
            q.bind(balance - result.pointsBack).bind(sold->member);
            q.execute();
        }
        result.pointsKept = pointsEarned - result.pointsBack;
    }
    // Money paid back leaves the drawer of the shift open now.
    const qint64 shift = LocalShifts::ofThisTill(m_db).ensureOpen();
    // The refund header is written last with the current session's user, and then everything
    // commits together.
    q.setSql(QStringLiteral("insert into refund (number, sale_number, riqi, cashier, amount, points_back,"
                            " points_kept, payment, shift) values(?,?,?,?,?,?,?,?,?)"));
    q.bind(result.number)
        .bind(saleNumber)
        .bind(result.riqi)
        .bind(session().user)
        .bind(result.amount)
        .bind(result.pointsBack)
        .bind(result.pointsKept)
        .bind(result.payment)
        .bind(static_cast<long long>(shift));
    q.execute();
    tx.commit();
    return result;
}

// localMode comes from the stored cashier, not the current session. Lines are listed as sold, so
// the quantity includes returned items, and printedAt is the sale's own time.
ReceiptData reprintReceipt(const StoredSale& sale, const ReceiptSettings& settings, const QDateTime& reprintedAt)
{
    ReceiptData data;
    data.title = settings.title;
    data.tip = settings.tip;
    data.picture = settings.picture();
    data.localMode = sale.cashier == kLocalUser;
    data.user = sale.cashier;
    data.vipPhone = sale.member;
    data.saleTotal = sale.saleTotal;
    data.vipTotal = sale.vipTotal;
    data.amountDue = sale.amountDue;
    int quantity = 0;
    for (const StoredLine& l : sale.lines) {
        data.lines.push_back(l.sold);
        quantity += l.sold.shuliang;
    }
    data.totalQuantity = QString::number(quantity);
    data.printedAt = dateTimeFromText(sale.riqi);
    data.saleNumber = sale.number;
    data.reprintedAt = reprintedAt;
    return data;
}

// Unlike reprintReceipt(), the mode and user come from the current session. Each line shows the
// returned quantity, the unit price paid and their product as its subtotal.
RefundReceiptData refundReceipt(const RefundResult& refund)
{
    RefundReceiptData data;
    data.refundNumber = refund.number;
    data.saleNumber = refund.saleNumber;
    data.at = dateTimeFromText(refund.riqi);
    data.localMode = session().isLocal();
    data.user = session().user;
    data.member = refund.member;
    for (const StoredLine& l : refund.lines) {
        SoldLine shown = l.sold;
        shown.shuliang = l.refunded;
        shown.shoujia = l.charged;
        shown.xiaoji = l.charged * l.refunded;
        data.lines.push_back(shown);
    }
    data.amount = refund.amount;
    data.payment = refund.payment;
    data.pointsBack = refund.pointsBack;
    data.pointsKept = refund.pointsKept;
    return data;
}
