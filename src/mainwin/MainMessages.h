#pragma once

#include "core/Session.h"
#include "core/UserMessage.h"

#include <QStringList>

// What the main window does, as far as it shows a message.
enum class MainOperation {
    Workbench, // "我的工作台"
    OpenStockIn, // the workbench opened the stock-in window
    OpenAlliance, // "商盟"
    SessionRefused, // the shop server refused the session
    ServerLink, // the till went offline or came back online
};

enum class MainOutcome {
    Started, // argument of the workbench: the session's role
    Opened,
    Refused,
    OtherAccount, // another account logged in where the session's own was asked for
    Offline,
    Online,
};

// The box or tip the main window shows for an outcome, with its exact caption and
// text; `args` fill the text's %1. UserMessage::none() where nothing is shown.
UserMessage mainMessage(MainOperation op, MainOutcome outcome, SessionMode mode, const QStringList& args = {});
