/*
 * Checks the mapping from an outbox operation and its outcome to the message a cashier sees: its
 * kind, caption and text, with args filling in a count, a sum or the server's reason. Every row is
 * checked in both session modes. It also checks outboxStateText, which turns stored state names
 * into display words.
 */
#include "core/OutboxMessages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Kind = UserMessage::Kind;
using Op = OutboxOperation;
using Out = OutboxOutcome;

// One expected message: the operation and outcome asked about, the arguments passed, and the kind,
// caption and text that must come back.
struct Case {
    Op op;
    Out outcome;
    QStringList args;
    Kind kind;
    const char* caption;
    const char* text;
};

// Most outcomes give the same message for Resend and MarkHandled. NoteMissing differs: for
// MarkHandled it is a warning, for Resend it is Kind::None with an empty caption and text, meaning
// nothing is shown.
const Case kCases[] = {
    { Op::Deliver, Out::DeliveredLater, { "3" }, Kind::Tip, "销售已上传", "3 笔暂存的销售已记录到服务器" },
    { Op::Deliver, Out::Refused, { "商品不存在" }, Kind::Tip, "销售被拒绝",
        "服务器拒绝了一笔销售(商品不存在),销售已保留在本机" },
    { Op::Charge, Out::Paid, { "26.5" }, Kind::Tip, "微信付款已到账", "收款26.5元,销售记录将上传到服务器" },
    { Op::Charge, Out::Refunded, { "26.5" }, Kind::Tip, "微信付款已退款", "收款26.5元已退回顾客的微信" },
    { Op::Charge, Out::Cancelled, {}, Kind::Tip, "微信付款已撤销", "一笔现金销售未完成的微信付款已撤销,顾客未被扣款" },
    { Op::Resend, Out::Done, {}, Kind::Tip, "待上传销售", "这笔销售将用原销售编号重新上传到服务器" },
    { Op::MarkHandled, Out::Done, {}, Kind::Tip, "待上传销售", "这笔销售已标记为已处理" },
    { Op::MarkHandled, Out::NoteMissing, {}, Kind::Warning, "待上传销售", "请填写处理说明" },
    { Op::Resend, Out::NoteMissing, {}, Kind::None, "", "" },
    { Op::Resend, Out::NoAnswer, {}, Kind::Warning, "待上传销售", "无法连接服务器,操作未完成,请稍后再试" },
    { Op::MarkHandled, Out::NoAnswer, {}, Kind::Warning, "待上传销售", "无法连接服务器,操作未完成,请稍后再试" },
    { Op::Resend, Out::ServerRefused, { "权限不足" }, Kind::Warning, "待上传销售", "服务器拒绝了操作:权限不足" },
    { Op::MarkHandled, Out::ServerRefused, { "权限不足" }, Kind::Warning, "待上传销售", "服务器拒绝了操作:权限不足" },
    { Op::Resend, Out::NotRefused, {}, Kind::Information, "待上传销售", "只有被拒绝的销售可以重新上传或标记为已处理" },
    { Op::MarkHandled, Out::NotRefused, {}, Kind::Information, "待上传销售",
        "只有被拒绝的销售可以重新上传或标记为已处理" },
    { Op::Resend, Out::NoSelection, {}, Kind::Information, "待上传销售", "请先选择一笔被拒绝的销售" },
    { Op::MarkHandled, Out::NoSelection, {}, Kind::Information, "待上传销售", "请先选择一笔被拒绝的销售" },
};

} // namespace

TEST(OutboxMessages, EveryOutcomeShowsItsExactTipOrBoxInEachMode)
{
    for (const Case& c : kCases) {
        // Each row is expected unchanged in both modes, so no message here may depend on the mode.
        for (SessionMode mode : { SessionMode::Local, SessionMode::Account }) {
            const UserMessage shown = outboxMessage(c.op, c.outcome, mode, c.args);
            // The row label is built from the enums' integer values, which gtest can print.
            const std::string row = "operation " + std::to_string(static_cast<int>(c.op)) + ", outcome "
                + std::to_string(static_cast<int>(c.outcome));
            EXPECT_EQ(shown.kind, c.kind) << row;
            EXPECT_EQ(shown.caption, QString::fromUtf8(c.caption)) << row;
            EXPECT_EQ(shown.text, QString::fromUtf8(c.text)) << row;
        }
    }
}

TEST(OutboxMessages, EachStateHasTheWordACashierReads)
{
    // The last pair shows that an unknown state comes back as its own text.
    const std::pair<const char*, const char*> cases[] = {
        { "pending", "待上传" }, { "charging", "微信付款未确认" }, { "refused", "被服务器拒绝" },
        { "handled", "已处理" }, { "delivered", "已上传" }, { "unpaid", "未付款" },
        { "later", "later" }, // a state of a newer till: shown as it is
    };
    for (const auto& [state, word] : cases)
        EXPECT_EQ(outboxStateText(QString::fromLatin1(state)), QString::fromUtf8(word)) << state;
}
