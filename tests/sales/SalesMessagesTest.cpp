/*
 * Checks that salesMessage returns exactly the kind, caption and text listed in the kCases table
 * for every operation, outcome and session mode. It also checks that values are inserted
 * literally, and that surplus values are dropped without a Qt warning. Rows with no mode are
 * checked in both modes, so they prove the output is the same in each; rows with a mode are
 * checked only in that mode. A last test pins how scan, member and posting service results map
 * onto the outcomes the table is keyed on, including the order of precedence among the posting
 * flags.
 */
#include "sales/SalesMessages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using Kind = UserMessage::Kind;
using Op = SalesOperation;
using Out = SalesOutcome;
// Short names for the two modes, so that a mode-specific row fits the table's column layout.
constexpr auto Local = SessionMode::Local;
constexpr auto Account = SessionMode::Account;

// One expected message: the inputs to salesMessage (op, outcome, mode, args) and the kind, caption
// and text it must produce.
struct Case {
    Op op;
    Out outcome;
    std::optional<SessionMode> mode; // none: the same in both modes
    // Values passed to salesMessage in order; for example FindMember/MemberFound with "120.5" must
    // end its text with exactly "120.5", and Post/MemberCredited takes two values that fill two
    // separate slots.
    QStringList args;
    // Every row of kind None pairs it with an empty caption and an empty text, and the test
    // compares all three.
    Kind kind;
    const char* caption;
    const char* text;
};

// Shared by three rows (PrintReceipt with PictureMissing and PictureNotPrinted, and
// LoadReceiptSettings with PictureMissing), which must all show the identical text even though
// their kinds and captions differ.
const char* const kPictureMissing = "二维码图片不存在,请设置正确的路径!";

