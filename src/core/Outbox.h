#pragma once

#include "core/Amount.h"

#include <QString>

#include <optional>
#include <vector>

class Database;

// The till's outbox: every account-mode sale from the moment it is confirmed until the
// shop server has acknowledged it, in table `outbox` of the local database. A row holds
// the sale id (sent as the request's Idempotency-Key, so a repeat is recorded once),
// the account that made the sale, the exact "pcPayOutStock" request and its state:
//   charging  - a WeChat code is being charged for the sale; not to be sent yet
//   pending   - to be sent to the server
//   delivered - the server answered "200"
//   refused   - the server refused it for good (kept, shown, never dropped)
//   handled   - refused, and the owner marked it handled with a note (`note`, who and
//               when in `handled_by` and `handled_at`); kept as it is
//   unpaid    - the WeChat charge did not go through; nothing to send
// Each sale has its own retry time (`next_try`, ms since the epoch): a sale that keeps
// failing waits longer and longer (1, 2, 4 ... s, at most a minute) without holding
// back any other.
//
// A sale paid in cash after a WeChat charge of it whose outcome was not known also has
// that charge to undo (`undo`, with its own attempts, retry time and last error):
//   cancel    - to cancel ("pcCancelPay"); when it turns out paid, to refund
//   refund    - the charge completed: to refund ("pcCancelPay" with refund=1)
//   cancelled - nothing is or will be charged for the sale
//   refunded  - the customer's payment went back
// An empty `undo`: the sale has no charge to undo.
//
// A refund of goods taken back ("pcSaleRefund") travels the same way, under a refund id
// of its own as Idempotency-Key, so that a refund whose answer was lost is made once:
// its row is a refund by its request's path (kindOf), its `total` the money to go back,
// and it is never charging and has nothing to undo. A delivered row keeps the `data`
// of the server's answer in `reply` (a sale's order id, a refund's refund number).
//
// Cash put into the drawer or taken out of it, and the drawer opened without a sale
// ("pcShiftMove"), travel the same way under a key of their own, so that one made while
// the server is out is recorded once when it is back: `total` the amount moved (0 for the
// drawer). Like a refund it is sent as a POST, is never charging and has nothing to undo.
class Outbox {
public:
    enum class Kind { Sale, Refund, ShiftMove };
    static constexpr const char* kRefundPath = "pcSaleRefund";
    static constexpr const char* kShiftMovePath = "pcShiftMove";
    // A row's kind, by the path of its request.
    static Kind kindOf(const QString& request);

    struct Entry {
        qint64 id = 0;
        QString saleId;
        QString account;
        QString request;
        Amount total;
        QString state;
        int attempts = 0;
        QString lastError;
        QString payOrder;
        QString created;
        QString done;
        qint64 nextTry = 0;
        QString undo;
        int undoAttempts = 0;
        qint64 undoNextTry = 0;
        QString undoError;
        // The goods version the till priced the sale from (sent as X-Goods-Version);
        // 0: none.
        qint64 goodsVersion = 0;
        QString note;
        QString handledBy;
        QString handledAt;
        // Delivered: the `data` of the server's answer, as JSON text.
        QString reply;
        Kind kind() const { return kindOf(request); }
    };

    // The wait after a sale's `failures`-th failed attempt in a row: 1, 2, 4 ... s, never
    // more than a minute.
    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kMaxRetryMs = 60000;
    static int retryDelayMs(int failures);

    explicit Outbox(Database& db);

    // 32 random decimal digits from the operating system (about 106 bits): digits only,
    // so that a receipt printed while the sale waits here carries it as a Code 128
    // barcode that fits a 58 mm receipt.
    static constexpr int kSaleIdDigits = 32;
    static QString newSaleId();

    // Writes the sale (or, when the row exists from its WeChat charge, its final request)
    // in state `state`, in one transaction, with the goods version it was priced from.
    void put(const QString& saleId, const QString& account, const QString& request, Amount total, const QString& state,
        qint64 goodsVersion = 0);
    void setPayOrder(const QString& saleId, const QString& orderNo);
    // The server took it: state delivered, its answer's `data` kept.
    void setDelivered(const QString& saleId, const QString& reply);
    // The `data` of an answer that refused it for good (what it names), kept beside it.
    void setReply(const QString& saleId, const QString& reply);
    // A refused refund whose refusal the refund window has shown: nothing was refunded,
    // so it leaves the outbox. Sales, and rows in any other state, are never removed.
    void forget(const QString& saleId);
    // State change; `error` is kept as the last error when not empty.
    void setState(const QString& saleId, const QString& state, const QString& error = QString());
    // A failed attempt at `nowMs` (ms since the epoch): the sale is tried again after its
    // own back-off.
    void recordFailedAttempt(const QString& saleId, const QString& error, qint64 nowMs);
    // The server refused the sale for good at this attempt; `error` is its word.
    void refuse(const QString& saleId, const QString& error);
    // A refused sale goes back to pending, with its sale id, to be sent at once; false
    // when the sale is not refused (any more).
    bool resend(const QString& saleId);
    // A refused sale marked handled by `account` with `note`; false when it is not refused.
    bool markHandled(const QString& saleId, const QString& account, const QString& note);

    // The sale's WeChat charge is to be undone (state `undo`: cancel or refund) or has
    // been (cancelled, refunded).
    void setUndo(const QString& saleId, const QString& undo, const QString& error = QString());
    void recordFailedUndo(const QString& saleId, const QString& error, qint64 nowMs);
    // The server answers again: everything still to do is due now, whatever its back-off.
    void makeAllDue();

    std::optional<Entry> find(const QString& saleId);
    // Sales to send whose retry time has come at `nowMs`, oldest first. A retry time
    // further away than the longest back-off (the clock was set back) counts as come.
    std::vector<Entry> pendingDue(qint64 nowMs);
    // Open WeChat charges to ask after, and charges to undo, whose retry time has come.
    std::vector<Entry> chargingDue(qint64 nowMs);
    std::vector<Entry> undoDue(qint64 nowMs);
    // Everything still to do (pending, charging or a charge to undo), oldest first.
    std::vector<Entry> open();
    std::vector<Entry> charging();
    std::vector<Entry> all();
    // The sales the server has not recorded: pending, charging, refused and handled,
    // newest first.
    std::vector<Entry> kept();
    // Sales the server has not taken yet (pending, or a charge not yet resolved).
    int waitingCount();
    int refusedCount();
    // WeChat charges still to cancel or refund.
    int undoCount();

private:
    Database& m_db;
};
