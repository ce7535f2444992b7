#pragma once

#include "core/SessionMode.h"
#include "core/UserMessage.h"
#include "members/MemberStore.h"

#include <QString>

// The five operations of member management.
enum class MemberOperation { Add, Search, Exchange, SetPoints, Remove };

// The points display's caption for a balance: "当前会员的积分值:" and the balance.
QString memberBalanceCaption(const QString& balance);

// What member management shows after an operation: the box or tip of the outcome in the
// session's mode, or nothing. `balance` is the balance the operation read, for the
// messages that repeat it.
UserMessage memberMessage(
    MemberOperation op, MemberOutcome outcome, SessionMode mode, const QString& balance = QString());
