#pragma once

#include "core/Session.h"
#include "core/UserMessage.h"
#include "sales/GoodsLookup.h"
#include "sales/MemberLookup.h"
#include "sales/SalePosting.h"

#include <QStringList>

// What the sales windows do, as far as it shows a message.
enum class SalesOperation {
    OpenCashier, // the cashier window registers its space-bar hot key
    Scan, // a barcode entered in the cashier window
    NoCodePrice, // a price entered in the cashier's no-code field
    ChangeLine, // raise or lower the selected cart line
    Checkout, // "结算" or the space bar
    OpenReceiptSettings, // the cashier's bar button "小票打印设置"
    FindMember, // the member step identifies the member
    FinishCheckout, // the payment window has returned to the member step
    CashReceived, // the cash received was entered: the change
    ConfirmPayment, // "确认收款"
    Post, // posting the sale
    WeChat, // the WeChat payment code
    PrintReceipt, // printing the till receipt
    LoadReceiptSettings, // the settings window is filled from the file
    SaveReceiptSettings, // "保存当前配置"
    OpenPrinterSettings, // "打开控制面板"
    Journal, // "销售记录": finding a sale
    Reprint, // "重打小票"
    Refund, // "退货" and "确认退货"
};

enum class SalesOutcome {
    Started,
    Done,
    // Scan.
    NoReply,
    UserInvalid,
    NotOnServer,
    NotInStock,
    NotOnTill, // offline: the till's copy of the goods lacks the code
    // No-code price.
    LooksLikeCode, // argument: the text, a barcode scanned into the price field
    // Line buttons on a line of goods without a code.
    NoCodeLine,
    EmptyCart,
    NotAllowed,
    // Member step.
    MemberFound, // argument: the member's points
    MemberUnknown,
    MemberUnreachable, // the server did not answer: the sale keeps the phone
    ServerError, // posting: argument: what the server answered
    WithMember,
    WithoutMember,
    // Payment.
    NotEnough,
    AlreadyPaid,
    Refused, // argument: the server's explanation
    Kept, // the server did not answer
    Queued, // not sent yet
    Posted,
    MemberCredited, // arguments: the member's phone and points
    Unavailable,
    EmptyCode,
    Submitted,
    NoConnection,
    NotPaid,
    Paid, // argument: the amount due (or paid)
    Pending, // (confirming) the WeChat charge's outcome is not known: cash taken?
    Cancelled, // (confirming) the WeChat charge was cancelled
    ChargeLeftOpen, // (confirming) cash taken; the outbox undoes the charge
    // Receipt picture and settings.
    NoPicturePath,
    PictureMissing, // the box
    PictureNotPrinted, // the tip that follows it
    InvalidPrinter,
    Failed, // argument: the address to open by hand
    // Journal, reprint and refund.
    NotFound,
    NoSelection,
    NothingToReturn,
    TooMany, // argument: the lines over their limit
    PointsKept, // argument: the points that could not be taken back
    NeedsApproval, // a refund at a till not the owner's: the owner's phone and PIN
};

// The box or tip the sales windows show for an outcome, with its exact caption and
// text; `args` fill the text's %1, %2. An outcome the operation shows nothing for is
// UserMessage::none().
UserMessage salesMessage(SalesOperation op, SalesOutcome outcome, SessionMode mode, const QStringList& args = {});

// The outcomes of the sales services as the table knows them.
SalesOutcome scanOutcome(GoodsLookupResult::Kind kind);
SalesOutcome memberOutcome(MemberLookupResult::Kind kind);
SalesOutcome postingOutcome(const PostingResult& result);
