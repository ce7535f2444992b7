#pragma once

#include "core/Amount.h"
#include "sales/GoodsLookup.h"

#include <QString>

#include <vector>

class Query;

// One line of the open sale, a row of `pay`.
struct CartLine {
    QString bianma;
    QString mingcheng;
    Amount shoujia;
    Amount zhekoujia;
    int shuliang = 0;
    Amount xiaoji;
    Amount vipxiaoji;
    bool operator==(const CartLine&) const = default;
};

// The open sale, kept in the local table `pay` in both session modes. Its writes do
// not wait for the disk (UnsyncedWrites): a scan must not take a disk sync's time. Every line
// carries the marker "vip", so statements on the whole cart select by it. A scanned
// code has at most one line; goods without a code get a new line per entry.
class Cart {
public:
    static inline const QString kNoCodeBarcode = QStringLiteral("0000000000000");
    static inline const QString kNoCodeName = QStringLiteral("无码商品");
    static inline const QString kLineMarker = QStringLiteral("vip");

    explicit Cart(Query& pay);

    // A scanned code: raises the line of a code already in the cart, or adds the goods
    // the lookup finds. Returns what the lookup said; Found means a line was added or
    // raised. Prices of a new line that are not numbers raise ConversionError.
    GoodsLookupResult::Kind scan(const QString& code, GoodsLookup& lookup);

    // All lines in table order.
    std::vector<CartLine> lines();
    bool hasLine(const QString& code);
    bool isEmpty();
    // Quantity of the first line with this code; raises DatabaseError when none.
    int quantityOf(const QString& code);

    // A new line of quantity 1: both subtotals equal the prices. Lines whose totals
    // would go beyond what an Amount holds raise AmountRangeError and change nothing.
    void addLine(const QString& code, const QString& name, Amount price, Amount memberPrice);
    // A goods line without a code, priced by the text the cashier typed; a text that is
    // not a number raises ConversionError and adds nothing.
    void addNoCodeLine(const QString& priceText);
    // A no-code price of eight digits or more without a point (ten million yuan and up)
    // is a barcode scanned while the focus was in the no-code field.
    static bool looksLikeScannedCode(const QString& priceText);

    // Quantity +1 / -1 of every line with this code, both subtotals recomputed exactly
    // from the stored prices (3 x 2.5 = 7.5).
    void raiseQuantity(const QString& code);
    void lowerQuantity(const QString& code);

    void removeByCode(const QString& code);
    // No-code lines have no key of their own: equal lines are deleted together.
    void removeNoCodeLine(const QString& name, Amount price, int quantity, Amount subtotal);
    void clear();

    // Totals over the whole cart; an empty cart sums to 0.
    Amount sumOfSubtotals();
    Amount sumOfMemberSubtotals();
    Amount sumOfPriceTimesQuantity();
    Amount sumOfMemberPriceTimesQuantity();

    // Account mode: the goods version the open sale was priced from, the oldest that any
    // of its scanned lines was priced at (sent with the sale, so the server takes prices
    // that held then or later); 0 when not known. Emptying the cart starts it again.
    static qint64 pricedFrom();

    // Changes whenever anything may have been written to the cart since; equal stamps
    // mean the lines read at the first are still the lines.
    qint64 changeStamp() const;

private:
    void changeQuantity(const QString& code, int delta);
    // Raises AmountRangeError when the cart's totals plus these would not fit.
    void checkTotalsFit(Amount moreSale, Amount moreMember);
    Amount sum(const QString& sql);

    Query& m_pay;
};
