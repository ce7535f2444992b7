/*
 * Builds the current session's sale posting: local tables through the data module's queries, or
 * the shop server through the outbox.
 */
#include "sales/SalePosting.h"

#include "core/Session.h"
#include "core/UDm.h"
#include "sales/LocalSalePosting.h"
#include "sales/RemoteSalePosting.h"

std::unique_ptr<SalePosting> SalePosting::forSession()
{
    if (!DM || !DM->con_main)
        throw TallyoError(QStringLiteral("数据库未打开"));
    if (session().isLocal())
        return std::make_unique<LocalSalePosting>(*DM->con_main, *DM->qry_pay, *DM->qry_chuku, *DM->qry_huiyuan);
    return std::make_unique<RemoteSalePosting>(session().user, *DM->qry_pay, *DM->con_main, DM->outbox.get());
}