// Every message of the cashier, member step, payment and receipt settings windows, as
// the shop sees it. Rows of kind None show nothing.
const Case kCases[] = {
    { Op::OpenCashier, Out::Started, {}, {}, Kind::Tip, "收银提示",
        "收银台空格键快捷方式已经启动,若影响其他界面操作请关闭收银台!" },
    { Op::Scan, Out::Done, {}, {}, Kind::None, "", "" },
    { Op::Scan, Out::NoReply, {}, {}, Kind::None, "", "" },
    { Op::Scan, Out::UserInvalid, {}, {}, Kind::Information, "Tallyo", "用户不正确!" },
    { Op::Scan, Out::NotOnServer, {}, {}, Kind::Information, "Tallyo", "商品不存在!" },
    { Op::Scan, Out::NotInStock, {}, {}, Kind::Information, "Tallyo",
        "商品不存在,请选择无码编辑框 直接输入价格 回车即可" },
    { Op::ChangeLine, Out::NoCodeLine, {}, {}, Kind::Information, "Tallyo", "无码商品不支持添加减少只能删除操作" },
    { Op::Checkout, Out::EmptyCart, {}, {}, Kind::Tip, "收银提示", "您的收银台账号为0,不能进行结算" },
    { Op::OpenReceiptSettings, Out::NotAllowed, {}, {}, Kind::Tip, "权限不足", "您的权限无法进行此操作" },

    { Op::FindMember, Out::MemberFound, {}, { "120.5" }, Kind::Tip, "会员存在", "当前会员的积分值:120.5" },
    { Op::FindMember, Out::MemberUnknown, Local, {}, Kind::Tip, "会员信息错误", "当前会员不存在" },
    { Op::FindMember, Out::MemberUnknown, Account, {}, Kind::Tip, "会员信息错误", "会员不存在!" },
    { Op::FindMember, Out::ServerError, {}, {}, Kind::Tip, "异常提示", "服务器异常!" },
    { Op::FinishCheckout, Out::WithMember, {}, {}, Kind::Tip, "提示", "开始结算" },
    { Op::FinishCheckout, Out::WithoutMember, {}, {}, Kind::Tip, "提示", "开始结算收款" },

    { Op::CashReceived, Out::NotEnough, {}, {}, Kind::Tip, "支付提示", "实收金额不足!" },
    { Op::ConfirmPayment, Out::AlreadyPaid, {}, {}, Kind::Tip, "收款已完成", "请勿重复操作,请打印小票或关闭窗口" },
    { Op::ConfirmPayment, Out::Paid, {}, { "88.5" }, Kind::Information, "微信付款已到账",
        "这笔销售已用微信付款88.5元,请勿再收取现金" },
    { Op::ConfirmPayment, Out::Pending, {}, {}, Kind::Question, "确认收款", "微信付款结果未知,确认已收取现金吗?" },
    { Op::ConfirmPayment, Out::Cancelled, {}, {}, Kind::Tip, "微信付款已撤销",
        "这笔销售的微信付款已撤销,顾客未被扣款" },
    { Op::ConfirmPayment, Out::ChargeLeftOpen, {}, {}, Kind::Tip, "微信付款待撤销",
        "这笔销售的微信付款将自动撤销,若已扣款将退回顾客" },
    { Op::Post, Out::Started, {}, {}, Kind::Tip, "收款处理中", "请稍作等待" },
    { Op::Post, Out::Refused, {}, { "库存不足" }, Kind::Tip, "销售被拒绝",
        "服务器拒绝了这笔销售(库存不足),销售已保留在本机,请联系店主" },
    { Op::Post, Out::Kept, {}, {}, Kind::Tip, "收款已保存", "服务器暂时没有回应,销售已保存在本机,将自动上传" },
    { Op::Post, Out::ServerError, {}, { "HTTP 500" }, Kind::Tip, "收款已保存",
        "服务器未能记录这笔销售(HTTP 500),销售已保存在本机,将自动上传" },
    { Op::Post, Out::Queued, {}, {}, Kind::Tip, "收款已保存", "销售已保存在本机,将自动上传" },
    { Op::Post, Out::Posted, Account, {}, Kind::Tip, "收款完成", "请打印小票" },
    { Op::Post, Out::Posted, Local, {}, Kind::None, "", "" },
    { Op::Post, Out::MemberCredited, Local, { "13800138000", "125.5" }, Kind::Tip, "会员信息",
        "13800138000积分值:125.5" },
    { Op::Post, Out::MemberCredited, Account, { "13800138000", "" }, Kind::Tip, "收款完成", "请打印小票" },
    { Op::Post, Out::Done, {}, {}, Kind::Tip, "收款已完成", "请打印小票" },
    { Op::WeChat, Out::Unavailable, Local, {}, Kind::Information, "Tallyo", "单机用户不支持此功能!" },
    { Op::WeChat, Out::Unavailable, Account, {}, Kind::None, "", "" },
    { Op::WeChat, Out::EmptyCode, {}, {}, Kind::Tip, "支付提示", "您的微信支付码为空!" },
    { Op::WeChat, Out::AlreadyPaid, {}, {}, Kind::Tip, "收款已完成", "请勿重复操作,请打印小票或关闭窗口" },
    { Op::WeChat, Out::Submitted, {}, {}, Kind::Tip, "支付提示", "微信码已经提交" },
    { Op::WeChat, Out::NoConnection, {}, {}, Kind::Tip, "连接异常", "服务器连接失败,谢谢" },
    { Op::WeChat, Out::NotPaid, {}, {}, Kind::Tip, "付款失败", "请重新进行微信支付,谢谢" },
    { Op::WeChat, Out::Paid, {}, { "25" }, Kind::Tip, "支付成功", "恭喜支付成功!收款25元" },

    { Op::PrintReceipt, Out::Started, {}, {}, Kind::Tip, "开始打印", "开始小票打印!" },
    { Op::PrintReceipt, Out::NoPicturePath, {}, {}, Kind::Tip, "二维码打印失败", "二维码图片路径为空!" },
    { Op::PrintReceipt, Out::PictureMissing, {}, {}, Kind::Warning, "二维码错误", kPictureMissing },
    { Op::PrintReceipt, Out::PictureNotPrinted, {}, {}, Kind::Tip, "二维码打印失败", kPictureMissing },
    { Op::PrintReceipt, Out::Done, {}, {}, Kind::Tip, "打印完成", "小票打印完成,谢谢您的操作" },
    { Op::LoadReceiptSettings, Out::PictureMissing, {}, {}, Kind::Warning, "二维码错误", kPictureMissing },
    { Op::SaveReceiptSettings, Out::NoPicturePath, {}, {}, Kind::Tip, "警告", "图片路径为空,保存失败!" },
    { Op::SaveReceiptSettings, Out::InvalidPrinter, {}, {}, Kind::Tip, "警告", "小票打印机格式有误,保存失败!" },
    { Op::SaveReceiptSettings, Out::Done, {}, {}, Kind::Tip, "提示", "小票配置信息保存成功!" },
    { Op::OpenPrinterSettings, Out::Failed, {}, { "http://localhost:631/" }, Kind::Warning, "打开控制面板",
        "无法打开打印机设置,请在浏览器中打开 http://localhost:631/" },
    { Op::Journal, Out::NotFound, {}, {}, Kind::Tip, "销售记录", "没有找到相符的销售" },
    { Op::Reprint, Out::NoSelection, {}, {}, Kind::Information, "Tallyo", "请先选择一笔销售" },
    { Op::Reprint, Out::Started, {}, {}, Kind::Tip, "开始打印", "开始重打小票!" },
    { Op::Refund, Out::NoSelection, {}, {}, Kind::Information, "Tallyo", "请先选择一笔销售" },
    { Op::Refund, Out::NotFound, {}, {}, Kind::Information, "Tallyo", "单号不存在!" },
    { Op::Refund, Out::NothingToReturn, {}, {}, Kind::Information, "Tallyo", "请填写本次退货的数量" },
    { Op::Refund, Out::TooMany, {}, { "2" }, Kind::Information, "Tallyo", "第2行的退货数量超过可退数量,未退货" },
    { Op::Refund, Out::Done, {}, { "R2603070001", "3.5" }, Kind::Tip, "退货完成", "退货单R2603070001已退款3.5元" },
    { Op::Refund, Out::PointsKept, {}, { "14.5" }, Kind::Tip, "积分不足", "会员积分不足,14.5积分未能扣回" },
    { Op::Journal, Out::Refused, {}, { "权限不足" }, Kind::Information, "销售记录", "权限不足" },
    { Op::Journal, Out::NoConnection, {}, {}, Kind::Tip, "连接异常", "服务器连接失败,谢谢" },
    { Op::Reprint, Out::NotFound, {}, {}, Kind::Information, "Tallyo", "单号不存在!" },
    { Op::Reprint, Out::Refused, {}, { "权限不足" }, Kind::Information, "Tallyo", "权限不足" },
    { Op::Reprint, Out::NoConnection, {}, {}, Kind::Tip, "连接异常", "服务器连接失败,谢谢" },
    { Op::Refund, Out::NeedsApproval, {}, {}, Kind::Information, "Tallyo", "请输入店主手机号和密码" },
    { Op::Refund, Out::Refused, {}, { "密码错误" }, Kind::Information, "Tallyo", "退货未完成:密码错误" },
    { Op::Refund, Out::NoConnection, {}, {}, Kind::Tip, "连接异常", "服务器连接失败,谢谢" },
    { Op::Refund, Out::Kept, {}, { "服务器无回应" }, Kind::Information, "退货待确认",
        "服务器暂时没有回应(服务器无回应),退货已保存在本机,将自动重发。服务器确认前请勿退款,"
        "稍后再按\"确认退货\"查看结果" },
};

} // namespace

