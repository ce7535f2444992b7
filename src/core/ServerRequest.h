#pragma once

#include "core/ReplyEnvelope.h"
#include "core/uGetDataThread.h"

#include <optional>

// One request to the shop server in the calling convention (relative to the base URL),
// its reply judged by the envelope rules: nothing when the reply was empty (the request
// failed in any way), else the parsed envelope. A reply that is not a JSON object
// raises TallyoError, which the application-wide handler shows.
std::optional<ReplyEnvelope> fetchEnvelope(const QString& request, const RequestHeaders& headers = {});
