#pragma once

#include "stats/OverviewService.h"

// Account mode: the owner's overview from the shop server, which computes every figure
// from the sales and refunds it recorded: net takings per day ("pcOverviewDaily"), the
// goods that brought in most ("pcOverviewTop") and the closed shifts of every till
// ("pcShiftList"). A request without an answer, or refused (an account that is not the
// owner's: "权限不足"), raises ShiftRequestFailed.
class RemoteOverview : public OverviewService {
public:
    explicit RemoteOverview(QString user);

    std::vector<DayTakings> dailyNet(const QDate& lastDay, int days = kDays) override;
    std::vector<GoodsTakings> topGoods(const QDate& from, const QDate& to, int count = kTopGoods) override;
    std::vector<Shift> shifts(const QDate& from, const QDate& to) override;

private:
    QString m_user;
};
