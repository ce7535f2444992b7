/*
 * Turns an operation of the sales windows and its outcome into the exact box or tip the cashier
 * sees, and turns goods lookup, member lookup and posting results into such outcomes. salesMessage
 * finds the pair's row in one static table through findMessageRow, passing the session mode for
 * the rows that name one, and fills the row's %1, %2 from the caller's arguments with
 * filledMessageText. A pair without a row gives UserMessage::none(), so a caller may pass an
 * outcome that shows nothing, such as the Done of a found scan. The three outcome functions map
 * service results onto the outcomes the table is keyed by.
 */
#include "sales/SalesMessages.h"

#include "core/MessageTable.h"

#include <optional>

namespace {

// Caption of most Information boxes, so rows for unrelated operations share one window title.
const QString kBoxCaption = QStringLiteral("Tallyo");
// Shared by three rows, the Warning box and the Tip when printing the receipt picture and the
// Warning when the settings are loaded, so all three read alike.
const QString kPictureMissing = QStringLiteral("二维码图片不存在,请设置正确的路径!");

using Kind = UserMessage::Kind;
using Op = SalesOperation;
using Out = SalesOutcome;

using Row = MessageRow<Op, Out, QString>;

// Each row holds an operation, an outcome, an optional session mode, the message kind, the caption
// and the text with its %n places. In this table a pair appears twice only where the two rows name
// different modes, as FindMember with MemberUnknown and Post with MemberCredited do.
const std::vector<Row>& table()
{
    // A function-local static: the rows and their strings are built once, on the first call, and
    // C++ runs that initialisation only once even when threads race to it.
    static const std::vector<Row> rows = {
        { Op::OpenCashier, Out::Started, {}, Kind::Tip, QStringLiteral("收银提示"),
            QStringLiteral("收银台空格键快捷方式已经启动,若影响其他界面操作请关闭收银台!") },
        { Op::Scan, Out::UserInvalid, {}, Kind::Information, kBoxCaption, QStringLiteral("用户不正确!") },
        { Op::Scan, Out::NotOnServer, {}, Kind::Information, kBoxCaption, QStringLiteral("商品不存在!") },
        { Op::Scan, Out::NotInStock, {}, Kind::Information, kBoxCaption,
            QStringLiteral("商品不存在,请选择无码编辑框 直接输入价格 回车即可") },
        // Offline, a code the till's copy of the goods lacks is told, never dropped in silence.
        { Op::Scan, Out::NotOnTill, {}, Kind::Tip, QStringLiteral("离线收银"),
            QStringLiteral("服务器无法连接,本机的商品资料中没有这个商品,请在无码框输入价格") },
        // After an unknown code the focus is in the no-code field: the next goods scanned
        // would become a price of billions.
        { Op::NoCodePrice, Out::LooksLikeCode, {}, Kind::Information, kBoxCaption,
            QStringLiteral("\"%1\"是商品条码,不是价格,没有加入购物车。请在条码框重新扫码,或在无码框输入价格") },
        { Op::ChangeLine, Out::NoCodeLine, {}, Kind::Information, kBoxCaption,
            QStringLiteral("无码商品不支持添加减少只能删除操作") },
        { Op::Checkout, Out::EmptyCart, {}, Kind::Tip, QStringLiteral("收银提示"),
            QStringLiteral("您的收银台账号为0,不能进行结算") },
        { Op::OpenReceiptSettings, Out::NotAllowed, {}, Kind::Tip, QStringLiteral("权限不足"),
            QStringLiteral("您的权限无法进行此操作") },

        { Op::FindMember, Out::MemberFound, {}, Kind::Tip, QStringLiteral("会员存在"),
            QStringLiteral("当前会员的积分值:%1") },
        { Op::FindMember, Out::MemberUnknown, SessionMode::Local, Kind::Tip, QStringLiteral("会员信息错误"),
            QStringLiteral("当前会员不存在") },
        { Op::FindMember, Out::MemberUnknown, SessionMode::Account, Kind::Tip, QStringLiteral("会员信息错误"),
            QStringLiteral("会员不存在!") },
        { Op::FindMember, Out::MemberUnreachable, {}, Kind::Tip, QStringLiteral("会员无法查询"),
            QStringLiteral("服务器无法连接,无法查询会员积分;销售带上会员手机号,上传后由服务器记入积分") },
        { Op::FindMember, Out::ServerError, {}, Kind::Tip, QStringLiteral("异常提示"), QStringLiteral("服务器异常!") },
        { Op::FinishCheckout, Out::WithMember, {}, Kind::Tip, QStringLiteral("提示"), QStringLiteral("开始结算") },
        { Op::FinishCheckout, Out::WithoutMember, {}, Kind::Tip, QStringLiteral("提示"),
            QStringLiteral("开始结算收款") },

        { Op::CashReceived, Out::NotEnough, {}, Kind::Tip, QStringLiteral("支付提示"),
            QStringLiteral("实收金额不足!") },
        { Op::ConfirmPayment, Out::AlreadyPaid, {}, Kind::Tip, QStringLiteral("收款已完成"),
            QStringLiteral("请勿重复操作,请打印小票或关闭窗口") },
        // The cashier was about to take cash: the box makes sure the WeChat payment is seen.
        { Op::ConfirmPayment, Out::Paid, {}, Kind::Information, QStringLiteral("微信付款已到账"),
            QStringLiteral("这笔销售已用微信付款%1元,请勿再收取现金") },
        { Op::ConfirmPayment, Out::Pending, {}, Kind::Question, QStringLiteral("确认收款"),
            QStringLiteral("微信付款结果未知,确认已收取现金吗?") },
        { Op::ConfirmPayment, Out::Cancelled, {}, Kind::Tip, QStringLiteral("微信付款已撤销"),
            QStringLiteral("这笔销售的微信付款已撤销,顾客未被扣款") },
        { Op::ConfirmPayment, Out::ChargeLeftOpen, {}, Kind::Tip, QStringLiteral("微信付款待撤销"),
            QStringLiteral("这笔销售的微信付款将自动撤销,若已扣款将退回顾客") },
        { Op::Post, Out::Started, {}, Kind::Tip, QStringLiteral("收款处理中"), QStringLiteral("请稍作等待") },
        { Op::Post, Out::Refused, {}, Kind::Tip, QStringLiteral("销售被拒绝"),
            QStringLiteral("服务器拒绝了这笔销售(%1),销售已保留在本机,请联系店主") },
        { Op::Post, Out::Kept, {}, Kind::Tip, QStringLiteral("收款已保存"),
            QStringLiteral("服务器暂时没有回应,销售已保存在本机,将自动上传") },
        { Op::Post, Out::ServerError, {}, Kind::Tip, QStringLiteral("收款已保存"),
            QStringLiteral("服务器未能记录这笔销售(%1),销售已保存在本机,将自动上传") },
        { Op::Post, Out::Queued, {}, Kind::Tip, QStringLiteral("收款已保存"),
            QStringLiteral("销售已保存在本机,将自动上传") },
        { Op::Post, Out::Posted, SessionMode::Account, Kind::Tip, QStringLiteral("收款完成"),
            QStringLiteral("请打印小票") },
        // The shop server keeps an account's member points: the till has none to show.
        { Op::Post, Out::MemberCredited, SessionMode::Account, Kind::Tip, QStringLiteral("收款完成"),
            QStringLiteral("请打印小票") },
        { Op::Post, Out::MemberCredited, SessionMode::Local, Kind::Tip, QStringLiteral("会员信息"),
            QStringLiteral("%1积分值:%2") },
        { Op::Post, Out::Done, {}, Kind::Tip, QStringLiteral("收款已完成"), QStringLiteral("请打印小票") },
        { Op::WeChat, Out::Unavailable, SessionMode::Local, Kind::Information, kBoxCaption,
            QStringLiteral("单机用户不支持此功能!") },
        { Op::WeChat, Out::EmptyCode, {}, Kind::Tip, QStringLiteral("支付提示"),
            QStringLiteral("您的微信支付码为空!") },
        { Op::WeChat, Out::AlreadyPaid, {}, Kind::Tip, QStringLiteral("收款已完成"),
            QStringLiteral("请勿重复操作,请打印小票或关闭窗口") },
        { Op::WeChat, Out::Submitted, {}, Kind::Tip, QStringLiteral("支付提示"), QStringLiteral("微信码已经提交") },
        { Op::WeChat, Out::NoConnection, {}, Kind::Tip, QStringLiteral("连接异常"),
            QStringLiteral("服务器连接失败,谢谢") },
        { Op::WeChat, Out::NotPaid, {}, Kind::Tip, QStringLiteral("付款失败"),
            QStringLiteral("请重新进行微信支付,谢谢") },
        { Op::WeChat, Out::Paid, {}, Kind::Tip, QStringLiteral("支付成功"), QStringLiteral("恭喜支付成功!收款%1元") },

        { Op::PrintReceipt, Out::Started, {}, Kind::Tip, QStringLiteral("开始打印"), QStringLiteral("开始小票打印!") },
        { Op::PrintReceipt, Out::NoPicturePath, {}, Kind::Tip, QStringLiteral("二维码打印失败"),
            QStringLiteral("二维码图片路径为空!") },
        { Op::PrintReceipt, Out::PictureMissing, {}, Kind::Warning, QStringLiteral("二维码错误"), kPictureMissing },
        { Op::PrintReceipt, Out::PictureNotPrinted, {}, Kind::Tip, QStringLiteral("二维码打印失败"), kPictureMissing },
        { Op::PrintReceipt, Out::Done, {}, Kind::Tip, QStringLiteral("打印完成"),
            QStringLiteral("小票打印完成,谢谢您的操作") },
        { Op::LoadReceiptSettings, Out::PictureMissing, {}, Kind::Warning, QStringLiteral("二维码错误"),
            kPictureMissing },
        { Op::SaveReceiptSettings, Out::NoPicturePath, {}, Kind::Tip, QStringLiteral("警告"),
            QStringLiteral("图片路径为空,保存失败!") },
        { Op::SaveReceiptSettings, Out::InvalidPrinter, {}, Kind::Tip, QStringLiteral("警告"),
            QStringLiteral("小票打印机格式有误,保存失败!") },
        { Op::SaveReceiptSettings, Out::Done, {}, Kind::Tip, QStringLiteral("提示"),
            QStringLiteral("小票配置信息保存成功!") },
        { Op::OpenPrinterSettings, Out::Failed, {}, Kind::Warning, QStringLiteral("打开控制面板"),
            QStringLiteral("无法打开打印机设置,请在浏览器中打开 %1") },

        { Op::Journal, Out::NotFound, {}, Kind::Tip, QStringLiteral("销售记录"), QStringLiteral("没有找到相符的销售") },
        { Op::Journal, Out::Refused, {}, Kind::Information, QStringLiteral("销售记录"), QStringLiteral("%1") },
        { Op::Journal, Out::NoConnection, {}, Kind::Tip, QStringLiteral("连接异常"),
            QStringLiteral("服务器连接失败,谢谢") },
        { Op::Reprint, Out::NotFound, {}, Kind::Information, kBoxCaption, QStringLiteral("单号不存在!") },
        { Op::Reprint, Out::Refused, {}, Kind::Information, kBoxCaption, QStringLiteral("%1") },
        { Op::Reprint, Out::NoConnection, {}, Kind::Tip, QStringLiteral("连接异常"),
            QStringLiteral("服务器连接失败,谢谢") },
        { Op::Reprint, Out::NoSelection, {}, Kind::Information, kBoxCaption, QStringLiteral("请先选择一笔销售") },
        { Op::Reprint, Out::Started, {}, Kind::Tip, QStringLiteral("开始打印"), QStringLiteral("开始重打小票!") },
        { Op::Refund, Out::NoSelection, {}, Kind::Information, kBoxCaption, QStringLiteral("请先选择一笔销售") },
        { Op::Refund, Out::NotFound, {}, Kind::Information, kBoxCaption, QStringLiteral("单号不存在!") },
        { Op::Refund, Out::NothingToReturn, {}, Kind::Information, kBoxCaption,
            QStringLiteral("请填写本次退货的数量") },
        { Op::Refund, Out::TooMany, {}, Kind::Information, kBoxCaption,
            QStringLiteral("第%1行的退货数量超过可退数量,未退货") },
        { Op::Refund, Out::Done, {}, Kind::Tip, QStringLiteral("退货完成"), QStringLiteral("退货单%1已退款%2元") },
        { Op::Refund, Out::PointsKept, {}, Kind::Tip, QStringLiteral("积分不足"),
            QStringLiteral("会员积分不足,%1积分未能扣回") },
        { Op::Refund, Out::NeedsApproval, {}, Kind::Information, kBoxCaption,
            QStringLiteral("请输入店主手机号和密码") },
        { Op::Refund, Out::Refused, {}, Kind::Information, kBoxCaption, QStringLiteral("退货未完成:%1") },
        { Op::Refund, Out::NoConnection, {}, Kind::Tip, QStringLiteral("连接异常"),
            QStringLiteral("服务器连接失败,谢谢") },
        { Op::Refund, Out::Kept, {}, Kind::Information, QStringLiteral("退货待确认"),
            QStringLiteral("服务器暂时没有回应(%1),退货已保存在本机,将自动重发。服务器确认前请勿退款,"
                           "稍后再按\"确认退货\"查看结果") },
    };
    // Returned by reference, so the rows are not copied on each lookup.
    return rows;
}

} // namespace

