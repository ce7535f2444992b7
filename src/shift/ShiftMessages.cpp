/*
 * Turns a shift operation and its outcome into the message a window shows, by searching one table
 * of rows in order. A row names one operation, or no operation so that it matches every operation
 * with that outcome. The first matching row wins, so a row for one operation must stand before a
 * general row with the same outcome. The matching row's caption and text become a UserMessage,
 * with the arguments filled in.
 */
#include "shift/ShiftMessages.h"

#include "core/MessageTable.h"

namespace {
using Kind = UserMessage::Kind;
using Op = ShiftOperation;
using Out = ShiftOutcome;

// One table entry: the operation and outcome it answers, and the message's kind, caption and text
// with its %1 and %2 places.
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
    { Op::Close, Out::LeftOverCounted, Kind::Warning, "交班结算", "留存现金不能多于实点现金" },
    { Op::Open, Out::NoAnswer, Kind::Warning, "开班", "无法连接服务器,未开班,请稍后再试" },
    { Op::Report, Out::NoAnswer, Kind::Warning, "交班结算", "无法连接服务器,读不到本班次,请稍后再试" },
    { Op::Close, Out::NoAnswer, Kind::Warning, "交班结算",
        "无法连接服务器,交班未确认;请稍后再点\"确认交班\"(同一次交班不会重复记录)" },
    { Op::Close, Out::Waiting, Kind::Warning, "交班结算",
        "还有%1笔销售、退货或存取款未上传到服务器,全部上传后才能交班,请稍后再试" },
    { Op::CashMove, Out::Kept, Kind::Tip, "存取款", "已保存在本机:%1%2元,服务器恢复连接后自动上传" },
    { Op::CashMove, Out::Refused, Kind::Warning, "存取款",
        "服务器拒绝了这笔存取款,记录保留在本机\"待上传销售\"中,请店主查看" },
    { Op::Overview, Out::NoAnswer, Kind::Tip, "经营概览", "无法连接服务器,经营概览读取失败,请稍后再试" },
    { Op::Overview, Out::NotAllowed, Kind::Tip, "权限不足", "您的权限无法进行数据分析" },
    { {}, Out::Refused, Kind::Warning, "提示", "服务器拒绝了操作:%1" },
};
} // namespace

UserMessage shiftMessage(ShiftOperation op, ShiftOutcome outcome, const QStringList& args)
{
    for (const Row& row : kRows) {
        // A row bound to another operation, or with another outcome, is skipped; a row with no
        // operation passes the first test. For example, CashMove with Refused stops at the
        // CashMove row before it reaches the general Refused row.
        if ((row.op && *row.op != op) || row.outcome != outcome)
            continue;
        return { row.kind, QString::fromUtf8(row.caption), filledMessageText(QString::fromUtf8(row.text), args) };
    }
    // No row matched, for example Drawer with NoAnswer, so nothing is shown.
    return UserMessage::none();
}
