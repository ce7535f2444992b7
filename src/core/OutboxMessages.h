#pragma once

#include "core/Session.h"
#include "core/UserMessage.h"

#include <QStringList>

// What the outbox does, as far as it shows a message: the worker's tips, and the
// owner's actions in the window "待上传销售".
enum class OutboxOperation {
    Deliver, // the worker sent a kept sale
    Charge, // a WeChat charge left open was resolved or undone
    Resend, // "重新上传"
    MarkHandled, // "标记已处理"
};

enum class OutboxOutcome {
    DeliveredLater, // argument: how many sales
    RefundsDeliveredLater, // argument: how many refunds
    Refused, // argument: the server's word
    MoveRefused, // a cash move or drawer opening; argument: the server's word
    Paid, // argument: the amount
    Refunded, // argument: the amount
    Cancelled,
    Done,
    NoAnswer, // the server did not answer: nothing was done
    ServerRefused, // argument: the server's word
    NotRefused, // the sale is not (or no longer) refused
    NoSelection,
    NoteMissing,
};

// The box or tip for an outcome, with its exact caption and text; `args` fill the
// text's %1. UserMessage::none() where nothing is shown.
UserMessage outboxMessage(OutboxOperation op, OutboxOutcome outcome, SessionMode mode, const QStringList& args = {});

// What a row of the outbox is, by its request: "销售", "退货", "存入现金", "取出现金" or
// "开钱箱".
QString outboxKindText(const QString& request);

// The word a cashier reads for an outbox state ("pending", "refused", ...); the state
// itself for one without a word.
QString outboxStateText(const QString& state);