// Example: WeChat with Paid and args {"12.50"} gives the tip captioned 支付成功 with 12.50 in place of
// %1; Journal with Refused has the text "%1" alone, so the server's explanation is shown as it
// came; Post with MemberCredited in Local mode takes two arguments, phone then points.
UserMessage salesMessage(SalesOperation op, SalesOutcome outcome, SessionMode mode, const QStringList& args)
{
    // The mode matters only for rows that name one: FindMember with MemberUnknown gives a
    // different text in Local and Account mode, and Post with Posted has a row for Account only.
    const Row* row = findMessageRow(table(), op, outcome, mode);
    // No row: Scan with Done (a found goods) and Scan with NoReply both land here, as does Post
    // with Posted in Local mode, so nothing is shown.
    if (!row)
        return UserMessage::none();
    return { row->kind, row->caption, filledMessageText(row->text, args) };
}

// Found becomes Done, which has no Scan row, so a found goods shows no message; each failing kind
// keeps the name it has in the lookup result.
SalesOutcome scanOutcome(GoodsLookupResult::Kind kind)
{
    switch (kind) {
    case GoodsLookupResult::Kind::Found:
        return SalesOutcome::Done;
    case GoodsLookupResult::Kind::NotOnServer:
        return SalesOutcome::NotOnServer;
    case GoodsLookupResult::Kind::NotInStock:
        return SalesOutcome::NotInStock;
    case GoodsLookupResult::Kind::UserInvalid:
        return SalesOutcome::UserInvalid;
    case GoodsLookupResult::Kind::NotOnTill:
        return SalesOutcome::NotOnTill;
    case GoodsLookupResult::Kind::NoReply:
        // NoReply breaks out so the single return below also covers a value outside the listed
        // kinds; Scan has no row for NoReply, so it shows nothing.
        break;
    }
    return SalesOutcome::NoReply;
}

