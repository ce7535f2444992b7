#pragma once

#include "sales/Cart.h"

#include <QString>

#include <vector>

class Query;

// A cart line as it is sold.
using SoldLine = CartLine;

// The cart in table order.
std::vector<SoldLine> readSoldLines(Query& qry_pay);

// Every line's code, "x" and quantity, joined by "*": 1001x2*0000000000000x1.
QString orderDescription(const std::vector<SoldLine>& lines);

// Total quantity of the cart as the sum statement gives it (empty text for an empty cart).
QString cartQuantityText(Query& qry_pay);
