#include "SalesStore.h"

#include "GoodsCodes.h"

namespace {
std::string nameNoCodeLines(const std::string& table)
{
    return "UPDATE " + table + " SET name = '" + goodscodes::kNoCodeName + "' WHERE bar_code = '"
        + goodscodes::kNoCodeBarcode + "' AND name = '';\n";
}
const std::string kNameNoCodeLines = nameNoCodeLines("order_lines") + nameNoCodeLines("refund_lines");
}

const SubjectSchema& salesSchema()
{
    static const SubjectSchema schema {
        {
            { "orders", "id, account, member, total, points, description, at_ms, payment, sale_id, shift_id", "id",
                "id" },
            { "order_lines", "order_id, bar_code, name, quantity, line, price, vip_price, amount", "rowid" },
            { "payments",
                "out_trade_no, account, total_fee, code_tail, declined, created_ms, sale_id, code_hash, cancelled, "
                "refunded, rowid",
                "rowid", "rowid" },
            { "idempotency_keys", "endpoint, key, account, reply, at_ms, request_hash", "endpoint, key" },
            { "cancelled_sales", "sale_id, account, at_ms", "sale_id" },
            { "refunds",
                "id, order_id, account, approved_by, amount, payment, points_back, points_kept, refund_key, at_ms, "
                "shift_id",
                "id", "id" },
            { "refund_lines", "refund_id, order_id, line, bar_code, name, quantity, amount", "refund_id, line" },
            { "refund_grants", "secret_hash, order_id, owner, account, created_ms, used_ms",
                "created_ms, secret_hash" },
            { "payment_refunds", "refund_no, out_trade_no, amount, at_ms", "at_ms, refund_no" },
        },
        {
            { 1, R"SQL(
CREATE TABLE orders(id INTEGER PRIMARY KEY, account TEXT NOT NULL, member TEXT, total INTEGER NOT NULL,
  points INTEGER NOT NULL, description TEXT NOT NULL, at_ms INTEGER NOT NULL);
CREATE INDEX orders_at ON orders(at_ms);
CREATE TABLE order_lines(order_id INTEGER NOT NULL REFERENCES orders(id), bar_code TEXT NOT NULL,
  name TEXT NOT NULL, quantity INTEGER NOT NULL);
CREATE INDEX order_lines_order ON order_lines(order_id);
CREATE TABLE payments(out_trade_no TEXT PRIMARY KEY, account TEXT NOT NULL, total_fee INTEGER NOT NULL,
  code_tail TEXT NOT NULL, declined INTEGER NOT NULL, created_ms INTEGER NOT NULL);
)SQL" },
            // Repeated requests: each Idempotency-Key seen with the reply it got, and the sale
            // each payment belongs to with a hash of its payment code.
            { 2, R"SQL(
CREATE TABLE idempotency_keys(endpoint TEXT NOT NULL, key TEXT NOT NULL, account TEXT NOT NULL,
  reply TEXT NOT NULL, at_ms INTEGER NOT NULL, PRIMARY KEY(endpoint, key));
CREATE INDEX idempotency_keys_at ON idempotency_keys(at_ms);
ALTER TABLE payments ADD COLUMN sale_id TEXT;
ALTER TABLE payments ADD COLUMN code_hash TEXT;
ALTER TABLE payments ADD COLUMN cancelled INTEGER NOT NULL DEFAULT 0;
CREATE INDEX payments_sale ON payments(sale_id);
)SQL" },
            // What a key's request was (keys kept before have none), refunds of payments, and
            // the sales whose payment the till called off.
            { 4, R"SQL(
ALTER TABLE idempotency_keys ADD COLUMN request_hash TEXT;
ALTER TABLE payments ADD COLUMN refunded INTEGER NOT NULL DEFAULT 0;
CREATE TABLE cancelled_sales(sale_id TEXT PRIMARY KEY, account TEXT NOT NULL, at_ms INTEGER NOT NULL);
CREATE INDEX cancelled_sales_at ON cancelled_sales(at_ms);
)SQL" },
            // What the customer was charged per line and how the sale was paid, so that a
            // reprint and a refund never read today's prices; refunds as documents of their
            // own, linked to the sale and its lines; the owner's one-time approvals of a
            // refund; the parts of a payment given back. Lines of older orders are numbered
            // in the order they were written and have no prices.
            { 7, R"SQL(
ALTER TABLE orders ADD COLUMN payment TEXT;
ALTER TABLE orders ADD COLUMN sale_id TEXT;
ALTER TABLE order_lines ADD COLUMN line INTEGER;
ALTER TABLE order_lines ADD COLUMN price INTEGER;
ALTER TABLE order_lines ADD COLUMN vip_price INTEGER;
ALTER TABLE order_lines ADD COLUMN amount INTEGER;
UPDATE order_lines SET line = (SELECT COUNT(*) FROM order_lines o WHERE o.order_id = order_lines.order_id
  AND o.rowid <= order_lines.rowid);
CREATE TABLE refunds(id INTEGER PRIMARY KEY, order_id INTEGER NOT NULL REFERENCES orders(id),
  account TEXT NOT NULL, approved_by TEXT, amount INTEGER NOT NULL, payment TEXT NOT NULL,
  points_back INTEGER NOT NULL, points_kept INTEGER NOT NULL, refund_key TEXT, at_ms INTEGER NOT NULL);
CREATE TABLE refund_lines(refund_id INTEGER NOT NULL REFERENCES refunds(id), order_id INTEGER NOT NULL,
  line INTEGER NOT NULL, bar_code TEXT NOT NULL, name TEXT NOT NULL, quantity INTEGER NOT NULL,
  amount INTEGER NOT NULL);
CREATE TABLE refund_grants(secret_hash TEXT PRIMARY KEY, order_id INTEGER NOT NULL, owner TEXT NOT NULL,
  account TEXT NOT NULL, created_ms INTEGER NOT NULL, used_ms INTEGER);
CREATE TABLE payment_refunds(refund_no TEXT PRIMARY KEY, out_trade_no TEXT NOT NULL, amount INTEGER NOT NULL,
  at_ms INTEGER NOT NULL);
CREATE INDEX orders_sale_id ON orders(sale_id);
CREATE INDEX orders_member ON orders(member, at_ms);
CREATE INDEX orders_total ON orders(total, at_ms);
CREATE INDEX refunds_order ON refunds(order_id);
CREATE INDEX refunds_at ON refunds(at_ms);
CREATE INDEX refund_lines_order ON refund_lines(order_id, line);
CREATE INDEX refund_grants_order ON refund_grants(order_id);
CREATE INDEX payment_refunds_payment ON payment_refunds(out_trade_no);
)SQL" },
            // The shift of the till a sale or refund was made at (none when the till did not
            // say), and what a shift's figures are read by.
            { 8, R"SQL(
ALTER TABLE orders ADD COLUMN shift_id INTEGER;
ALTER TABLE refunds ADD COLUMN shift_id INTEGER;
CREATE INDEX orders_shift ON orders(shift_id);
CREATE INDEX refunds_shift ON refunds(shift_id);
)SQL" },
            // No-code lines were recorded without a name; they are called as the till calls them.
            { 12, kNameNoCodeLines },
        },
        {
            // SQLite numbers the payments by their rowid; PostgreSQL needs the column.
            { 3, R"SQL(
CREATE TABLE orders(id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, account TEXT NOT NULL, member TEXT,
  total BIGINT NOT NULL, points BIGINT NOT NULL, description TEXT NOT NULL, at_ms BIGINT NOT NULL);
CREATE INDEX orders_at ON orders(at_ms);
CREATE TABLE order_lines(order_id BIGINT NOT NULL REFERENCES orders(id), bar_code TEXT NOT NULL,
  name TEXT NOT NULL, quantity BIGINT NOT NULL);
CREATE INDEX order_lines_order ON order_lines(order_id);
CREATE TABLE payments(out_trade_no TEXT PRIMARY KEY, account TEXT NOT NULL, total_fee BIGINT NOT NULL,
  code_tail TEXT NOT NULL, declined BIGINT NOT NULL, created_ms BIGINT NOT NULL,
  sale_id TEXT, code_hash TEXT, cancelled BIGINT NOT NULL DEFAULT 0,
  rowid BIGINT GENERATED BY DEFAULT AS IDENTITY UNIQUE);
CREATE INDEX payments_sale ON payments(sale_id);
CREATE TABLE idempotency_keys(endpoint TEXT NOT NULL, key TEXT NOT NULL, account TEXT NOT NULL,
  reply TEXT NOT NULL, at_ms BIGINT NOT NULL, PRIMARY KEY(endpoint, key));
CREATE INDEX idempotency_keys_at ON idempotency_keys(at_ms);
)SQL" },
            { 4, R"SQL(
ALTER TABLE idempotency_keys ADD COLUMN request_hash TEXT;
ALTER TABLE payments ADD COLUMN refunded BIGINT NOT NULL DEFAULT 0;
CREATE TABLE cancelled_sales(sale_id TEXT PRIMARY KEY, account TEXT NOT NULL, at_ms BIGINT NOT NULL);
CREATE INDEX cancelled_sales_at ON cancelled_sales(at_ms);
)SQL" },
            { 7, R"SQL(
ALTER TABLE orders ADD COLUMN payment TEXT;
ALTER TABLE orders ADD COLUMN sale_id TEXT;
ALTER TABLE order_lines ADD COLUMN line BIGINT;
ALTER TABLE order_lines ADD COLUMN price BIGINT;
ALTER TABLE order_lines ADD COLUMN vip_price BIGINT;
ALTER TABLE order_lines ADD COLUMN amount BIGINT;
UPDATE order_lines SET line = n.line FROM (SELECT ctid AS row_at,
  ROW_NUMBER() OVER (PARTITION BY order_id ORDER BY ctid) AS line FROM order_lines) n WHERE order_lines.ctid = n.row_at;
CREATE TABLE refunds(id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  order_id BIGINT NOT NULL REFERENCES orders(id), account TEXT NOT NULL, approved_by TEXT, amount BIGINT NOT NULL,
  payment TEXT NOT NULL, points_back BIGINT NOT NULL, points_kept BIGINT NOT NULL, refund_key TEXT,
  at_ms BIGINT NOT NULL);
CREATE TABLE refund_lines(refund_id BIGINT NOT NULL REFERENCES refunds(id), order_id BIGINT NOT NULL,
  line BIGINT NOT NULL, bar_code TEXT NOT NULL, name TEXT NOT NULL, quantity BIGINT NOT NULL,
  amount BIGINT NOT NULL);
CREATE TABLE refund_grants(secret_hash TEXT PRIMARY KEY, order_id BIGINT NOT NULL, owner TEXT NOT NULL,
  account TEXT NOT NULL, created_ms BIGINT NOT NULL, used_ms BIGINT);
CREATE TABLE payment_refunds(refund_no TEXT PRIMARY KEY, out_trade_no TEXT NOT NULL, amount BIGINT NOT NULL,
  at_ms BIGINT NOT NULL);
CREATE INDEX orders_sale_id ON orders(sale_id);
CREATE INDEX orders_member ON orders(member, at_ms);
CREATE INDEX orders_total ON orders(total, at_ms);
CREATE INDEX refunds_order ON refunds(order_id);
CREATE INDEX refunds_at ON refunds(at_ms);
CREATE INDEX refund_lines_order ON refund_lines(order_id, line);
CREATE INDEX refund_grants_order ON refund_grants(order_id);
CREATE INDEX payment_refunds_payment ON payment_refunds(out_trade_no);
)SQL" },
            { 8, R"SQL(
ALTER TABLE orders ADD COLUMN shift_id BIGINT;
ALTER TABLE refunds ADD COLUMN shift_id BIGINT;
CREATE INDEX orders_shift ON orders(shift_id);
CREATE INDEX refunds_shift ON refunds(shift_id);
)SQL" },
            // No-code lines were recorded without a name; they are called as the till calls them.
            { 12, kNameNoCodeLines },
        },
    };
    return schema;
}

