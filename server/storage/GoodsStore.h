#pragma once

// The goods of the shop: their categories, prices and stock, the stock-ins, and the
// in-store bar codes handed out for goods without one.
#include "Database.h"
#include "Schema.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// categories, goods, stock_ins, issued_codes, goods_removed, goods_prices
const SubjectSchema& goodsSchema();

namespace goods {

struct Category {
    std::int64_t id = 0;
    std::string name;
};

// The categories of the first level; the ones below a category.
std::vector<Category> topCategories(Db& db);
std::vector<Category> subcategories(Db& db, std::int64_t parentId);
// Whether goods may be filed under the category: it exists and is of the second level.
bool isSubcategory(Db& db, std::int64_t id);

// Where goods are filed: the category of the first level and the one below it.
struct Placement {
    Category top;
    Category sub;
};
std::optional<Placement> placement(Db& db, const std::string& barCode);

struct Goods {
    std::string barCode;
    std::string name;
    std::int64_t typeId = 0;
    std::string unit;
    std::int64_t inPrice = 0; // ten-thousandths of a yuan, as every price
    std::int64_t price = 0;
    std::optional<std::int64_t> vipPrice; // none: members pay the price
    std::int64_t stock = 0;
};
std::optional<Goods> find(Db& db, const std::string& barCode);
// The same read sent ahead (see DbLater): the goods of a sale's lines share a round trip.
DbLater<std::optional<Goods>> findLater(Db& db, const std::string& barCode);
// New goods with their first stock.
void add(Db& db, const Goods& goods);
// Known goods with new details and `received` more in stock; an empty name keeps the name.
void restock(Db& db, const Goods& details, std::int64_t received);
std::int64_t stock(Db& db, const std::string& barCode);
// Takes sold pieces from the stock relative to what is there, so that two sales at once both count.
void takeStock(Db& db, const std::string& barCode, std::int64_t quantity);

void recordStockIn(Db& db, const std::string& barCode, std::int64_t quantity, std::int64_t inPrice,
    const std::string& account, std::int64_t atMs);

// Whether goods or an issued in-store code use the code already.
bool codeTaken(Db& db, const std::string& barCode);
void issueCode(Db& db, const std::string& barCode, std::int64_t atMs);

// The goods version: the number of the latest change of goods a till keeps (code,
// name, price, member price, unit) or of a removal; 0 for a shop without goods.
std::int64_t version(Db& db);
// Gives goods just added (no `before`) or restocked the next version when what a till
// keeps of them changed, and a new price in the price history when their price or member
// price changed; the version given, if any. In the transaction that wrote the goods.
std::optional<std::int64_t> noteChange(Db& db, const std::optional<Goods>& before, const Goods& after);
// Removes goods and leaves the version of their removal for the tills; nothing when
// there are no such goods. Their price history stays.
std::optional<std::int64_t> remove(Db& db, const std::string& barCode);

// Goods as a till keeps them, or their removal, at the version of their last change.
struct Change {
    std::string barCode;
    std::string name;
    std::int64_t price = 0;
    std::optional<std::int64_t> vipPrice;
    std::string unit;
    std::int64_t version = 0;
    bool removed = false;
};
// The changes after `since` up to and including `upTo`, oldest first, at most `limit`.
std::vector<Change> changedSince(Db& db, std::int64_t since, std::int64_t upTo, std::int64_t limit);

// A price of goods and the version from which it held.
struct PriceChange {
    std::int64_t version = 0;
    std::int64_t price = 0;
    std::optional<std::int64_t> vipPrice;
};
// Every price the goods have had, oldest first.
std::vector<PriceChange> priceHistory(Db& db, const std::string& barCode);
DbLater<std::vector<PriceChange>> priceHistoryLater(Db& db, const std::string& barCode);

}
