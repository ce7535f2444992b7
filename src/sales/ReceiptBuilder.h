#pragma once

#include "core/Amount.h"
#include "sales/SoldLines.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// One printed line of a till receipt and the point size it is printed in.
struct ReceiptLine {
    QString text;
    int pointSize = 8;
    // Not empty: the line is this number as a Code 128 barcode, its digits under it.
    QString barcode {};
    bool operator==(const ReceiptLine&) const = default;
};

// Everything one receipt shows.
struct ReceiptData {
    QString title; // empty: the default heading
    QString tip; // closing line
    bool picture = false; // QR picture at the top
    bool localMode = false;
    QString user; // session user (the operator's phone in account mode)
    QString vipPhone; // empty: no member
    Amount saleTotal;
    Amount vipTotal;
    QString amountDue; // as the payment window shows it
    QString totalQuantity; // text of the quantity sum
    QDateTime printedAt;
    std::vector<SoldLine> lines;
    // The sale's number, printed as text and as a barcode at the end; empty: none.
    QString saleNumber {};
    // A receipt printed again from the stored sale: marked "重打" with this time, and
    // printedAt is the time of the sale.
    std::optional<QDateTime> reprintedAt {};
};

// Everything a refund receipt ("退货单") shows.
struct RefundReceiptData {
    QString refundNumber;
    QString saleNumber;
    QDateTime at;
    bool localMode = false;
    QString user;
    QString member;
    // Returned lines: quantity returned, `shoujia` the unit price paid, `xiaoji` the
    // amount paid back for the line.
    std::vector<SoldLine> lines;
    Amount amount;
    QString payment;
    Amount pointsBack;
    Amount pointsKept;
};

// Builds the text lines of a till receipt. Item lines are fitted into columns with
// the widths of the printer's 8-point font, which the caller supplies as `measure`.
class ReceiptBuilder {
public:
    static constexpr int kBodyPointSize = 8;
    static constexpr int kTitlePointSize = 12;
    static constexpr int kTipPointSize = 7;
    // Blank lines kept at the top for the picture.
    static constexpr int kPictureLines = 4;
    static inline const QString kEllipsis = QStringLiteral("\u2026");

    using Measure = std::function<int(const QString&)>;
    // lineWidth (in the measure's units), when above 0, is the room of a printed line:
    // the name column of an item line gives up what the line would take beyond it, so
    // a narrow receipt printer does not wrap item lines.
    explicit ReceiptBuilder(Measure measure, int lineWidth = 0);

    std::vector<ReceiptLine> build(const ReceiptData& data) const;
    std::vector<ReceiptLine> buildRefund(const RefundReceiptData& data) const;

    // Name, quantity, price and amount of one cart line, each fitted to its column.
    // Quantity, price and amount are never cut: one wider than its column is printed
    // whole, and the name gives up the room it takes so the line keeps its width.
    QString itemLine(const SoldLine& line, bool member) const;
    // Pads `cell` with blanks to the width of `reference`, or shortens it to that width
    // ending in an ellipsis.
    QString fit(const QString& cell, const QString& reference) const;

private:
    void addOperator(std::vector<ReceiptLine>& out, bool localMode, const QString& user) const;
    QString fitToWidth(const QString& cell, int room) const;

    Measure m_measure;
    int m_lineWidth = 0;
};
