#include "shift/ShiftMessages.h"

#include "core/MessageTable.h"

namespace {
using Kind = UserMessage::Kind;
using Op = ShiftOperation;
using Out = ShiftOutcome;

struct Row {
    std::optional<Op> op; // nothing: every operation
    Out outcome;
    Kind kind;
    const char* caption;
    const char* text;
};

// Outcomes without a row show nothing.
const Row kRows[] = {
    { {}, Out::BadAmount, Kind::Warning, "警告", "请输入正确的金额(不小于0)" },
    { {}, Out::Unavailable, Kind::Tip, "提示", "此功能更新中" },
    { {}, Out::NotOpen, Kind::Warning, "交班结算", "该班次已交班结算,不能更改" },
    { Op::Open, Out::Done, Kind::Tip, "开班", "已开班,备用金%1元" },
    { Op::CashMove, Out::Done, Kind::Tip, "存取款", "已记录:%1%2元" },
    { Op::Drawer, Out::Done, Kind::Tip, "开钱箱", "已记录一次无销售开钱箱" },
    { Op::Close, Out::Done, Kind::Information, "交班结算", "第%1班已交班,差额%2元" },
    { Op::ClockOut, Out::StillOpen, Kind::Tip, "交班结算", "本班次尚未交班结算,请先在\"交班结算\"清点钱箱" },
};
} // namespace

UserMessage shiftMessage(ShiftOperation op, ShiftOutcome outcome, const QStringList& args)
{
    for (const Row& row : kRows) {
        if ((row.op && *row.op != op) || row.outcome != outcome)
            continue;
        return { row.kind, QString::fromUtf8(row.caption), filledMessageText(QString::fromUtf8(row.text), args) };
    }
    return UserMessage::none();
}
