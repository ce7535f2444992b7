#pragma once

#include "core/Amount.h"

#include <QDateTime>
#include <QString>

#include <optional>

class Database;

// Money for seed rows, written as the shop would type it ("2.5") or as an Amount.
struct SeedMoney {
    SeedMoney(Amount a)
        : value(a)
    {
    }
    SeedMoney(const char* text);
    SeedMoney(const QString& text);
    Amount value;
};

// One row of the stock-in table (ruku), the goods the cashier and stock-in windows look
// up. Unless set: member price (zhekou) = price, purchase price (jinjia) 1, 10 in stock,
// category "食品", unit "个", stocked in on "2026/01/01 08:00:00".
class SeedGoods {
public:
    SeedGoods(QString code, QString name, SeedMoney price);

    SeedGoods& memberPrice(SeedMoney m);
    SeedGoods& cost(SeedMoney m);
    SeedGoods& stock(int quantity);
    SeedGoods& category(QString text);
    SeedGoods& unit(QString text);
    SeedGoods& on(QString riqi);

private:
    friend class ShopSeed;
    QString m_code, m_name;
    Amount m_price, m_memberPrice, m_cost = Amount::fromInt(1);
    int m_stock = 10;
    QString m_category = QStringLiteral("食品");
    QString m_unit = QStringLiteral("个");
    QString m_riqi = QStringLiteral("2026/01/01 08:00:00");
};

// Writes a shop's local data for tests and benchmarks through the program's own
// database connection, one call per row:
//
//   ShopSeed(*dm->con_main)
//       .goods("6901234567892", "可乐", "2.5")
//       .member("13912345678", "100")
//       .cartLine("6901234567892", "可乐", "2.5", "2", 3)
//       .sale("6901234567892", "可乐", "2.5", 1, "2026/05/20 09:00:00");
//
// Many rows go in quickly inside one Transaction on the same database.
class ShopSeed {
public:
    explicit ShopSeed(Database& db);

    // A stock-in row (ruku) with the defaults of SeedGoods.
    ShopSeed& goods(const QString& code, const QString& name, SeedMoney price, int stock = 10);
    ShopSeed& goods(const SeedGoods& g);
    // A member (huiyuan) with a points balance.
    ShopSeed& member(const QString& phone, SeedMoney points = Amount());
    // A line of the open cart (pay): quantity at the price and the member price, with
    // both subtotals; member "vip" as the cashier window writes it.
    ShopSeed& cartLine(const QString& code, const QString& name, SeedMoney price, SeedMoney memberPrice, int qty = 1);
    // A sold line (chuku) at the unit price it was sold for; member phone or none.
    ShopSeed& sale(const QString& code, const QString& name, SeedMoney price, int qty, const QString& riqi,
        const QString& memberPhone = QString());

    // A stored sale of one line as the till keeps it since sale numbers (sale, sale_line
    // and its chuku row), paid in cash.
    ShopSeed& storedSale(const QString& number, const QString& riqi, const QString& code, const QString& name,
        SeedMoney price, int qty, const QString& memberPhone = QString());

    // Account mode: goods in the till's copy of the shop's goods, changed at `version`
    // (the copy then holds at least that version); no member price unless given.
    ShopSeed& tillGoods(const QString& code, const QString& name, SeedMoney price, qint64 version = 1,
        std::optional<SeedMoney> memberPrice = std::nullopt);

    // A sale and a refund as a shift counts them: the sale's (or refund's) document alone,
    // with its payment ("现金", "微信") and the shift it was made in.
    ShopSeed& shiftSale(qint64 shift, const QString& number, const QString& riqi, SeedMoney charged,
        const QString& payment = QStringLiteral("现金"));
    ShopSeed& shiftRefund(qint64 shift, const QString& number, const QString& saleNumber, const QString& riqi,
        SeedMoney amount, const QString& payment = QStringLiteral("现金"));

    // A long sales history for benchmarks, one statement per table: `lines` sold lines in
    // sales of `perSale` lines, spread evenly over [from, to), every third sale paid by
    // WeChat, goods from `products` codes at fixed prices of their own. Every sale has its
    // sale_line and chuku rows; sale numbers are `prefix` and ten digits; `shift` 0: none.
    ShopSeed& salesHistory(qint64 lines, int perSale, const QDateTime& from, const QDateTime& to,
        const QString& prefix = QStringLiteral("H"), qint64 shift = 0, int products = 5000);

    Database& database() const { return m_db; }

private:
    Database& m_db;
};
