/*
 * Stores the message as UTF-8 bytes, which message() decodes back into text.
 */
#include "core/Errors.h"

TallyoError::TallyoError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}
