#pragma once

#include "core/Errors.h"

#include <QString>

// Strict text-to-integer conversion of a 32-bit signed integer: surrounding blanks are
// allowed, anything else that is not a whole number raises ConversionError.
int toInt32(const QString& text);
// Same for 64-bit values.
qint64 toInt64(const QString& text);
