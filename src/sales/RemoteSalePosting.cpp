#include "sales/RemoteSalePosting.h"

#include "core/Convert.h"
#include "core/ReplyEnvelope.h"
#include "core/uGetDataThread.h"
#include "sales/SoldLines.h"

RemoteSalePosting::RemoteSalePosting(QString user, Query& qry_pay)
    : m_user(std::move(user))
    , m_pay(qry_pay)
{
}

QString RemoteSalePosting::requestFor(const QString& user, const QString& orderDesc, const SaleFacts& sale)
{
    const QString total = sale.chargedTotal().toString();
    if (sale.hasMember())
        return requestText(QStringLiteral("pcPayOutStock"), user,
            { { QStringLiteral("orderdesc"), orderDesc }, { QStringLiteral("allprice"), total },
                { QStringLiteral("viphone"), sale.vipPhone } });
    return requestText(QStringLiteral("pcPayOutStock"), user,
        { { QStringLiteral("orderdesc"), orderDesc }, { QStringLiteral("allprice"), total } });
}

PostingResult RemoteSalePosting::post(const SaleFacts& sale)
{
    const QString desc = orderDescription(readSoldLines(m_pay));
    const QString reply = fetchReplyText(requestFor(m_user, desc, sale));
    PostingResult result;
    if (isEmptyReply(reply))
        return result;
    try {
        result.posted = ReplyEnvelope::parse(reply).ok();
    } catch (const TallyoError&) {
        // A page that is not the server's answer: the sale is not known to be recorded.
        result.posted = false;
    }
    return result;
}
