#pragma once

#include "core/Amount.h"

#include <QString>

#include <vector>

class Query;

// One cart line as it is sold: a row of the cart table `pay`.
struct SoldLine {
    QString bianma;
    QString mingcheng;
    Amount shoujia;
    Amount zhekoujia;
    qint64 shuliang = 0;
    Amount xiaoji;
    Amount vipxiaoji;
};

// The cart in table order ("select * from pay").
std::vector<SoldLine> readSoldLines(Query& qry_pay);

// Every line's code, "x" and quantity, joined by "*": 1001x2*0000000000000x1.
QString orderDescription(const std::vector<SoldLine>& lines);

// Total quantity of the cart as the sum statement gives it (empty text for an empty cart).
QString cartQuantityText(Query& qry_pay);
