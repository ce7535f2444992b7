#include "sales/SoldLines.h"

#include "core/Database.h"

#include <QStringList>

std::vector<SoldLine> readSoldLines(Query& qry_pay)
{
    qry_pay.close();
    qry_pay.setSql(QStringLiteral("select * from pay"));
    qry_pay.open();
    std::vector<SoldLine> lines;
    lines.reserve(qry_pay.recordCount());
    for (qry_pay.first(); !qry_pay.eof(); qry_pay.next()) {
        SoldLine line;
        line.bianma = qry_pay.fieldByName(QStringLiteral("bianma")).asString();
        line.mingcheng = qry_pay.fieldByName(QStringLiteral("mingcheng")).asString();
        line.shoujia = qry_pay.fieldByName(QStringLiteral("shoujia")).asAmount();
        line.zhekoujia = qry_pay.fieldByName(QStringLiteral("zhekoujia")).asAmount();
        line.shuliang = qry_pay.fieldByName(QStringLiteral("shuliang")).asInt64();
        line.xiaoji = qry_pay.fieldByName(QStringLiteral("xiaoji")).asAmount();
        line.vipxiaoji = qry_pay.fieldByName(QStringLiteral("vipxiaoji")).asAmount();
        lines.push_back(std::move(line));
    }
    return lines;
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