namespace sales {

std::int64_t record(Db& db, const Order& o)
{
    auto insert = db.prepare("INSERT INTO orders(account, member, total, points, description, at_ms, payment, sale_id, "
                             "shift_id) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id");
    insert.bind(1, o.account).bind(2, o.member).bind(3, o.total).bind(4, o.points).bind(5, o.description);
    insert.bind(6, o.atMs).bind(7, o.payment);
    if (o.saleId.empty())
        insert.bindNull(8);
    else
        insert.bind(8, o.saleId);
    insert.bind(9, o.shiftId);
    insert.step();
    const std::int64_t id = insert.integer(0);
    insert.run();
    return id;
}

void recordLine(Db& db, std::int64_t orderId, const Line& l)
{
    db.prepare("INSERT INTO order_lines(order_id, bar_code, name, quantity, line, price, vip_price, amount) "
               "VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, orderId)
        .bind(2, l.barCode)
        .bind(3, l.name)
        .bind(4, l.quantity)
        .bind(5, std::int64_t(l.line))
        .bind(6, l.price)
        .bind(7, l.vipPrice)
        .bind(8, l.amount)
        .send();
}

}

namespace payments {

namespace {
    const char* kColumns = "out_trade_no, account, total_fee, code_tail, declined, created_ms, "
                           "COALESCE(sale_id, ''), COALESCE(code_hash, ''), cancelled, refunded";