TEST(SalesMessages, EveryOutcomeShowsItsExactBoxOrTipInEachMode)
{
    // Each row runs once or twice, depending on its mode column.
    for (const Case& c : kCases) {
        for (SessionMode mode : { Local, Account }) {
            // A mode-specific row is skipped in the other mode. For example,
            // FindMember/MemberUnknown has one Local row and one Account row with different texts,
            // and each is checked only once.
            if (c.mode && *c.mode != mode)
                continue;
            // For a row with no mode this runs for both Local and Account against the same
            // expectation, so any mode-dependent text for that row fails here.
            const UserMessage shown = salesMessage(c.op, c.outcome, mode, c.args);
            // Builds a label from the enum values cast to int plus the mode, such as "operation N,
            // outcome M, local", so a failed expectation names the row.
            const std::string row = "operation " + std::to_string(static_cast<int>(c.op)) + ", outcome "
                + std::to_string(static_cast<int>(c.outcome)) + (mode == Local ? ", local" : ", account");
            EXPECT_EQ(shown.kind, c.kind) << row;
            // The table holds UTF-8 char literals, so they are converted with fromUtf8 before
            // comparing with the QString fields.
            EXPECT_EQ(shown.caption, QString::fromUtf8(c.caption)) << row;
            EXPECT_EQ(shown.text, QString::fromUtf8(c.text)) << row;
        }
    }
}

