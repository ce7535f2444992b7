/*
 * Maps an attendance operation and its outcome to the message the window shows, by searching a
 * table of rows in order. It also gives the text of the clock-state label.
 */
#include "attendance/AttendanceMessages.h"

#include <QGuiApplication>

#include <optional>

namespace {

using Kind = UserMessage::Kind;
using Op = AttendanceOperation;
using Out = AttendanceOutcome;

struct Row {
    std::optional<Op> op; // nothing: every operation
    Out outcome;
    Kind kind;
    const char* caption; // nullptr: the application's title
    const char* text;
};

const char* const kConnection = "连接异常";

// Outcomes without a row show nothing.
const Row kRows[] = {
    { {}, Out::NoReply, Kind::Tip, kConnection, "异常状态" },
    { {}, Out::MissingWord, Kind::Tip, kConnection, "打卡状态查询失败" },
    { Op::ClockIn, Out::Failed, Kind::Tip, kConnection, "打卡失败" },
    { Op::ClockOut, Out::Done, Kind::Information, nullptr, "下班打卡成功" },
    { Op::ClockOut, Out::Failed, Kind::Tip, "下班打卡失败", "下班次数超出限制或数据连接异常!" },
    { Op::Records, Out::MissingPhone, Kind::Warning, "警告", "客官您好,指定的查询号码不能为空!" },
    { Op::Records, Out::NoRecords, Kind::Tip, "打卡记录提示", "无打卡记录" },
    { Op::Records, Out::Empty, Kind::Tip, "服务器异常", "用户查询为空" },
    { Op::Staff, Out::Empty, Kind::Tip, "服务器异常", "用户查询为空" },
    { Op::Staff, Out::NoRecords, Kind::Tip, "提示", "无记录" },
    { Op::Staff, Out::Failed, Kind::Tip, kConnection, "查询失败" },
};

} // namespace

UserMessage attendanceMessage(AttendanceOperation op, AttendanceOutcome outcome)
{
    for (const Row& row : kRows) {
        // The first matching row wins, and a row without op matches every operation, so the two
        // general rows come first. Example: ClockIn with Done matches no row and shows nothing.
        if ((row.op && *row.op != op) || row.outcome != outcome)
            continue;
        const QString caption
            = row.caption ? QString::fromUtf8(row.caption) : QGuiApplication::applicationDisplayName();
        return { row.kind, caption, QString::fromUtf8(row.text) };
    }
    return UserMessage::none();
}

QString clockLabelText(ClockLabel state)
{
    // NotSignedIn, and any value outside the enum, fall through to the not-signed-in text.
    switch (state) {
    case ClockLabel::SignedIn:
        return QStringLiteral("打卡状态:已打卡");
    case ClockLabel::Error:
        return QStringLiteral("打卡状态:打卡错误");
    case ClockLabel::NotSignedIn:
        break;
    }
    return QStringLiteral("打卡状态:未打卡");
}
