#pragma once

// The journal of sales and refunds: the rows of a day, finding a sale, a sale with its
// lines as they were charged, the refunds with their lines, and the owner's one-time
// approvals of a refund. The tables are the sales subject's (SalesStore).
#include "Database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace journal {

// A row of the journal: a sale, or a refund of a sale.
struct Row {
    bool refund = false;
    std::int64_t id = 0; // the order's or the refund's
    std::int64_t atMs = 0;
    std::string account;
    std::string member;
    std::int64_t amount = 0;
    std::string payment; // "" for orders recorded before the payment was kept
    std::int64_t orderId = 0; // the sale (a sale's own id)
    std::int64_t sold = 0; // pieces of the sale
    std::int64_t returned = 0; // pieces of the sale returned so far
};

// The sales and refunds from fromMs (included) to toMs (excluded), newest first.
std::int64_t countDay(Db& db, std::int64_t fromMs, std::int64_t toMs);
std::vector<Row> day(Db& db, std::int64_t fromMs, std::int64_t toMs, std::int64_t limit, std::int64_t offset);
// The sales among the orders and their refunds from fromMs on, newest first, at most limit.
std::vector<Row> ofOrders(Db& db, const std::vector<std::int64_t>& orderIds, std::int64_t limit);

// Orders found by what a person types, from fromMs on, newest first, at most limit.
std::vector<std::int64_t> bySaleId(Db& db, const std::string& saleId, std::int64_t fromMs);
std::vector<std::int64_t> byMember(Db& db, const std::string& phone, std::int64_t fromMs, std::int64_t limit);
std::vector<std::int64_t> byAmount(Db& db, std::int64_t amount, std::int64_t fromMs, std::int64_t limit);
std::optional<std::int64_t> orderOfRefund(Db& db, std::int64_t refundId);

struct Sale {
    std::int64_t id = 0;
    std::string saleId;
    std::int64_t atMs = 0;
    std::string account;
    std::string member;
    std::int64_t total = 0;
    std::int64_t points = 0;
    std::string payment;
};
std::optional<Sale> sale(Db& db, std::int64_t orderId);

struct Line {
    std::int64_t line = 0;
    std::string barCode;
    std::string name;
    std::int64_t quantity = 0;
    std::optional<std::int64_t> price;
    std::optional<std::int64_t> vipPrice;
    std::optional<std::int64_t> amount; // none for orders recorded before lines kept their prices
    std::int64_t refunded = 0; // pieces returned so far
    std::int64_t refundedAmount = 0; // money given back for them so far
};
// The sale's lines in their order, with what was returned of each.
std::vector<Line> lines(Db& db, std::int64_t orderId);
// The money given back for the sale so far.
std::int64_t refundedTotal(Db& db, std::int64_t orderId);

struct Refund {
    std::int64_t orderId = 0;
    std::string account;
    std::string approvedBy; // the owner who approved it at a till without an admin session, or empty
    std::int64_t amount = 0;
    std::string payment;
    std::int64_t pointsBack = 0;
    std::int64_t pointsKept = 0;
    std::string key; // the till's refund id (Idempotency-Key)
    std::int64_t atMs = 0;
    std::optional<std::int64_t> shiftId; // the shift of the till that paid it back, when the till said
};
std::int64_t recordRefund(Db& db, const Refund& refund);
void recordRefundLine(
    Db& db, std::int64_t refundId, std::int64_t orderId, const Line& line, std::int64_t quantity, std::int64_t amount);

// Records the sale with this sale id, when it is recorded as paid by WeChat, as paid in
// cash: the till gave the WeChat payment back and took the money otherwise. Whether it was.
bool markPaidInCash(Db& db, const std::string& saleId);

// An owner's approval of one refund of a sale, kept as a hash of its secret.
void recordGrant(Db& db, const std::string& secretHash, std::int64_t orderId, const std::string& owner,
    const std::string& account, std::int64_t nowMs);
// Uses the approval for a refund of the sale when it is unused and made since sinceMs:
// the owner who gave it, else nothing. In the refund's write transaction.
std::optional<std::string> useGrant(
    Db& db, const std::string& secretHash, std::int64_t orderId, std::int64_t sinceMs, std::int64_t nowMs);

}
