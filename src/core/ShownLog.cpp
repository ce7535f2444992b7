/*
 * Defines the tallyo.shown logging category, whose debug and info messages stay off unless logging
 * rules turn them on.
 */
#include "core/ShownLog.h"

Q_LOGGING_CATEGORY(lcShown, "tallyo.shown", QtWarningMsg)
