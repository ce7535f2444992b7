/*
 * Reads and writes the journal of sales and refunds: the rows of a day page by page, the order ids
 * a search finds, a sale with its lines and what was returned of each, and the refunds, their
 * lines and owners' approvals. Each listing builds its own set of entries (kind 0 for a sale, 1
 * for a refund, each with its order_id) and adds the shared columns and joins, so rows() reads
 * every listing in one column order. Writes whose result nobody reads use send(), so on PostgreSQL
 * inside a transaction they travel with the next statement whose answer is waited for.
 */
#include "JournalStore.h"

namespace journal {

namespace {
    // The columns of a journal row, over `j` (kind, id, at_ms, order_id) joined with its
    // order `o` and, for a refund, the refund `r`.
    const char* kRowColumns = "SELECT j.kind, j.id, j.at_ms, COALESCE(r.account, o.account), COALESCE(o.member, ''), "
                              "COALESCE(r.amount, o.total), COALESCE(r.payment, o.payment, ''), j.order_id, "
                              "(SELECT COALESCE(SUM(quantity), 0) FROM order_lines WHERE order_id = j.order_id), "
                              "(SELECT COALESCE(SUM(quantity), 0) FROM refund_lines WHERE order_id = j.order_id) ";
    // The outer ORDER BY repeats the inner one because the joins need not keep the subquery's
    // order; ties on time put refunds first, then newer ids. The refund join also requires kind =
    // 1, so a sale row never matches a refund whose id equals its order id.
    const char* kRowJoins = " JOIN orders o ON o.id = j.order_id LEFT JOIN refunds r ON j.kind = 1 AND r.id = j.id "
                            "ORDER BY j.at_ms DESC, j.kind DESC, j.id DESC";

    // Columns in kRowColumns order: a refund takes account, amount and payment from its own row, a
    // sale from the order; the last two are pieces sold and returned over the whole sale, not this
    // refund alone.
    std::vector<Row> rows(DbStatement& q)
    {
        std::vector<Row> out;
        while (q.step())
            out.push_back({ q.integer(0) == 1, q.integer(1), q.integer(2), q.text(3), q.text(4), q.integer(5),
                q.text(6), q.integer(7), q.integer(8), q.integer(9) });
        return out;
    }

    // Checks for NULL first, so a line with no price or amount stays apart from one of 0.
    std::optional<std::int64_t> optionalInteger(const DbStatement& q, int column)
    {
        if (q.isNull(column))
            return std::nullopt;
        return q.integer(column);
    }

