#pragma once

#include "core/SessionMode.h"
#include "sales/SaleJournal.h"

#include <QDate>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// How a look into the journal ended.
enum class JournalOutcome {
    Done,
    NotFound, // no such sale, or nothing matched
    Refused, // the shop server refused it; `why` is its message
    NoAnswer, // the request got no answer
};

// One page of a day, or what a search found.
struct JournalPage {
    JournalOutcome outcome = JournalOutcome::Done;
    QString why;
    std::vector<JournalRow> rows;
    int count = 0; // rows of the whole day (a search: the rows found)
};

// One sale as stored when it was sold.
struct SaleLookup {
    JournalOutcome outcome = JournalOutcome::Done;
    QString why;
    std::optional<StoredSale> sale;
};

// The owner's consent to one refund by a till whose session is not the owner's.
struct RefundApproval {
    JournalOutcome outcome = JournalOutcome::Done;
    QString why;
};

// The journal's only way in, chosen once by the session's mode: the local sales tables,
// or the shop server's journal, reprint and refund requests (the refund through the
// outbox). The windows "销售记录" and "退货" never ask which.
class SaleJournalService {
public:
    virtual ~SaleJournalService() = default;

    static constexpr int kPageSize = SaleJournal::kPageSize;

    virtual SessionMode mode() const = 0;
    // The day's sales and refunds, newest first; `page` from 0.
    virtual JournalPage day(const QDate& date, int page) = 0;
    // A sale number (or, in account mode, a sale id), an 11-digit member phone or an amount.
    virtual JournalPage find(const QString& text) = 0;
    // The sale and its lines with what was returned of each.
    virtual SaleLookup sale(const QString& number) = 0;
    // The sale to print again; in account mode the server records the reprint first and
    // the receipt is printed from its answer only.
    virtual SaleLookup reprint(const QString& number) = 0;

    // Whether a refund needs the owner's phone and PIN typed at the till.
    virtual bool needsOwnerApproval() const = 0;
    // The owner's consent, for the next refund of the sale. The PIN is not kept.
    virtual RefundApproval approve(const QString& saleNumber, const QString& ownerPhone, const QString& pin) = 0;
    // All or nothing, exactly once: a refund that got no answer (Kept) stays on its way,
    // and the next call for the same sale waits for it again rather than making another.
    virtual RefundResult refund(const QString& saleNumber, const std::vector<ReturnLine>& lines) = 0;

    // The implementation for the current session's mode.
    static std::unique_ptr<SaleJournalService> forSession();
};

// The local database's journal behind the service.
class LocalSaleJournalService : public SaleJournalService {
public:
    explicit LocalSaleJournalService(Database& db);

    SessionMode mode() const override { return SessionMode::Local; }
    JournalPage day(const QDate& date, int page) override;
    JournalPage find(const QString& text) override;
    SaleLookup sale(const QString& number) override;
    SaleLookup reprint(const QString& number) override { return sale(number); }
    bool needsOwnerApproval() const override { return false; }
    RefundApproval approve(const QString&, const QString&, const QString&) override { return {}; }
    RefundResult refund(const QString& saleNumber, const std::vector<ReturnLine>& lines) override;

    SaleJournal& journal() { return m_journal; }

private:
    SaleJournal m_journal;
};
