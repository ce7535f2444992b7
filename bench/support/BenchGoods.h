/*
 * Seeds the ruku table for benchmarks that search goods by code. codeOf gives the i-th 13-digit
 * code, and fill inserts one row per code through the data module's ruku query inside a single
 * transaction: stock 100, a fixed cost, and prices rising by i. It then prints how long this took.
 */
#pragma once

#include "core/Amount.h"
#include "core/Database.h"
#include "core/UDm.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdio>

// The goods table the cashier and stock-in benchmarks search: n goods with 13-digit
// codes "690" + ten digits, written in one transaction.
namespace BenchGoods {

inline QString codeOf(int i)
{
    // i = 42 gives 6900000000042. A non-negative int has at most ten digits, so every code has
    // exactly 13.
    return QStringLiteral("690%1").arg(i, 10, 10, QLatin1Char('0'));
}

inline void fill(TDM& dm, int n)
{
    QElapsedTimer setup;
    setup.start();
    Transaction tx(*dm.con_main);
    Query& q = *dm.qry_ruku;
    for (int i = 0; i < n; ++i) {
        q.setSql(QStringLiteral("insert into ruku (fenlei, mingcheng, bianma, shuliang, danwei, jinjia, shoujia, "
                                "zhekou, riqi) values (?,?,?,?,?,?,?,?,?)"));
        q.bind(QStringLiteral("食品")).bind(QStringLiteral("商品%1").arg(i)).bind(codeOf(i)).bind(100);
        q.bind(QStringLiteral("个")).bind(Amount::fromRaw(15000)).bind(Amount::fromRaw(25000 + i));
        q.bind(Amount::fromRaw(20000 + i)).bind(QStringLiteral("2026/01/01 08:00:00"));
        q.execute();
    }
    tx.commit();
    std::printf("setup: %d goods in ruku in %lld ms\n\n", n, static_cast<long long>(setup.elapsed()));
}

} // namespace BenchGoods
