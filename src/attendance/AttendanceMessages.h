#pragma once

#include "attendance/AttendanceClient.h"
#include "core/UserMessage.h"

// The operations of the attendance window.
enum class AttendanceOperation { ClockState, ClockIn, ClockOut, Records, Staff };

// What the attendance window shows after an operation: a box, a tip or nothing.
// Attendance lives on the shop server in both session modes, so the mode words nothing
// differently.
UserMessage attendanceMessage(AttendanceOperation op, AttendanceOutcome outcome);

// The states of the clock-in label and their texts: "打卡状态:未打卡" (as designed, and
// after a state query that says not clocked in), "打卡状态:已打卡", "打卡状态:打卡错误".
enum class ClockLabel { NotSignedIn, SignedIn, Error };
QString clockLabelText(ClockLabel state);
