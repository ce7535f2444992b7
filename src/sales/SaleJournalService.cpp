/*
 * Serves the journal windows from the local tables by forwarding to a SaleJournal and adding page
 * counts and NotFound outcomes. forSession() picks this local service or the remote journal from
 * the session's mode.
 */
#include "sales/SaleJournalService.h"

#include "core/Errors.h"
#include "core/OutboxWorker.h"
#include "core/Session.h"
#include "core/UDm.h"
#include "sales/RemoteSaleJournal.h"

LocalSaleJournalService::LocalSaleJournalService(Database& db)
    : m_journal(db)
{
}

JournalPage LocalSaleJournalService::day(const QDate& date, int page)
{
    JournalPage out;
    // The count covers the whole day and is read apart from the one page of rows.
    out.count = m_journal.dayCount(date);
    out.rows = m_journal.day(date, page);
    return out;
}

JournalPage LocalSaleJournalService::find(const QString& text)
{
    JournalPage out;
    out.rows = m_journal.find(text);
    // A search returns at most one page, so its count is the number of rows found.
    out.count = int(out.rows.size());
    if (out.rows.empty())
        out.outcome = JournalOutcome::NotFound;
    return out;
}

SaleLookup LocalSaleJournalService::sale(const QString& number)
{
    SaleLookup out;
    out.sale = m_journal.sale(number);
    if (!out.sale)
        out.outcome = JournalOutcome::NotFound;
    return out;
}

RefundResult LocalSaleJournalService::refund(const QString& saleNumber, const std::vector<ReturnLine>& lines)
{
    return m_journal.refund(saleNumber, lines);
}

std::unique_ptr<SaleJournalService> SaleJournalService::forSession()
{
    // Neither service can be built without the data module's main connection, so this throws
    // instead.
    if (!DM || !DM->con_main)
        throw TallyoError(QStringLiteral("数据库未打开"));
    if (session().isLocal())
        return std::make_unique<LocalSaleJournalService>(*DM->con_main);
    return std::make_unique<RemoteSaleJournal>(session().user, session().isOwner(), *DM->con_main, DM->outbox.get());
}
