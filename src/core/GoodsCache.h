#pragma once

#include "core/Amount.h"

#include <QString>

#include <optional>
#include <vector>

class Database;

// The shop's goods as the till keeps them in account mode (table `goods` of the local
// database), copied from the shop server and kept current by GoodsSync, so that a scan
// is answered when the server is not. The copy holds every change up to its version
// (`goods_sync`): a price read from it is the one in effect at that version.
class GoodsCache {
public:
    struct Item {
        QString barCode;
        QString name;
        Amount price;
        // Nothing: the goods have no member price (members pay the price).
        std::optional<Amount> vipPrice;
        QString unit;
        qint64 version = 0;
        bool deleted = false;
    };

    explicit GoodsCache(Database& db);

    std::optional<Item> find(const QString& barCode);
    // The goods version the copy holds; 0 before the first copy.
    qint64 version();
    qint64 count();

    // One answer of the server, in one transaction: `reset` drops the copy first; changed
    // goods are written, deleted ones removed, and the copy then holds `version`.
    void apply(const std::vector<Item>& changes, qint64 version, bool reset = false);

private:
    Database& m_db;
};
