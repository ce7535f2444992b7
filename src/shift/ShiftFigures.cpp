/*
 * Works out the cash a shift's drawer should hold from its figures.
 */
#include "shift/ShiftFigures.h"

Amount expectedCash(const ShiftFigures& f)
{
    return f.openingFloat + f.cashSales - f.cashRefunds + f.cashIn - f.cashOut;
}