    std::vector<std::int64_t> ids(DbStatement& q)
    {
        std::vector<std::int64_t> out;
        while (q.step())
            out.push_back(q.integer(0));
        return out;
    }
}

// Sales plus refunds in the day, the total that day() pages through; ?1 and ?2 are used twice each
// by number, so two binds serve four uses. For example, 30 sales and 2 refunds give 32.
std::int64_t countDay(Db& db, std::int64_t fromMs, std::int64_t toMs)
{
    auto q = db.prepare("SELECT (SELECT COUNT(*) FROM orders WHERE at_ms >= ?1 AND at_ms < ?2) "
                        "+ (SELECT COUNT(*) FROM refunds WHERE at_ms >= ?1 AND at_ms < ?2)");
    q.bind(1, fromMs).bind(2, toMs);
    q.step();
    return q.integer(0);
}

// LIMIT ?3 OFFSET ?4 page over the same order as kRowJoins: limit 20 and offset 40 give the third
// page of twenty.
std::vector<Row> day(Db& db, std::int64_t fromMs, std::int64_t toMs, std::int64_t limit, std::int64_t offset)
{
    // The page is taken from the day's rows first; only its rows are joined and counted.
    auto q = db.prepare(std::string(kRowColumns)
        + "FROM (SELECT 0 AS kind, id, at_ms, id AS order_id FROM orders WHERE at_ms >= ?1 AND at_ms < ?2 "
          "UNION ALL SELECT 1, id, at_ms, order_id FROM refunds WHERE at_ms >= ?1 AND at_ms < ?2 "
          "ORDER BY at_ms DESC, kind DESC, id DESC LIMIT ?3 OFFSET ?4) j"
        + kRowJoins);
    q.bind(1, fromMs).bind(2, toMs).bind(3, limit).bind(4, offset);
    return rows(q);
}

// An empty list returns at once, since IN () with nothing in it is not valid SQL.
std::vector<Row> ofOrders(Db& db, const std::vector<std::int64_t>& orderIds, std::int64_t limit)
{
    if (orderIds.empty())
        return {};
    // Placeholders start at ?2 because ?1 is the limit; for three ids the list is "?2, ?3, ?4",
    // used once for the sales and once for refunds of them, so each id is bound only once.
    std::string list;
    for (std::size_t i = 0; i < orderIds.size(); ++i)
        list += (i ? ", ?" : "?") + std::to_string(i + 2);
    auto q = db.prepare(std::string(kRowColumns) + "FROM (SELECT 0 AS kind, id, at_ms, id AS order_id FROM orders "
        + "WHERE id IN (" + list + ") UNION ALL SELECT 1, id, at_ms, order_id FROM refunds WHERE order_id IN (" + list
        + ") ORDER BY at_ms DESC, kind DESC, id DESC LIMIT ?1) j" + kRowJoins);
    q.bind(1, limit);
    for (std::size_t i = 0; i < orderIds.size(); ++i)
        q.bind(int(i + 2), orderIds[i]);
    return rows(q);
}

// Gives at most one id: the newest order with that sale id from fromMs on, or an empty list.
std::vector<std::int64_t> bySaleId(Db& db, const std::string& saleId, std::int64_t fromMs)
{
    auto q = db.prepare("SELECT id FROM orders WHERE sale_id = ? AND at_ms >= ? ORDER BY id DESC LIMIT 1");
    q.bind(1, saleId).bind(2, fromMs);
    return ids(q);
}

std::vector<std::int64_t> byMember(Db& db, const std::string& phone, std::int64_t fromMs, std::int64_t limit)
{
    // Ties on time are broken by id, so the order stays the same from one call to the next.
    auto q = db.prepare("SELECT id FROM orders WHERE member = ? AND at_ms >= ? ORDER BY at_ms DESC, id DESC LIMIT ?");
    q.bind(1, phone).bind(2, fromMs).bind(3, limit);
    return ids(q);
}

std::vector<std::int64_t> byAmount(Db& db, std::int64_t amount, std::int64_t fromMs, std::int64_t limit)
{
    auto q = db.prepare("SELECT id FROM orders WHERE total = ? AND at_ms >= ? ORDER BY at_ms DESC, id DESC LIMIT ?");
    q.bind(1, amount).bind(2, fromMs).bind(3, limit);
    return ids(q);
}

// Nothing when no refund has that id.
std::optional<std::int64_t> orderOfRefund(Db& db, std::int64_t refundId)
{
    auto q = db.prepare("SELECT order_id FROM refunds WHERE id = ?");
    q.bind(1, refundId);
    if (!q.step())
        return std::nullopt;
    return q.integer(0);
}

std::optional<Sale> sale(Db& db, std::int64_t orderId)
{
    // COALESCE turns a NULL sale id, member or payment into "", so Sale holds plain strings.
    auto q = db.prepare("SELECT id, COALESCE(sale_id, ''), at_ms, account, COALESCE(member, ''), total, points, "
                        "COALESCE(payment, '') FROM orders WHERE id = ?");
    q.bind(1, orderId);
    if (!q.step())
        return std::nullopt;
    return Sale { q.integer(0), q.text(1), q.integer(2), q.text(3), q.text(4), q.integer(5), q.integer(6), q.text(7) };
}

std::vector<Line> lines(Db& db, std::int64_t orderId)
{
    // The LEFT JOIN keeps lines never returned, with 0 from COALESCE; grouping sums every refund
    // of the same line, so returns of 1 and then 2 pieces of a 5-piece line give refunded 3.
    auto q = db.prepare("SELECT l.line, l.bar_code, l.name, l.quantity, l.price, l.vip_price, l.amount, "
                        "COALESCE(SUM(r.quantity), 0), COALESCE(SUM(r.amount), 0) FROM order_lines l "
                        "LEFT JOIN refund_lines r ON r.order_id = l.order_id AND r.line = l.line "
                        "WHERE l.order_id = ? GROUP BY l.line, l.bar_code, l.name, l.quantity, l.price, "
                        "l.vip_price, l.amount ORDER BY l.line");
    q.bind(1, orderId);
    std::vector<Line> out;
    while (q.step())
        out.push_back({ q.integer(0), q.text(1), q.text(2), q.integer(3), optionalInteger(q, 4), optionalInteger(q, 5),
            optionalInteger(q, 6), q.integer(7), q.integer(8) });
    return out;
}

std::int64_t refundedTotal(Db& db, std::int64_t orderId)
{
    // 0 for a sale with no refunds.
    auto q = db.prepare("SELECT COALESCE(SUM(amount), 0) FROM refunds WHERE order_id = ?");
    q.bind(1, orderId);
    q.step();
    return q.integer(0);
}

std::int64_t recordRefund(Db& db, const Refund& r)
{
    auto insert
        = db.prepare("INSERT INTO refunds(order_id, account, approved_by, amount, payment, points_back, "
                     "points_kept, refund_key, at_ms, shift_id) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id");
    // Binds go by position number, so their order does not matter; an empty approver or key is
    // stored as NULL, not as "".
    insert.bind(1, r.orderId).bind(2, r.account).bind(4, r.amount).bind(5, r.payment).bind(6, r.pointsBack);
    insert.bind(7, r.pointsKept).bind(9, r.atMs).bind(10, r.shiftId);
    if (r.approvedBy.empty())
        insert.bindNull(3);
    else
        insert.bind(3, r.approvedBy);
    if (r.key.empty())
        insert.bindNull(8);
    else
        insert.bind(8, r.key);
    // step() reads the RETURNING row for the new id; run() then steps the statement to its end.
    insert.step();
    const std::int64_t id = insert.integer(0);
    insert.run();
    return id;
}

void recordRefundLine(
    Db& db, std::int64_t refundId, std::int64_t orderId, const Line& line, std::int64_t quantity, std::int64_t amount)
{
    // Keeps the bar code and name as the sale's line recorded them; nothing reads its result,
    // hence send().
    db.prepare("INSERT INTO refund_lines(refund_id, order_id, line, bar_code, name, quantity, amount) "
               "VALUES(?, ?, ?, ?, ?, ?, ?)")
        .bind(1, refundId)
        .bind(2, orderId)
        .bind(3, line.line)
        .bind(4, line.barCode)
        .bind(5, line.name)
        .bind(6, quantity)
        .bind(7, amount)
        .send();
}

bool markPaidInCash(Db& db, const std::string& saleId)
{
    db.prepare("UPDATE orders SET payment = '现金' WHERE sale_id = ? AND payment = '微信'").bind(1, saleId).run();
    // changes() counts the last INSERT, UPDATE or DELETE, so it is read straight after run(); only
    // a sale still recorded as WeChat changes, so a second call returns false.
    return db.changes() > 0;
}

// The cut-off is a day before nowMs: with nowMs 90,000,000 grants made before 3,600,000 are
// deleted.
void recordGrant(Db& db, const std::string& secretHash, std::int64_t orderId, const std::string& owner,
    const std::string& account, std::int64_t nowMs)
{
    // Approvals of a day ago are of no use any more.
    db.prepare("DELETE FROM refund_grants WHERE created_ms < ?").bind(1, nowMs - 24LL * 3600 * 1000).send();
    // used_ms stays NULL until useGrant marks the grant used.
    db.prepare("INSERT INTO refund_grants(secret_hash, order_id, owner, account, created_ms) VALUES(?, ?, ?, ?, ?)")
        .bind(1, secretHash)
        .bind(2, orderId)
        .bind(3, owner)
        .bind(4, account)
        .bind(5, nowMs)
        .send();
}

std::optional<std::string> useGrant(
    Db& db, const std::string& secretHash, std::int64_t orderId, std::int64_t sinceMs, std::int64_t nowMs)
{
    // The UPDATE checks and marks in one step: only an unused grant with this hash and sale, made
    // at or after sinceMs, matches, and once used_ms is set a second use finds no row, so one
    // approval serves one refund.
    auto q = db.prepare("UPDATE refund_grants SET used_ms = ? WHERE secret_hash = ? AND order_id = ? "
                        "AND used_ms IS NULL AND created_ms >= ? RETURNING owner");
    q.bind(1, nowMs).bind(2, secretHash).bind(3, orderId).bind(4, sinceMs);
    if (!q.step())
        return std::nullopt;
    std::string owner = q.text(0);
    // Steps the statement to its end after its one RETURNING row.
    q.run();
    return owner;
}

}
