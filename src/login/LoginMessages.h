#pragma once

#include "core/UserMessage.h"
#include "login/LoginPoll.h"

#include <utility>

// The steps of the login poll that show a message.
enum class LoginOperation {
    Scan, // "pcIsLogin": has the code been scanned
    Rights, // "pcGetAccess": the account's rights
    Wait, // the poll's time limit
};

enum class LoginOutcome {
    Done,
    NoStatus, // the reply carries no "status"
    Refused, // a status other than "200"
    TimedOut,
};

// The box the login window shows for an outcome, with its exact caption and text;
// UserMessage::none() where the step shows nothing. Logging in comes before any
// session mode, so the messages do not depend on one.
UserMessage loginMessage(LoginOperation op, LoginOutcome outcome);

// The line under the QR code for what the poll last met; `address` is the server's
// "host:port". Empty where the line says nothing (the code waits for its scan).
QString loginStatusLine(LoginPoll::Line line, const QString& address, long httpStatus = 0);

// The step and outcome of a refusal of the poll.
std::pair<LoginOperation, LoginOutcome> refusalStep(LoginPoll::Refusal refusal);
