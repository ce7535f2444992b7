#include "stats/StatsMessages.h"

namespace {

using Op = StatsOperation;
using Out = StatsOutcome;
constexpr auto Local = SessionMode::Local;
constexpr auto Account = SessionMode::Account;

struct Row {
    Op op;
    Out outcome;
    SessionMode mode;
    const char* caption;
    const char* text;
};

const char* const kNoData = "数据采集不到";
const char* const kConnectionError = "服务器连接异常";

// Every message is an alert tip; outcomes without a row show nothing.
const Row kRows[] = {
    { Op::Purchases, Out::Empty, Local, "提示", "入库数据库没有数据" },
    { Op::Sales, Out::Empty, Local, "提示", "销售数据库没有数据" },
    { Op::BestSellers, Out::Refused, Account, "提示", "数据为空" },
    { Op::BestSellers, Out::Empty, Account, kConnectionError, kNoData },
    { Op::WorstSellers, Out::Refused, Account, "提示", "数据为空" },
    { Op::WorstSellers, Out::Empty, Account, kConnectionError, kNoData },
    { Op::Today, Out::Refused, Account, kConnectionError, kNoData },
    { Op::Month, Out::Refused, Account, kConnectionError, kNoData },
    { Op::Quarter, Out::Refused, Account, kConnectionError, kNoData },
};

} // namespace

UserMessage statsMessage(StatsOperation op, StatsOutcome outcome, SessionMode mode)
{
    for (const Row& row : kRows) {
        if (row.op == op && row.outcome == outcome && row.mode == mode)
            return UserMessage::tip(QString::fromUtf8(row.caption), QString::fromUtf8(row.text));
    }
    return UserMessage::none();
}
