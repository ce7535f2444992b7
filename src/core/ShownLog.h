#pragma once

#include <QLoggingCategory>

// Every alert tip and message box as it is shown, as "tip: caption / text" or
// "box: caption / text". Off unless enabled with Qt's logging rules
// (QT_LOGGING_RULES="tallyo.shown=true"): lets a test that runs the real program see
// what the user sees, and in which order.
Q_DECLARE_LOGGING_CATEGORY(lcShown)
