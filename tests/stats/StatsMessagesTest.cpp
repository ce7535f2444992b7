/*
 * Checks, row by row, the user message that statsMessage returns for a statistics operation, its
 * outcome and the session mode. Each row of kExpected gives the inputs together with the kind,
 * caption and text they must produce. The single test walks the table and traces each row, so a
 * failure names the row that broke.
 */
#include "QtPrinters.h"

#include "stats/StatsMessages.h"

#include <gtest/gtest.h>

namespace {

using Kind = UserMessage::Kind;
using Op = StatsOperation;
using Out = StatsOutcome;
constexpr auto Local = SessionMode::Local;
constexpr auto Account = SessionMode::Account;

// One expectation: the three inputs passed to statsMessage and the three parts of the message it
// must return. Rows of kind None expect an empty caption and text.
struct Row {
    Op op;
    Out outcome;
    SessionMode mode;
    Kind kind;
    const char* caption;
    const char* text;
};

// Caption shared by several account-mode rows, kept once so those rows stay in step.
const char* const kConnection = "服务器连接异常";

const Row kExpected[] = {
    { Op::Purchases, Out::Empty, Local, Kind::Tip, "提示", "入库数据库没有数据" },
    { Op::Sales, Out::Empty, Local, Kind::Tip, "提示", "销售数据库没有数据" },
    { Op::Purchases, Out::Done, Local, Kind::None, "", "" },
    { Op::Sales, Out::Done, Local, Kind::None, "", "" },

    // A refused ranking has no data; an empty one ends the fetch with its own words.
    { Op::BestSellers, Out::Refused, Account, Kind::Tip, "提示", "数据为空" },
    { Op::BestSellers, Out::Empty, Account, Kind::Tip, kConnection, "数据采集不到" },
    { Op::WorstSellers, Out::Refused, Account, Kind::Tip, "提示", "数据为空" },
    { Op::WorstSellers, Out::Empty, Account, Kind::Tip, kConnection, "数据采集不到" },
    { Op::BestSellers, Out::NoAnswer, Account, Kind::None, "", "" },
    { Op::Today, Out::Refused, Account, Kind::Tip, kConnection, "数据采集不到" },
    { Op::Month, Out::Refused, Account, Kind::Tip, kConnection, "数据采集不到" },
    { Op::Quarter, Out::Refused, Account, Kind::Tip, kConnection, "数据采集不到" },
    { Op::Quarter, Out::NoAnswer, Account, Kind::None, "", "" },
    { Op::Today, Out::Done, Account, Kind::None, "", "" },
};

} // namespace

TEST(StatsMessages, EachOutcomeShowsItsTipPerMode)
{
    for (const Row& row : kExpected) {
        // The enums are printed as integers, so a failing row is reported by the numeric values of
        // its operation and outcome.
        SCOPED_TRACE(testing::Message() << "operation " << int(row.op) << ", outcome " << int(row.outcome)
                                        << (row.mode == Local ? ", local" : ", account"));
        const UserMessage m = statsMessage(row.op, row.outcome, row.mode);
        // The kinds are compared as int, so gtest prints both sides as plain numbers.
        EXPECT_EQ(int(m.kind), int(row.kind));
        // The expected texts are UTF-8 literals and are converted with fromUtf8 before they are
        // compared with the QString parts.
        EXPECT_EQ(m.caption, QString::fromUtf8(row.caption));
        EXPECT_EQ(m.text, QString::fromUtf8(row.text));
    }
}
