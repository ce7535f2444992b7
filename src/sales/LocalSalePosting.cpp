#include "sales/LocalSalePosting.h"

#include "core/Clock.h"
#include "core/Database.h"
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
    const std::vector<SoldLine> lines = readSoldLines(m_pay);
    PostingResult result;
    Transaction tx(m_db);
    int step = 0;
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
        if (m_stepHook)
            m_stepHook(++step);
    }
    if (sale.hasMember()) {
        result.memberPoints = addPoints(sale.vipPhone, sale.vipTotal);
        if (m_stepHook)
            m_stepHook(++step);
    }
    tx.commit();
    result.posted = true;
    return result;
}

Amount LocalSalePosting::addPoints(const QString& phone, Amount points)
{
    m_huiyuan.close();
    m_huiyuan.setSql(QStringLiteral("select * from huiyuan where shoujihaoma= ?"));
    m_huiyuan.bind(phone);
    m_huiyuan.open();
    if (m_huiyuan.recordCount() == 0)
        throw TallyoError(QStringLiteral("会员 %1 不存在,积分无法累计").arg(phone));
    const Amount now = m_huiyuan.fieldByName(QStringLiteral("jifenzhi")).asAmount() + points;
    m_huiyuan.close();
    m_huiyuan.setSql(QStringLiteral("update huiyuan set jifenzhi=? where shoujihaoma=?"));
    m_huiyuan.bind(now).bind(phone);
    m_huiyuan.execute();
    return now;
}