// Each member lookup kind maps to an outcome with a FindMember row, so every result shows a tip;
// for Exists the points fill %1.
SalesOutcome memberOutcome(MemberLookupResult::Kind kind)
{
    switch (kind) {
    case MemberLookupResult::Kind::Exists:
        return SalesOutcome::MemberFound;
    case MemberLookupResult::Kind::Unknown:
        return SalesOutcome::MemberUnknown;
    case MemberLookupResult::Kind::Unreachable:
        return SalesOutcome::MemberUnreachable;
    case MemberLookupResult::Kind::ServerError:
        // ServerError, and any value outside the listed kinds, reaches the return below.
        break;
    }
    return SalesOutcome::ServerError;
}

// The checks run in a fixed order: a refusal wins even over a kept sale, and member points count
// only for a sale that was not kept. Examples: refused and kept gives Refused; kept but not tried
// gives Queued; kept, tried and answered gives ServerError, with the answer as %1; kept, tried and
// not answered gives Kept.
SalesOutcome postingOutcome(const PostingResult& result)
{
    if (result.refused)
        return SalesOutcome::Refused;
    if (result.kept) {
        // "No answer" only when the server did not answer; an answer is told as it was.
        if (!result.tried)
            return SalesOutcome::Queued;
        return result.answered ? SalesOutcome::ServerError : SalesOutcome::Kept;
    }
    // MemberCredited shows phone and points in Local mode and the same tip as Posted in Account
    // mode, where the server keeps the points.
    if (result.memberPoints)
        return SalesOutcome::MemberCredited;
    // Posted has a row for Account mode only, so in Local mode a posting without member points
    // shows nothing from the table.
    return SalesOutcome::Posted;
}
