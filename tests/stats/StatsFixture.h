#pragma once

#include "TestEnv.h"

#include "core/Amount.h"
#include "core/Clock.h"
#include "core/Database.h"

// Local stock-in and sales rows at given times, with the clock pinned to a Wednesday
// in the middle of the second quarter.
class StatsFixture : public TestEnv {
protected:
    void SetUp() override
    {
        TestEnv::SetUp();
        Clock::pin(now());
    }

    static QDateTime now() { return QDateTime(QDate(2026, 5, 20), QTime(10, 30)); }

    // A stock-in of new goods (each under a code of its own) bought at `price`.
    void addRuku(const char* price, int quantity, const QString& riqi)
    {
        seed().goods(SeedGoods(QString::number(++m_code), QStringLiteral("可乐"), price)
                         .cost(price)
                         .stock(quantity)
                         .category(QStringLiteral("饮料"))
                         .unit(QStringLiteral("瓶"))
                         .on(riqi));
    }

    long long m_code = 6900000000000LL;
};
