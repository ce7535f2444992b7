/*
 * Reads the cart from the pay table through the caller's query, its lines via Cart and its total
 * quantity by a sum statement, and joins lines into one text: codes 1001 x2 and 1002 x1 give
 * 1001x2*1002x1.
 */
#include "sales/SoldLines.h"

#include "core/Database.h"

#include <QStringList>

std::vector<SoldLine> readSoldLines(Query& qry_pay)
{
    return Cart(qry_pay).lines();
}

QString orderDescription(const std::vector<SoldLine>& lines)
{
    QStringList parts;
    for (const SoldLine& line : lines)
        parts << line.bianma + QLatin1Char('x') + QString::number(line.shuliang);
    return parts.join(QLatin1Char('*'));
}

QString cartQuantityText(Query& qry_pay)
{
    qry_pay.close();
    qry_pay.setSql(QStringLiteral("select sum (shuliang) as jieguo from pay where huiyuan=?"));
    qry_pay.bind(QStringLiteral("vip"));
    qry_pay.open();
    return qry_pay.fieldByName(QStringLiteral("jieguo")).asString();
}
