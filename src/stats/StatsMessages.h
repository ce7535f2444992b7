#pragma once

#include "core/SessionMode.h"
#include "core/UserMessage.h"
#include "stats/StatisticsService.h"

// What the statistics window shows for a step's outcome in the session's mode: an
// alert tip or nothing.
UserMessage statsMessage(StatsOperation op, StatsOutcome outcome, SessionMode mode);
