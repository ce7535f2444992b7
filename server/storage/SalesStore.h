#pragma once

// Sales with their lines, the payments made for them, and the keys of repeated requests.
#include "Database.h"
#include "Schema.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// orders, order_lines, payments, idempotency_keys, cancelled_sales, refunds, refund_lines,
// refund_grants, payment_refunds (orders and refunds name the shift they were made in)
const SubjectSchema& salesSchema();

namespace sales {
struct Order {
    std::string account; // who sold
    std::string member; // the member's phone, or empty
    std::int64_t total = 0; // ten-thousandths of a yuan
    std::int64_t points = 0; // credited to the member
    std::string description; // the lines as the till sent them
    std::int64_t atMs = 0;
    std::string payment; // "现金" or "微信"
    std::string saleId; // the till's sale id (its Idempotency-Key), or empty
    std::optional<std::int64_t> shiftId; // the shift of the till it was made at, when the till said
};
// Records the order; returns its number.
std::int64_t record(Db& db, const Order& order);
// A sold line as the customer was charged for it.
struct Line {
    int line = 0; // 1, 2, ... in the order of the description
    std::string barCode;
    std::string name;
    std::int64_t quantity = 0;
    std::optional<std::int64_t> price; // the goods' price at the sale; none for till-priced lines
    std::optional<std::int64_t> vipPrice;
    std::int64_t amount = 0; // what the line cost the customer
};
void recordLine(Db& db, std::int64_t orderId, const Line& line);
}

// The payments of payment codes: the last four digits of a code and a hash of it are
// kept, never the whole code.
namespace payments {
struct Payment {
    std::string outTradeNo;
    std::string account;
    std::int64_t totalFee = 0;
    std::string codeTail;
    bool declined = false;
    std::int64_t createdMs = 0;
    std::string saleId; // empty when the till named no sale
    std::string codeHash;
    bool cancelled = false;
    bool refunded = false; // paid, then given back
};
void record(Db& db, const Payment& payment);
std::optional<Payment> find(Db& db, const std::string& outTradeNo);
// The payments submitted for a sale, newest first.
std::vector<Payment> ofSale(Db& db, const std::string& saleId);
// The same read sent ahead (see DbLater), to share a round trip with a sale's other reads.
DbLater<std::vector<Payment>> ofSaleLater(Db& db, const std::string& saleId);
void markCancelled(Db& db, const std::string& outTradeNo);
void markRefunded(Db& db, const std::string& outTradeNo);
// A sale whose payment the till called off (it took cash instead): no code is charged
// for it any more. False when it was marked before.
bool markSaleCancelled(Db& db, const std::string& saleId, const std::string& account, std::int64_t nowMs);
bool saleCancelled(Db& db, const std::string& saleId);
// A part of a payment given back under the refund's number: false when that number gave
// a part back before (nothing is given twice).
bool recordRefund(
    Db& db, const std::string& refundNo, const std::string& outTradeNo, std::int64_t amount, std::int64_t nowMs);
// What the payment's parts given back come to.
std::int64_t refundedPart(Db& db, const std::string& outTradeNo);
}

// Keys of repeated requests (the Idempotency-Key header): a request that comes again
// with a key already seen gets the reply stored with the key and does nothing again.
namespace idempotency {
struct Entry {
    std::string account; // who used the key first
    std::string reply; // the reply body given then
    std::string requestHash; // what the request was; empty for keys kept before it was recorded
};
// 1 to 64 characters of A-Z, a-z, 0-9, "-" and "_".
bool validKey(const std::string& key);
std::optional<Entry> find(Db& db, const std::string& endpoint, const std::string& key);
// The same read sent ahead (see DbLater), to share a round trip with the request's other reads.
DbLater<std::optional<Entry>> findLater(Db& db, const std::string& endpoint, const std::string& key);
// Inside the write transaction of the request's own changes: both are kept or neither.
void record(Db& db, const std::string& endpoint, const std::string& key, const std::string& account,
    const std::string& reply, const std::string& requestHash, std::int64_t nowMs);
// Removes the keys (and the marks of called-off payments) recorded before olderThanMs;
// returns how many keys.
int prune(Db& db, std::int64_t olderThanMs);
}