TEST(SalesMessages, AValueIsPutInAsItIsEvenWhenItLooksLikeAPlaceholder)
{
    // The phone value "%2" looks like a QString::arg placeholder. The expected text shows it is
    // inserted verbatim, and "7" fills only the points slot, not the "%2" that the first value put
    // into the text.
    const UserMessage credited
        = salesMessage(Op::Post, Out::MemberCredited, Local, { QStringLiteral("%2"), QStringLiteral("7") });
    EXPECT_EQ(credited.text, QStringLiteral("%2积分值:7"));
}

TEST(SalesMessages, ValuesATextHasNoPlaceForAreLeftOutWithoutAWarning)
{
    // The posting passes what it knows to every outcome; "收款已完成" takes none of it.
    static QStringList warnings;
    // The list is static because the handler must be a capture-less lambda to convert to
    // QtMessageHandler. It is cleared because a static keeps its contents when the test is run
    // again in the same process.
    warnings.clear();
    // The previous handler is saved here and restored before any expectation runs, so later tests
    // log through it again.
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
              // Only warnings are collected, since QString::arg reports a missing placeholder as a
              // QtWarningMsg.
              if (type == QtWarningMsg)
                  warnings << msg;
          });
    // Post/Done has no slot for values, yet gets two, as a posting passes them to every outcome.
    const UserMessage done = salesMessage(Op::Post, Out::Done, Local, { QStringLiteral("a"), QStringLiteral("b") });
    qInstallMessageHandler(previous);
    EXPECT_EQ(done.text, QStringLiteral("请打印小票"));
    // Any captured warning is joined into the failure message so the cause is visible.
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

TEST(SalesMessages, ServiceOutcomesMapToTheTablesOutcomes)
{
    // Each service result kind must map to the outcome that its row in kCases is keyed on; for
    // example Found maps to Done, whose row shows nothing.
    EXPECT_EQ(scanOutcome(GoodsLookupResult::Kind::Found), Out::Done);
    EXPECT_EQ(scanOutcome(GoodsLookupResult::Kind::NoReply), Out::NoReply);
    EXPECT_EQ(scanOutcome(GoodsLookupResult::Kind::NotOnServer), Out::NotOnServer);
    EXPECT_EQ(scanOutcome(GoodsLookupResult::Kind::NotInStock), Out::NotInStock);
    EXPECT_EQ(scanOutcome(GoodsLookupResult::Kind::UserInvalid), Out::UserInvalid);
    EXPECT_EQ(memberOutcome(MemberLookupResult::Kind::Exists), Out::MemberFound);
    EXPECT_EQ(memberOutcome(MemberLookupResult::Kind::Unknown), Out::MemberUnknown);
    EXPECT_EQ(memberOutcome(MemberLookupResult::Kind::ServerError), Out::ServerError);

    // A refusal outranks the sale being kept; points only count for a sale the server took.
    PostingResult result;
    result.posted = true;
    result.memberPoints = Amount::fromInt(10);
    // Posted with member points gives MemberCredited.
    EXPECT_EQ(postingOutcome(result), Out::MemberCredited);
    result.kept = true;
    // Adding kept overrides posted and points and gives Queued.
    EXPECT_EQ(postingOutcome(result), Out::Queued);
    result.tried = true;
    // Adding tried turns Queued into Kept, and adding answered then turns it into ServerError.
    EXPECT_EQ(postingOutcome(result), Out::Kept);
    result.answered = true;
    EXPECT_EQ(postingOutcome(result), Out::ServerError);
    result.refused = true;
    // Refused outranks every other flag set above.
    EXPECT_EQ(postingOutcome(result), Out::Refused);
    // A fresh result with only posted set gives Posted, not MemberCredited, so the credited
    // outcome depends on points being set.
    PostingResult posted;
    posted.posted = true;
    EXPECT_EQ(postingOutcome(posted), Out::Posted);
}
