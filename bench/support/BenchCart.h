#pragma once

#include "core/Amount.h"
#include "core/Database.h"

#include <QString>

#include <algorithm>
#include <vector>

// What the sales and device benchmarks share: a cart of n lines (codes "69000000" +
// five digits, 3.5 a piece, two of each) and the median of the timed runs.
namespace BenchCart {

inline void fill(Database& db, int lines)
{
    Query q(&db);
    const Amount price = Amount::parse(QStringLiteral("3.5"));
    for (int i = 0; i < lines; ++i) {
        q.setSql(QStringLiteral("insert into pay ([bianma],[mingcheng],[shoujia],[zhekoujia],[shuliang],[xiaoji],"
                                "[huiyuan],[vipxiaoji]) values(?,?,?,?,?,?,?,?)"));
        q.bind(QStringLiteral("69000000%1").arg(i, 5, 10, QLatin1Char('0')))
            .bind(QStringLiteral("商品%1").arg(i))
            .bind(price)
            .bind(price)
            .bind(2)
            .bind(price * 2)
            .bind(QStringLiteral("vip"))
            .bind(price * 2);
        q.execute();
    }
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace BenchCart
