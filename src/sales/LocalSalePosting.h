#pragma once

#include "sales/SalePosting.h"

#include <functional>

class Database;
class Query;

// Local mode: one `chuku` row per cart line (each stamped with the time of its own
// insert), the stored stock of each sold code lowered, the sale under its new number
// as it was sold (`sale`, `sale_line`) and the member's points in `huiyuan`, all in one
// transaction, so a failure or a crash in the middle leaves no partial sale.
class LocalSalePosting : public SalePosting {
public:
    LocalSalePosting(Database& db, Query& qry_pay, Query& qry_chuku, Query& qry_huiyuan);

    PostingResult post(const SaleFacts& sale) override;

    // Runs after each written row inside the transaction (1, 2, ... for the sold lines,
    // then once more after the points); lets tests break off a posting half way.
    void setStepHook(std::function<void(int step)> hook) { m_stepHook = std::move(hook); }

    // Sale numbers: the day as yyMMdd and the day's count, 0001 onwards ("2603070001").
    static QString nextNumber(Query& q, const QString& prefix);

private:
    Amount addPoints(const QString& phone, Amount points);

    Database& m_db;
    Query& m_pay;
    Query& m_chuku;
    Query& m_huiyuan;
    std::function<void(int)> m_stepHook;
};
