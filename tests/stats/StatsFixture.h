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

    void addRuku(const char* price, int quantity, const QString& riqi)
    {
        Query q(dm->con_main.get());
        q.setSql("insert into ruku (fenlei, mingcheng, bianma, shuliang, danwei, jinjia, shoujia, zhekou, riqi) "
                 "values ('饮料', '可乐', ?, ?, '瓶', ?, ?, ?, ?)");
        const Amount p = Amount::parse(price);
        q.bind(QString::number(++m_code)).bind(quantity).bind(p).bind(p).bind(p).bind(riqi);
        q.execute();
    }

    void addChuku(const QString& code, const QString& name, const char* price, int quantity, const QString& riqi)
    {
        Query q(dm->con_main.get());
        q.setSql("insert into chuku (mingcheng, bianma, huiyuan, shuliang, shoujia, riqi) values (?, ?, '', ?, ?, ?)");
        q.bind(name).bind(code).bind(quantity).bind(Amount::parse(price)).bind(riqi);
        q.execute();
    }

    long long m_code = 6900000000000LL;
};
