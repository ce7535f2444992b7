/*
 * Posts a local-mode sale. The cart lines are read from the pay query. Then, inside one
 * Transaction, each line gets a `chuku` row and a `sale_line` row, and the `ruku` stock is lowered
 * for goods that have a code. After the lines the code makes sure a shift is open, writes the
 * `sale` header and, for a member, adds the points. Every statement runs on the one m_chuku query
 * in turn. Any exception before tx.commit() skips the commit and leaves `posted` false.
 */
#include "sales/LocalSalePosting.h"

#include "core/Clock.h"
#include "core/Convert.h"
#include "core/Database.h"
#include "core/Session.h"
#include "shift/LocalShifts.h"
#include "sales/SoldLines.h"

LocalSalePosting::LocalSalePosting(Database& db, Query& qry_pay, Query& qry_chuku, Query& qry_huiyuan)
    : m_db(db)
    , m_pay(qry_pay)
    , m_chuku(qry_chuku)
    , m_huiyuan(qry_huiyuan)
{
}

PostingResult LocalSalePosting::post(const SaleFacts& sale)
{
    // The lines are read before the transaction starts, and nothing in the loop reads m_pay again.
    const std::vector<SoldLine> lines = readSoldLines(m_pay);
    PostingResult result;
    Transaction tx(m_db);
    // `at` is taken once and gives both the number's yyMMdd prefix and the sale's `riqi`. Each
    // `chuku` row instead gets its own Clock::now().
    const QDateTime at = Clock::now();
    result.saleNumber = nextNumber(m_chuku, at.toString(QStringLiteral("yyMMdd")));
    int step = 0;
    int lineNo = 0;
    for (const SoldLine& line : lines) {
        m_chuku.close();
        m_chuku.setSql(QStringLiteral("insert into chuku ([mingcheng],[bianma],[huiyuan],[shuliang],[shoujia],[riqi])"
                                      " values(?,?,?,?,?,?)"));
        m_chuku.bind(line.mingcheng)
            .bind(line.bianma)
            .bind(sale.vipPhone)
            .bind(static_cast<long long>(line.shuliang))
            .bind(sale.hasMember() ? line.zhekoujia : line.shoujia)
            .bind(dateTimeText(Clock::now()));
        m_chuku.execute();
        // last_insert_rowid() must run right after the insert above, so that the `sale_line` row
        // points at that `chuku` row.
        m_chuku.setSql(QStringLiteral("select last_insert_rowid() as id"));
        m_chuku.open();
        const qint64 chukuId = m_chuku.fieldByName(QStringLiteral("id")).asInt64();
        m_chuku.setSql(QStringLiteral(
            "insert into sale_line (number, line, chuku_id, bianma, mingcheng, shoujia, zhekoujia, shuliang,"
            " xiaoji, vipxiaoji) values(?,?,?,?,?,?,?,?,?,?)"));
        // lineNo counts from 1 within each sale.
        m_chuku.bind(result.saleNumber)
            .bind(++lineNo)
            .bind(chukuId)
            .bind(line.bianma)
            .bind(line.mingcheng)
            .bind(line.shoujia)
            .bind(line.zhekoujia)
            .bind(static_cast<long long>(line.shuliang))
            .bind(line.xiaoji)
            .bind(line.vipxiaoji);
        m_chuku.execute();
        // The stored stock goes down with every sold code; goods without a code have none.
        if (line.bianma != Cart::kNoCodeBarcode) {
            m_chuku.setSql(QStringLiteral("update ruku set shuliang = shuliang - ? where bianma = ?"));
            m_chuku.bind(static_cast<long long>(line.shuliang)).bind(line.bianma);
            m_chuku.execute();
        }
        // With three lines the hook sees 1, 2 and 3, and sees 4 after the points when there is a
        // member.
        if (m_stepHook)
            m_stepHook(++step);
    }
    // A sale made while no shift is open opens one, with the cash left at the last close.
    const qint64 shift = LocalShifts::ofThisTill(m_db).ensureOpen();
    m_chuku.setSql(QStringLiteral("insert into sale (number, riqi, cashier, member, payment, sale_total, vip_total,"
                                  " charged, amount_due, shift) values(?,?,?,?,?,?,?,?,?,?)"));
    m_chuku.bind(result.saleNumber)
        .bind(dateTimeText(at))
        .bind(session().user)
        .bind(sale.vipPhone)
        .bind(QStringLiteral("现金"))
        .bind(sale.saleTotal)
        .bind(sale.vipTotal)
        .bind(sale.chargedTotal())
        .bind(sale.chargedTotal().toString())
        .bind(static_cast<long long>(shift));
    m_chuku.execute();
    if (sale.hasMember()) {
        // The points added equal the member total, and the member's new running total goes back in
        // the result.
        result.memberPoints = addPoints(sale.vipPhone, sale.vipTotal);
        if (m_stepHook)
            m_stepHook(++step);
    }
    tx.commit();
    // `posted` becomes true only after commit() has returned.
    result.posted = true;
    return result;
}

Amount LocalSalePosting::addPoints(const QString& phone, Amount points)
{
    m_huiyuan.close();
    m_huiyuan.setSql(QStringLiteral("select * from huiyuan where shoujihaoma= ?"));
    m_huiyuan.bind(phone);
    m_huiyuan.open();
    // Throwing here happens inside post()'s transaction, before its commit.
    if (m_huiyuan.recordCount() == 0)
        throw TallyoError(QStringLiteral("会员 %1 不存在,积分无法累计").arg(phone));
    // New total = stored `jifenzhi` + points, for example 120 + 35.5 = 155.5, written back by
    // phone.
    const Amount now = m_huiyuan.fieldByName(QStringLiteral("jifenzhi")).asAmount() + points;
    m_huiyuan.close();
    m_huiyuan.setSql(QStringLiteral("update huiyuan set jifenzhi=? where shoujihaoma=?"));
    m_huiyuan.bind(now).bind(phone);
    m_huiyuan.execute();
    return now;
}

QString LocalSalePosting::nextNumber(Query& q, const QString& prefix)
{
    q.close();
    // ':' follows '9' in ASCII, so the range from "260307" up to "260307:" holds every number that
    // is that prefix followed by digits.
    q.setSql(QStringLiteral("select max(number) as last from sale where number >= ? and number < ?"));
    q.bind(prefix).bind(prefix + QLatin1Char(':'));
    q.open();
    const QString last = q.fieldByName(QStringLiteral("last")).asString();
    // An empty `last` starts the day at 1. Otherwise the digits after the prefix go up by one, so
    // "2603070012" gives 13.
    const int next = last.isEmpty() ? 1 : toInt32(last.mid(prefix.size())) + 1;
    // The count is zero-padded to at least four digits, so 13 becomes "2603070013".
    return prefix + QStringLiteral("%1").arg(next, 4, 10, QLatin1Char('0'));
}
