/*
 * Test base that reads and damages the main database's tables directly, so payment tests can check
 * what a sale left behind without going through the windows. Each helper opens its own Query on
 * dm->con_main, binds any phone number as a parameter and reads fields by column name. What a
 * helper returns is the table as it stands at the moment of the call, so tests call them again
 * after each step they check.
 */
#pragma once

#include "TestEnv.h"

#include "core/Amount.h"
#include "core/Database.h"

#include <QString>
#include <QStringList>

#include <vector>

// A cart, members and the sold-lines table for payment and receipt tests.
class PayFixture : public TestEnv {
protected:
    // One chuku row in the form the tests compare it; shoujia is read as an Amount, so prices
    // compare as exact values rather than as text.
    struct ChukuRow {
        QString mingcheng, bianma, huiyuan;
        qint64 shuliang;
        Amount shoujia;
        QString riqi;
    };

    // Stores points that are not a number (a damaged member row).
    void damageMemberPoints(const QString& phone)
    {
        Query q(dm->con_main.get());
        q.setSql(QStringLiteral("update huiyuan set jifenzhi='abc' where shoujihaoma=?"));
        q.bind(phone);
        q.execute();
    }

    QString memberPoints(const QString& phone)
    {
        Query q(dm->con_main.get());
        q.setSql(QStringLiteral("select jifenzhi from huiyuan where shoujihaoma=?"));
        q.bind(phone);
        q.open();
        if (q.recordCount() == 0)
            return QStringLiteral("<none>");
        const Field f = q.fieldByName(QStringLiteral("jifenzhi"));
        return f.value().typeId() == QMetaType::LongLong ? f.asAmount().toString() : f.asString();
    }

    std::vector<ChukuRow> chukuRows()
    {
        Query q(dm->con_main.get());
        // Ordered by rowid so that rows[0] is the earliest row written, which is the first cart
        // line a sale posts.
        q.setSql(QStringLiteral("select * from chuku order by rowid"));
        q.open();
        std::vector<ChukuRow> rows;
        for (q.first(); !q.eof(); q.next())
            rows.push_back({ q.fieldByName(QStringLiteral("mingcheng")).asString(),
                q.fieldByName(QStringLiteral("bianma")).asString(), q.fieldByName(QStringLiteral("huiyuan")).asString(),
                q.fieldByName(QStringLiteral("shuliang")).asInt64(),
                q.fieldByName(QStringLiteral("shoujia")).asAmount(),
                q.fieldByName(QStringLiteral("riqi")).asString() });
        return rows;
    }

    int cartCount()
    {
        Query q(dm->con_main.get());
        // The alias n lets the count be read back by column name like any other field.
        q.setSql(QStringLiteral("select count(*) as n from pay"));
        q.open();
        return q.fieldByName(QStringLiteral("n")).asInteger();
    }
};
