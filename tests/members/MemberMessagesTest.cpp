/*
 * Checks, row by row, that memberMessage turns each member operation, outcome and session mode
 * into the expected message kind, caption and text. It also checks that memberBalanceCaption
 * builds the balance text from whatever string it gets. The table kExpected drives the first test:
 * each Row is one call, and every call is passed the balance "37". An outcome that should show
 * nothing is a Row with Kind::None and empty strings. The second test checks the balance caption
 * alone, and its form matches the text the account search success row expects for "37".
 */
#include "QtPrinters.h"

#include "members/MemberMessages.h"

#include <gtest/gtest.h>

namespace {

using Kind = UserMessage::Kind;
using Op = MemberOperation;
using Out = MemberOutcome;
// Short aliases for the two modes keep each table row on one line.
constexpr auto Local = SessionMode::Local;
constexpr auto Account = SessionMode::Account;

// One expected call and its result: the first three fields are the arguments to memberMessage, and
// the last three are the fields of the UserMessage it must return. caption and text are UTF-8
// literals, converted with QString::fromUtf8 only when compared.
struct Row {
    Op op;
    Out outcome;
    SessionMode mode;
    Kind kind;
    const char* caption;
    const char* text;
};

// The two captions the table uses: the NoRights rows take kNoRights, and every other row that
// shows a message takes kNotice.
const char* const kNotice = "提示";
const char* const kNoRights = "权限不足";

// Every message member management shows, and the outcomes that show none. A search
// in account mode repeats the balance it read: the rows use the balance "37".
const Row kExpected[] = {
    // Add: boxes in local mode, tips in account mode.
    { Op::Add, Out::MissingPhone, Local, Kind::Tip, kNotice, "填写输入框再次添加!" },
    { Op::Add, Out::MissingPhone, Account, Kind::Tip, kNotice, "填写输入框再次添加!" },
    { Op::Add, Out::Done, Local, Kind::Information, kNotice, "会员添加成功!" },
    { Op::Add, Out::Exists, Local, Kind::Information, kNotice, "会员已存在请勿重复添加!" },
    { Op::Add, Out::Done, Account, Kind::Tip, kNotice, "会员添加成功" },
    { Op::Add, Out::Exists, Account, Kind::Tip, kNotice, "会员已存在,添加失败" },
    { Op::Add, Out::Failed, Account, Kind::Tip, kNotice, "服务器连接失败" },

    // Search: a local success shows only the balance.
    { Op::Search, Out::Done, Local, Kind::None, "", "" },
    { Op::Search, Out::NotFound, Local, Kind::Information, kNotice, "会员不存在,不能进行查找功能!" },
    { Op::Search, Out::Done, Account, Kind::Tip, kNotice, "当前会员的积分值:37" },
    { Op::Search, Out::NotFound, Account, Kind::Tip, kNotice, "会员查询失败,会员不存在!" },
    { Op::Search, Out::Failed, Account, Kind::Tip, kNotice, "服务器连接失败!" },

    // Exchange.
    { Op::Exchange, Out::MissingPhone, Local, Kind::Information, kNotice, "填写查找输入框再次兑换!" },
    { Op::Exchange, Out::MissingPhone, Account, Kind::Information, kNotice, "填写查找输入框再次兑换!" },
    { Op::Exchange, Out::MissingValue, Local, Kind::Information, kNotice, "填写兑换输入框" },
    { Op::Exchange, Out::MissingValue, Account, Kind::Information, kNotice, "填写兑换输入框" },
    { Op::Exchange, Out::NotFound, Local, Kind::Information, kNotice, "会员不存在,不能进行查找功能!" },
    { Op::Exchange, Out::TooMuch, Local, Kind::Information, kNotice, "兑换值 > 剩余积分值!" },
    { Op::Exchange, Out::Done, Local, Kind::None, "", "" },
    { Op::Exchange, Out::NotFound, Account, Kind::Tip, kNotice, "会员不存在,请注册后操作!" },
    { Op::Exchange, Out::TooMuch, Account, Kind::Tip, kNotice, "兑换值 > 剩余积分值!" },
    { Op::Exchange, Out::Done, Account, Kind::Tip, kNotice, "会员积分兑换成功!" },
    { Op::Exchange, Out::ChangeFailed, Account, Kind::Tip, kNotice, "会员积分兑换失败!" },
    { Op::Exchange, Out::NoReply, Account, Kind::None, "", "" },
    { Op::Exchange, Out::ChangeNoReply, Account, Kind::None, "", "" },

    // Set points: owner only; "not found" is a box in both modes.
    { Op::SetPoints, Out::NoRights, Local, Kind::Tip, kNoRights, "您的权限无法进行积分设置" },
    { Op::SetPoints, Out::NoRights, Account, Kind::Tip, kNoRights, "您的权限无法进行积分设置" },
    { Op::SetPoints, Out::MissingPhone, Account, Kind::Information, kNotice, "填写查找输入框再次兑换!" },
    { Op::SetPoints, Out::MissingValue, Local, Kind::Information, kNotice, "填写设置积分输入框" },
    { Op::SetPoints, Out::NotFound, Local, Kind::Information, kNotice, "会员不存在,不能进行设置功能!" },
    { Op::SetPoints, Out::Done, Local, Kind::None, "", "" },
    { Op::SetPoints, Out::NotFound, Account, Kind::Information, kNotice, "会员不存在,请注册后操作!" },
    { Op::SetPoints, Out::AlreadySet, Account, Kind::Tip, kNotice, "积分已经设置成功" },
    { Op::SetPoints, Out::Done, Account, Kind::Tip, kNotice, "会员积分设置成功!" },
    { Op::SetPoints, Out::ChangeFailed, Account, Kind::Tip, kNotice, "会员积分设置失败!" },
    { Op::SetPoints, Out::PointsChanged, Account, Kind::Information, kNotice,
        "会员积分已变化,当前积分值:37,本次未设置,请核对后重新设置!" },
    { Op::SetPoints, Out::NoReply, Account, Kind::None, "", "" },
    { Op::SetPoints, Out::Ignored, Account, Kind::None, "", "" },
    { Op::SetPoints, Out::ChangeNoReply, Account, Kind::None, "", "" },

    // Remove: tips in both modes; "not found" is worded per mode.
    { Op::Remove, Out::NoRights, Local, Kind::Tip, kNoRights, "您的权限无法进行会员删除" },
    { Op::Remove, Out::MissingPhone, Account, Kind::Tip, kNotice, "填写查找输入框再次删除!" },
    { Op::Remove, Out::Done, Local, Kind::Tip, kNotice, "会员删除成功" },
    { Op::Remove, Out::NotFound, Local, Kind::Tip, kNotice, "会员不存在" },
    { Op::Remove, Out::Done, Account, Kind::Tip, kNotice, "会员删除成功" },
    { Op::Remove, Out::NotFound, Account, Kind::Tip, kNotice, "会员删除失败" },
    { Op::Remove, Out::Failed, Account, Kind::Tip, kNotice, "服务器连接失败" },
};

} // namespace

