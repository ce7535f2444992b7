#pragma once

#include "core/Amount.h"
#include "sales/ReceiptBuilder.h"
#include "sales/ReceiptSettings.h"
#include "sales/SoldLines.h"

#include <QDate>
#include <QString>

#include <optional>
#include <vector>

class Database;

// One row of the journal: a sale, or a refund linked to its sale.
struct JournalRow {
    enum class Kind { Sale, Refund };
    Kind kind = Kind::Sale;
    QString number;
    QString riqi; // "yyyy/MM/dd HH:mm:ss"
    QString cashier;
    QString member; // empty: none
    Amount amount; // what was paid; a refund's amount is what was paid back
    QString payment; // "现金", "微信"
    QString status; // "已售", "部分退货", "全部退货"; a refund: "退货"
    QString saleNumber; // a refund: its sale
    bool operator==(const JournalRow&) const = default;
};

// A line of a stored sale: as it was sold, and how much of it has been returned since.
struct StoredLine {
    int line = 0;
    SoldLine sold;
    Amount charged; // unit price the customer paid
    int refunded = 0;
    int returnable() const { return sold.shuliang - refunded; }
};

// A sale as it was stored when it was sold: enough to print its receipt again.
struct StoredSale {
    QString number;
    QString riqi;
    QString cashier;
    QString member;
    QString payment;
    Amount saleTotal;
    Amount vipTotal;
    Amount charged;
    QString amountDue;
    std::vector<StoredLine> lines;
    bool hasMember() const { return !member.isEmpty(); }
};

// Quantity to return of one line of a sale.
struct ReturnLine {
    int line = 0;
    int quantity = 0;
};

struct RefundResult {
    enum class Outcome {
        Done,
        UnknownSale, // no sale with that number
        NothingToReturn, // every quantity 0
        TooMany, // a quantity above what is left to return (or below 0, or no such line)
        // Account mode:
        NeedsApproval, // a till not the owner's has no owner's grant for the sale
        Refused, // the shop server refused it; `why` is its message
        Kept, // no answer yet: the refund stays on its way, nothing is to be paid back yet
    };
    Outcome outcome = Outcome::Done;
    QString number; // the refund's own number
    QString saleNumber;
    QString riqi;
    Amount amount; // money paid back
    Amount pointsBack; // points taken back from the member
    Amount pointsKept; // points that could not be taken back (the balance was too low)
    QString payment;
    QString member;
    // The returned lines, quantity as returned now, with their charged price.
    std::vector<StoredLine> lines;
    // Line numbers (1-based) over the limit, when TooMany.
    std::vector<int> overLimit;
    // Refused or Kept: what the server answered, or why there was no answer.
    QString why {};
};

// The sales journal of the local database: the day's sales and refunds, a sale found
// by its number, its member or its amount, a stored sale, and refunds of its lines.
class SaleJournal {
public:
    explicit SaleJournal(Database& db);

    static constexpr int kPageSize = 50;

    // Sales and refunds of the day, newest first; `page` from 0.
    std::vector<JournalRow> day(const QDate& date, int page = 0, int pageSize = kPageSize);
    int dayCount(const QDate& date);
    // A sale number: that sale and its refunds; an 11-digit phone: the member's sales;
    // an amount: the sales of that amount. Newest first, at most one page.
    std::vector<JournalRow> find(const QString& text);
    std::optional<StoredSale> sale(const QString& number);

    // All or nothing: the refund and its lines recorded under a number of its own, the
    // stock of each returned code raised, the points the returned part earned taken back
    // (never below zero; what could not be taken is noted). Limits are checked inside
    // the write transaction.
    RefundResult refund(const QString& saleNumber, const std::vector<ReturnLine>& lines);

private:
    struct Where {
        QString condition;
        std::vector<QString> binds;
    };
    std::vector<JournalRow> rows(const Where& sales, const Where& refunds, int limit, int offset);

    Database& m_db;
};

// The receipt of a stored sale printed again: its lines, prices, cashier, member, time
// and payment as stored at the sale, marked "重打" with the time of the reprint.
ReceiptData reprintReceipt(const StoredSale& sale, const ReceiptSettings& settings, const QDateTime& reprintedAt);
// The refund receipt ("退货单") of a refund that was made.
RefundReceiptData refundReceipt(const RefundResult& refund);
