/*
 * Turns a member operation's outcome into what the member window shows, by searching the table
 * kRows for the operation, outcome and session mode. An empty outcome or mode in a row matches any
 * value, which is how refusals like MissingPhone serve both modes. A row gives the message kind,
 * caption and text. A %1 in the text is filled with the balance, and a null text is replaced by
 * the points display's caption. A Kind::None row, or no matching row, shows nothing.
 */
#include "members/MemberMessages.h"

#include "core/MessageTable.h"

#include <iterator>
#include <optional>

namespace {

using Kind = UserMessage::Kind;
using Op = MemberOperation;
using Out = MemberOutcome;
// Short names for the mode column of the rows.
constexpr auto Local = SessionMode::Local;
constexpr auto Account = SessionMode::Account;

const char* const kNotice = "提示";

// A row without text shows the points display's caption with the balance read.
using Row = MessageRow<Op, Out>;

// Looked up from the top: the first row that matches wins, so the rows for one
// outcome come before the "any other outcome" row of their operation.
const Row kRows[] = {
    { Op::Add, Out::MissingPhone, {}, Kind::Tip, kNotice, "填写输入框再次添加!" },
    { Op::Add, Out::Exists, Local, Kind::Information, kNotice, "会员已存在请勿重复添加!" },
    { Op::Add, Out::Done, Local, Kind::Information, kNotice, "会员添加成功!" },
    { Op::Add, Out::Done, Account, Kind::Tip, kNotice, "会员添加成功" },
    { Op::Add, Out::Exists, Account, Kind::Tip, kNotice, "会员已存在,添加失败" },
    { Op::Add, {}, Account, Kind::Tip, kNotice, "服务器连接失败" },

    { Op::Search, Out::Done, Local, Kind::None, "", "" },
    { Op::Search, {}, Local, Kind::Information, kNotice, "会员不存在,不能进行查找功能!" },
    { Op::Search, Out::Done, Account, Kind::Tip, kNotice, nullptr },
    { Op::Search, Out::NotFound, Account, Kind::Tip, kNotice, "会员查询失败,会员不存在!" },
    { Op::Search, {}, Account, Kind::Tip, kNotice, "服务器连接失败!" },

    { Op::Exchange, Out::MissingPhone, {}, Kind::Information, kNotice, "填写查找输入框再次兑换!" },
    { Op::Exchange, Out::MissingValue, {}, Kind::Information, kNotice, "填写兑换输入框" },
    { Op::Exchange, Out::NotFound, Local, Kind::Information, kNotice, "会员不存在,不能进行查找功能!" },
    { Op::Exchange, Out::TooMuch, Local, Kind::Information, kNotice, "兑换值 > 剩余积分值!" },
    { Op::Exchange, Out::NotFound, Account, Kind::Tip, kNotice, "会员不存在,请注册后操作!" },
    { Op::Exchange, Out::TooMuch, Account, Kind::Tip, kNotice, "兑换值 > 剩余积分值!" },
    { Op::Exchange, Out::Done, Account, Kind::Tip, kNotice, "会员积分兑换成功!" },
    { Op::Exchange, Out::ChangeFailed, Account, Kind::Tip, kNotice, "会员积分兑换失败!" },

    { Op::SetPoints, Out::NoRights, {}, Kind::Tip, "权限不足", "您的权限无法进行积分设置" },
    { Op::SetPoints, Out::MissingPhone, {}, Kind::Information, kNotice, "填写查找输入框再次兑换!" },
    { Op::SetPoints, Out::MissingValue, {}, Kind::Information, kNotice, "填写设置积分输入框" },
    { Op::SetPoints, Out::NotFound, Local, Kind::Information, kNotice, "会员不存在,不能进行设置功能!" },
    { Op::SetPoints, Out::NotFound, Account, Kind::Information, kNotice, "会员不存在,请注册后操作!" },
    { Op::SetPoints, Out::AlreadySet, Account, Kind::Tip, kNotice, "积分已经设置成功" },
    { Op::SetPoints, Out::Done, Account, Kind::Tip, kNotice, "会员积分设置成功!" },
    { Op::SetPoints, Out::ChangeFailed, Account, Kind::Tip, kNotice, "会员积分设置失败!" },
    { Op::SetPoints, Out::PointsChanged, Account, Kind::Information, kNotice,
        "会员积分已变化,当前积分值:%1,本次未设置,请核对后重新设置!" },

    { Op::Remove, Out::NoRights, {}, Kind::Tip, "权限不足", "您的权限无法进行会员删除" },
    { Op::Remove, Out::MissingPhone, {}, Kind::Tip, kNotice, "填写查找输入框再次删除!" },
    { Op::Remove, Out::Done, {}, Kind::Tip, kNotice, "会员删除成功" },
    { Op::Remove, Out::NotFound, Local, Kind::Tip, kNotice, "会员不存在" },
    { Op::Remove, Out::NotFound, Account, Kind::Tip, kNotice, "会员删除失败" },
    { Op::Remove, {}, {}, Kind::Tip, kNotice, "服务器连接失败" },
};

} // namespace

// For example, a balance "120" gives "当前会员的积分值:120". A change with an open outcome passes "?".
QString memberBalanceCaption(const QString& balance)
{
    return QStringLiteral("当前会员的积分值:") + balance;
}

UserMessage memberMessage(MemberOperation op, MemberOutcome outcome, SessionMode mode, const QString& balance)
{
    // Some cases traced: Add with Failed in account mode passes the Exists and Done rows and stops
    // at the add row with empty outcome, giving "服务器连接失败". Search with Done in local mode hits a
    // Kind::None row and shows nothing. Exchange with Done in local mode matches no row at all.
    const Row* row = findMessageRow(kRows, op, outcome, mode);
    if (row && row->kind != Kind::None) {
        const QString text
            = row->text ? filledMessageText(QString::fromUtf8(row->text), { balance }) : memberBalanceCaption(balance);
        return { row->kind, QString::fromUtf8(row->caption), text };
    }
    // Silent outcomes: a query without a reply, a change whose outcome is open, a
    // local exchange or setting that went through.
    return UserMessage::none();
}