TEST(MemberMessages, EachOutcomeShowsItsBoxOrTipPerMode)
{
    // The checks are EXPECT_ rather than ASSERT_, so every row runs even after one fails. The
    // trace names the failing row by its enum values and mode, since the table has no index
    // column.
    for (const Row& row : kExpected) {
        SCOPED_TRACE(testing::Message() << "operation " << int(row.op) << ", outcome " << int(row.outcome)
                                        << (row.mode == Local ? ", local" : ", account"));
        // The balance is always "37", and only the account search success row and the
        // PointsChanged row repeat it in their text.
        const UserMessage m = memberMessage(row.op, row.outcome, row.mode, QStringLiteral("37"));
        // Both kinds are compared as int, so a mismatch is reported as two numbers.
        EXPECT_EQ(int(m.kind), int(row.kind));
        EXPECT_EQ(m.caption, QString::fromUtf8(row.caption));
        EXPECT_EQ(m.text, QString::fromUtf8(row.text));
    }
}

TEST(MemberMessages, TheBalanceCaptionIsThePointsDisplayText)
{
    // The balance is inserted exactly as given, with no check that it is a number, so "?" comes
    // through unchanged.
    EXPECT_EQ(memberBalanceCaption("0"), QString::fromUtf8("当前会员的积分值:0"));
    EXPECT_EQ(memberBalanceCaption("?"), QString::fromUtf8("当前会员的积分值:?"));
}
