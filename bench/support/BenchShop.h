#pragma once

#include "ShopSeed.h"

#include "core/Amount.h"
#include "core/Database.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdio>

// The shop data the benchmarks share, written with the tests' seed builder.
namespace BenchShop {

// Codes of the goods table: "690" + ten digits.
inline QString codeOf(int i)
{
    return QStringLiteral("690%1").arg(i, 10, 10, QLatin1Char('0'));
}

// The goods table the cashier and stock-in benchmarks search: n goods, 100 of each in
// stock, written in one transaction.
inline void goods(Database& db, int n)
{
    QElapsedTimer setup;
    setup.start();
    Transaction tx(db);
    ShopSeed seed(db);
    for (int i = 0; i < n; ++i)
        seed.goods(SeedGoods(codeOf(i), QStringLiteral("商品%1").arg(i), Amount::fromRaw(25000 + i))
                       .memberPrice(Amount::fromRaw(20000 + i))
                       .cost(Amount::fromRaw(15000))
                       .stock(100));
    tx.commit();
    std::printf("setup: %d goods in ruku in %lld ms\n\n", n, static_cast<long long>(setup.elapsed()));
}

// A cart of n lines (codes "69000000" + five digits, 3.5 a piece, two of each).
inline void cart(Database& db, int lines)
{
    ShopSeed seed(db);
    for (int i = 0; i < lines; ++i)
        seed.cartLine(QStringLiteral("69000000%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("商品%1").arg(i),
            "3.5", "3.5", 2);
}

} // namespace BenchShop
