#pragma once

#include "TestEnv.h"

#include "core/Amount.h"
#include "core/Database.h"
#include "sales/Cart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>

// Goods in the local stock table.
inline void addStock(
    TDM& dm, const QString& code, const QString& name, const QString& price, const QString& memberPrice)
{
    Query& q = *dm.qry_ruku;
    q.setSql(QStringLiteral("insert into ruku (fenlei, mingcheng, bianma, shuliang, danwei, jinjia, shoujia, zhekou, "
                            "riqi) values (?,?,?,?,?,?,?,?,?)"));
    q.bind(QStringLiteral("食品")).bind(name).bind(code).bind(10).bind(QStringLiteral("个"));
    q.bind(Amount::parse(QStringLiteral("1"))).bind(Amount::parse(price)).bind(Amount::parse(memberPrice));
    q.bind(QStringLiteral("2026/01/01 08:00:00"));
    q.execute();
}

inline void addMember(TDM& dm, const QString& phone, const QString& points)
{
    Query& q = *dm.qry_huiyuan;
    q.setSql(QStringLiteral("insert into huiyuan (shoujihaoma, jifenzhi) values (?,?)"));
    q.bind(phone).bind(Amount::parse(points));
    q.execute();
}

inline std::vector<CartLine> cartLines(TDM& dm)
{
    return Cart(*dm.qry_pay).lines();
}