    Payment read(const DbStatement& q)
    {
        return Payment { q.text(0), q.text(1), q.integer(2), q.text(3), q.integer(4) != 0, q.integer(5), q.text(6),
            q.text(7), q.integer(8) != 0, q.integer(9) != 0 };
    }
}

void record(Db& db, const Payment& p)
{
    auto insert = db.prepare("INSERT INTO payments(out_trade_no, account, total_fee, code_tail, declined, created_ms, "
                             "sale_id, code_hash, cancelled, refunded) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, p.outTradeNo)
        .bind(2, p.account)
        .bind(3, p.totalFee)
        .bind(4, p.codeTail)
        .bind(5, std::int64_t(p.declined ? 1 : 0))
        .bind(6, p.createdMs)
        .bind(8, p.codeHash)
        .bind(9, std::int64_t(p.cancelled ? 1 : 0))
        .bind(10, std::int64_t(p.refunded ? 1 : 0));
    if (p.saleId.empty())
        insert.bindNull(7);
    else
        insert.bind(7, p.saleId);
    insert.run();
}

std::optional<Payment> find(Db& db, const std::string& outTradeNo)
{
    auto q = db.prepare(std::string("SELECT ") + kColumns + " FROM payments WHERE out_trade_no = ?");
    q.bind(1, outTradeNo);
    if (!q.step())
        return std::nullopt;
    return read(q);
}

std::vector<Payment> ofSale(Db& db, const std::string& saleId)
{
    return ofSaleLater(db, saleId).get();
}

DbLater<std::vector<Payment>> ofSaleLater(Db& db, const std::string& saleId)
{
    auto q = db.prepare(
        std::string("SELECT ") + kColumns + " FROM payments WHERE sale_id = ? ORDER BY created_ms DESC, rowid DESC");
    q.bind(1, saleId);
    return { std::move(q), [](DbStatement& q) {
                std::vector<Payment> out;
                while (q.step())
                    out.push_back(read(q));
                return out;
            } };
}

void markCancelled(Db& db, const std::string& outTradeNo)
{
    db.prepare("UPDATE payments SET cancelled = 1 WHERE out_trade_no = ?").bind(1, outTradeNo).run();
}

void markRefunded(Db& db, const std::string& outTradeNo)
{
    db.prepare("UPDATE payments SET refunded = 1 WHERE out_trade_no = ?").bind(1, outTradeNo).run();
}

bool markSaleCancelled(Db& db, const std::string& saleId, const std::string& account, std::int64_t nowMs)
{
    db.prepare("INSERT INTO cancelled_sales(sale_id, account, at_ms) VALUES(?, ?, ?) ON CONFLICT DO NOTHING")
        .bind(1, saleId)
        .bind(2, account)
        .bind(3, nowMs)
        .run();
    return db.changes() == 1;
}

bool saleCancelled(Db& db, const std::string& saleId)
{
    auto q = db.prepare("SELECT 1 FROM cancelled_sales WHERE sale_id = ?");
    q.bind(1, saleId);
    return q.step();
}

bool recordRefund(
    Db& db, const std::string& refundNo, const std::string& outTradeNo, std::int64_t amount, std::int64_t nowMs)
{
    db.prepare("INSERT INTO payment_refunds(refund_no, out_trade_no, amount, at_ms) VALUES(?, ?, ?, ?) "
               "ON CONFLICT DO NOTHING")
        .bind(1, refundNo)
        .bind(2, outTradeNo)
        .bind(3, amount)
        .bind(4, nowMs)
        .run();
    return db.changes() == 1;
}

std::int64_t refundedPart(Db& db, const std::string& outTradeNo)
{
    auto q = db.prepare("SELECT COALESCE(SUM(amount), 0) FROM payment_refunds WHERE out_trade_no = ?");
    q.bind(1, outTradeNo);
    q.step();
    return q.integer(0);
}

}

namespace idempotency {

bool validKey(const std::string& key)
{
    if (key.empty() || key.size() > 64)
        return false;
    for (char c : key) {
        const bool ok
            = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

std::optional<Entry> find(Db& db, const std::string& endpoint, const std::string& key)
{
    return findLater(db, endpoint, key).get();
}

DbLater<std::optional<Entry>> findLater(Db& db, const std::string& endpoint, const std::string& key)
{
    auto q = db.prepare(
        "SELECT account, reply, COALESCE(request_hash, '') FROM idempotency_keys WHERE endpoint = ? AND key = ?");
    q.bind(1, endpoint).bind(2, key);
    return { std::move(q), [](DbStatement& q) -> std::optional<Entry> {
                if (!q.step())
                    return std::nullopt;
                return Entry { q.text(0), q.text(1), q.text(2) };
            } };
}

void record(Db& db, const std::string& endpoint, const std::string& key, const std::string& account,
    const std::string& reply, const std::string& requestHash, std::int64_t nowMs)
{
    db.prepare("INSERT INTO idempotency_keys(endpoint, key, account, reply, at_ms, request_hash) "
               "VALUES(?, ?, ?, ?, ?, ?)")
        .bind(1, endpoint)
        .bind(2, key)
        .bind(3, account)
        .bind(4, reply)
        .bind(5, nowMs)
        .bind(6, requestHash)
        .send();
}

int prune(Db& db, std::int64_t olderThanMs)
{
    DbTransaction tx(db);
    db.prepare("DELETE FROM idempotency_keys WHERE at_ms < ?").bind(1, olderThanMs).run();
    const int removed = db.changes();
    // A called-off payment is remembered as long as the sale's key: no till retries longer.
    db.prepare("DELETE FROM cancelled_sales WHERE at_ms < ?").bind(1, olderThanMs).run();
    tx.commit();
    return removed;
}

}
