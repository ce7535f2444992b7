#pragma once

#include "stats/OverviewService.h"

class Database;

// The overview from the local database: the stored sales and refunds (sale, refund)
// for the days, the sold lines (chuku) and refunded lines for the goods, and the shifts.
class LocalOverview : public OverviewService {
public:
    explicit LocalOverview(Database& db);

    std::vector<DayTakings> dailyNet(const QDate& lastDay, int days = kDays) override;
    std::vector<GoodsTakings> topGoods(const QDate& from, const QDate& to, int count = kTopGoods) override;
    std::vector<Shift> shifts(const QDate& from, const QDate& to) override;

private:
    Database& m_db;
};
