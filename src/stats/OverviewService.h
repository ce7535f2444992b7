#pragma once

#include "core/Amount.h"
#include "shift/ShiftFigures.h"

#include <QDate>
#include <QString>

#include <memory>
#include <vector>

// One day's takings net of what was paid back that day, cash and WeChat apart.
struct DayTakings {
    QDate day;
    Amount cash;
    Amount wechat;
    Amount total() const { return cash + wechat; }
    bool operator==(const DayTakings&) const = default;
};

// Goods by what they brought in over a period, net of refunds; the rest as "其他".
struct GoodsTakings {
    QString code; // empty for "其他"
    QString name;
    Amount amount;
    bool operator==(const GoodsTakings&) const = default;
};

// What the owner's overview "经营概览" shows. Every figure comes from the sales as they
// were recorded (the prices of the sale, refunds deducted), never from today's prices.
class OverviewService {
public:
    virtual ~OverviewService() = default;

    static constexpr int kDays = 30;
    static constexpr int kTopGoods = 10;
    static inline const QString kOthers = QStringLiteral("其他");

    // The `days` days ending with `lastDay`, oldest first, every day present (0 when
    // nothing was sold).
    virtual std::vector<DayTakings> dailyNet(const QDate& lastDay, int days = kDays) = 0;
    // The `count` goods that brought in most over [from, to] (whole days), largest
    // first, then "其他" for all the rest when there is any.
    virtual std::vector<GoodsTakings> topGoods(const QDate& from, const QDate& to, int count = kTopGoods) = 0;
    // Shifts closed within [from, to], by number.
    virtual std::vector<Shift> shifts(const QDate& from, const QDate& to) = 0;

    // The implementation of the session's mode (account mode: the shop server's, which
    // answers the owner only); nothing without a local database in local mode.
    static std::unique_ptr<OverviewService> forSession();
};
