#pragma once

#include "sales/SaleJournalService.h"

#include <nlohmann/json_fwd.hpp>

class Database;
class OutboxWorker;

// Account mode: the shop server's journal ("pcSaleJournal", "pcSaleFind",
// "pcSaleDetail"), its audited reprint ("pcSaleReprint") and refunds. A refund is a
// "pcSaleRefund" in the outbox under a refund id of its own (its Idempotency-Key), sent
// as a POST like a sale is sent: the window waits for the first attempt, and a refund
// whose answer was lost is sent again with the same id until the server has it, so it is
// made once. A till whose session is not the owner's gets the owner's one-time grant
// first ("pcRefundApprove", phone and PIN); the grant travels with the refund, the PIN
// nowhere.
class RemoteSaleJournal : public SaleJournalService {
public:
    // `worker` may be null: a refund is then only written to the outbox.
    RemoteSaleJournal(QString user, bool owner, Database& db, OutboxWorker* worker);

    SessionMode mode() const override { return SessionMode::Account; }
    JournalPage day(const QDate& date, int page) override;
    JournalPage find(const QString& text) override;
    SaleLookup sale(const QString& number) override;
    SaleLookup reprint(const QString& number) override;
    bool needsOwnerApproval() const override { return !m_owner; }
    RefundApproval approve(const QString& saleNumber, const QString& ownerPhone, const QString& pin) override;
    RefundResult refund(const QString& saleNumber, const std::vector<ReturnLine>& lines) override;

    // The request of a refund (relative to the server base URL; its query is the form).
    static QString refundRequest(
        const QString& user, const QString& saleNumber, const std::vector<ReturnLine>& lines, const QString& grant);
    // The server's answer to a refund, as the till shows and prints it.
    static RefundResult refundFromReply(const nlohmann::json& data);
    // A sale of "pcSaleDetail" or "pcSaleReprint".
    static StoredSale saleFromReply(const nlohmann::json& data);

private:
    JournalPage rows(const QString& request);
    SaleLookup lookup(const QString& request, bool post);
    RefundResult outcomeOf(const QString& openRefund);

    QString m_user;
    bool m_owner;
    Database& m_db;
    OutboxWorker* m_worker;
    // The sale last shown, whose charged prices give a refund's amount in the outbox.
    StoredSale m_shown;
    // The grant for the next refund of a sale (sale number, grant).
    QString m_grantSale;
    QString m_grant;
    // A refund sent that has no answer yet: its sale and its refund id.
    QString m_openSale;
    QString m_openRefund;
};
