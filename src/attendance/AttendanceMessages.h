#pragma once

#include "attendance/AttendanceClient.h"
#include "core/UserMessage.h"

// The operations of the attendance window.
enum class AttendanceOperation { ClockState, ClockIn, ClockOut, Records, Staff };

// What the attendance window shows after an operation: a box, a tip or nothing.
// Attendance lives on the shop server in both session modes, so the mode words nothing
// differently.
UserMessage attendanceMessage(AttendanceOperation op, AttendanceOutcome outcome);
