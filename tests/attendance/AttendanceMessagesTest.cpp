/*
 * Checks the mapping from each attendance request and its outcome to what the user is shown: a
 * message kind, a caption and a text. It also checks the three texts of the clock-state label.
 * Rows with Kind::None expect an empty caption and text.
 */
#include "QtPrinters.h"

#include "attendance/AttendanceMessages.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

using Kind = UserMessage::Kind;
using Op = AttendanceOperation;
using Out = AttendanceOutcome;

struct Row {
    Op op;
    Out outcome;
    Kind kind;
    const char* caption; // nullptr: the application's title
    const char* text;
};

// This caption is shared by every NoReply and MissingWord row, and by the failure rows of clock-in
// and the staff list.
const char* const kConnection = "连接异常";

// The first six rows show that NoReply and MissingWord give the same tip whatever the operation.
// Further down, one outcome can differ per operation: Empty gives the same tip for Records and
// Staff, but NoRecords does not.
const Row kExpected[] = {
    // The two outcomes common to every request.
    { Op::ClockState, Out::NoReply, Kind::Tip, kConnection, "异常状态" },
    { Op::ClockOut, Out::NoReply, Kind::Tip, kConnection, "异常状态" },
    { Op::Staff, Out::NoReply, Kind::Tip, kConnection, "异常状态" },
    { Op::ClockState, Out::MissingWord, Kind::Tip, kConnection, "打卡状态查询失败" },
    { Op::Records, Out::MissingWord, Kind::Tip, kConnection, "打卡状态查询失败" },
    { Op::ClockIn, Out::MissingWord, Kind::Tip, kConnection, "打卡状态查询失败" },

    { Op::ClockState, Out::Done, Kind::None, "", "" },
    { Op::ClockIn, Out::Done, Kind::None, "", "" },
    { Op::ClockIn, Out::Failed, Kind::Tip, kConnection, "打卡失败" },
    { Op::ClockOut, Out::Done, Kind::Information, nullptr, "下班打卡成功" },
    { Op::ClockOut, Out::Failed, Kind::Tip, "下班打卡失败", "下班次数超出限制或数据连接异常!" },

    { Op::Records, Out::Done, Kind::None, "", "" },
    { Op::Records, Out::NoRecords, Kind::Tip, "打卡记录提示", "无打卡记录" },
    { Op::Records, Out::Empty, Kind::Tip, "服务器异常", "用户查询为空" },
    { Op::Records, Out::MissingPhone, Kind::Warning, "警告", "客官您好,指定的查询号码不能为空!" },

    { Op::Staff, Out::Done, Kind::None, "", "" },
    { Op::Staff, Out::Empty, Kind::Tip, "服务器异常", "用户查询为空" },
    { Op::Staff, Out::NoRecords, Kind::Tip, "提示", "无记录" },
    { Op::Staff, Out::Failed, Kind::Tip, kConnection, "查询失败" },
};

} // namespace

TEST(AttendanceMessages, EachOutcomeShowsItsBoxOrTip)
{
    // Rows with a null caption are compared with this name, so it must be set when the test runs.
    const QString title = QGuiApplication::applicationDisplayName();
    ASSERT_FALSE(title.isEmpty());
    for (const Row& row : kExpected) {
        // The enums are written as ints, so a failure names its row by number.
        SCOPED_TRACE(testing::Message() << "operation " << int(row.op) << ", outcome " << int(row.outcome));
        const UserMessage m = attendanceMessage(row.op, row.outcome);
        EXPECT_EQ(int(m.kind), int(row.kind));
        // A null caption resolves to the display name. Any other caption is compared as UTF-8
        // text.
        EXPECT_EQ(m.caption, row.caption ? QString::fromUtf8(row.caption) : title);
        EXPECT_EQ(m.text, QString::fromUtf8(row.text));
    }
}

// Each label state yields the shared prefix followed by its own status word.
TEST(AttendanceMessages, ClockLabelStates)
{
    EXPECT_EQ(clockLabelText(ClockLabel::NotSignedIn), QString::fromUtf8("打卡状态:未打卡"));
    EXPECT_EQ(clockLabelText(ClockLabel::SignedIn), QString::fromUtf8("打卡状态:已打卡"));
    EXPECT_EQ(clockLabelText(ClockLabel::Error), QString::fromUtf8("打卡状态:打卡错误"));
}
