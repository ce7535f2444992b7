/*
 * Maps a step's outcome and the session mode to the tip shown to the user, by looking it up in a
 * fixed table. Combinations without a row, such as Done, give no message.
 */
#include "stats/StatsMessages.h"

#include "core/MessageTable.h"

namespace {

using Op = StatsOperation;
using Out = StatsOutcome;
constexpr auto Local = SessionMode::Local;
constexpr auto Account = SessionMode::Account;

using Row = MessageRow<Op, Out>;
constexpr auto Tip = UserMessage::Kind::Tip;

// Shared by the server rows, so their connection caption and no-data text stay the same.
const char* const kNoData = "数据采集不到";
const char* const kConnectionError = "服务器连接异常";

// Every message is an alert tip; outcomes without a row show nothing.
const Row kRows[] = {
    { Op::Purchases, Out::Empty, Local, Tip, "提示", "入库数据库没有数据" },
    { Op::Sales, Out::Empty, Local, Tip, "提示", "销售数据库没有数据" },
    { Op::BestSellers, Out::Refused, Account, Tip, "提示", "数据为空" },
    { Op::BestSellers, Out::Empty, Account, Tip, kConnectionError, kNoData },
    { Op::WorstSellers, Out::Refused, Account, Tip, "提示", "数据为空" },
    { Op::WorstSellers, Out::Empty, Account, Tip, kConnectionError, kNoData },
    { Op::Today, Out::Refused, Account, Tip, kConnectionError, kNoData },
    { Op::Month, Out::Refused, Account, Tip, kConnectionError, kNoData },
    { Op::Quarter, Out::Refused, Account, Tip, kConnectionError, kNoData },
};

} // namespace

UserMessage statsMessage(StatsOperation op, StatsOutcome outcome, SessionMode mode)
{
    const Row* row = findMessageRow(kRows, op, outcome, mode);
    if (!row)
        return UserMessage::none();
    // Caption and text are stored as UTF-8 literals and converted only when a row is found.
    return { row->kind, QString::fromUtf8(row->caption), QString::fromUtf8(row->text) };
}
