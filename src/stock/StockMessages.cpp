/*
 * Turns a stock-in step and its outcome into what the window shows, by looking the step, the
 * outcome and the session mode up in a fixed table of rows and filling in any detail the step
 * brought. A row with text shows that text, with %1 replaced by the detail; a row without text
 * shows the detail alone. Steps and outcomes without a row show nothing. The submission-state
 * label texts come from here too; only the wording of a stored submission differs between local
 * and account mode.
 */
#include "stock/StockMessages.h"

#include "core/MessageTable.h"

namespace {

using Kind = UserMessage::Kind;
using Op = StockOperation;
using Out = StockOutcome;
constexpr auto Local = SessionMode::Local;
constexpr auto Account = SessionMode::Account;

// A row without text shows the detail the step brought, nothing without one; a %1 in
// the text is the detail.
using Row = MessageRow<Op, Out>;

// Captions shared by several rows below, so that rows of one kind of failure read alike.
const char* const kServerError = "服务器异常";
const char* const kConnectionError = "服务器连接异常";
const char* const kNoRights = "权限不足";
const char* const kPrintError = "打印错误";
const char* const kFillBeforePrint = "请填写好以上数据信息再点击打印预览";

// Outcomes without a row show nothing.
const Row kRows[] = {
    { Op::Lookup, Out::NotFound, Account, Kind::Tip, "入库提示", "该条码商品不存在" },

    { Op::GenerateBarcode, Out::NoAnswer, Account, Kind::Tip, kConnectionError, "获取不到生成的条码" },
    { Op::GenerateBarcode, Out::TooShort, Account, Kind::Tip, "条码异常", "位数少于13,请重新生成!" },

    { Op::Submit, Out::MissingFields, {}, Kind::Information, "提示", "请填写好以上数据信息再点击提交按钮" },
    { Op::Submit, Out::NoAnswer, {}, Kind::Tip, kConnectionError, "查询不到提交数据" },
    { Op::Submit, Out::Refused, {}, Kind::Information, "Tallyo", nullptr },

    { Op::LoadFirstLevels, Out::Empty, Account, Kind::Tip, kServerError, "用户类型获取为空" },
    { Op::LoadTypes, Out::Empty, Account, Kind::Tip, kServerError, "用户类型获取为空" },
    { Op::ResolveFirstLevel, Out::Empty, Account, Kind::Tip, kServerError, "商品类型异常" },
    { Op::ResolveType, Out::Empty, Account, Kind::Tip, kServerError, "商品类型异常" },
    { Op::ProductCategories, Out::Refused, Account, Kind::Tip, kServerError, "商品类型异常" },

    { Op::OpenStatistics, Out::NoRights, {}, Kind::Tip, kNoRights, "您的权限无法进行数据分析" },
    { Op::OpenStaffRanking, Out::Announced, {}, Kind::Information, "Tallyo", "此功能更新中" },
    { Op::OpenStaffRanking, Out::NoRights, {}, Kind::Tip, kNoRights, "您的权限无法进行数据分析" },

    { Op::Label, Out::MissingFields, {}, Kind::Information, "提示", kFillBeforePrint },
    { Op::Label, Out::BadCount, {}, Kind::Tip, kPrintError, "请填写打印数量!" },
    { Op::Label, Out::TooManyCopies, {}, Kind::Tip, kPrintError, "打印数量不能超过%1张,请检查打印数量" },
    { Op::Label, Out::UnknownSize, {}, Kind::Tip, kPrintError, "没有%1的标签模板,可选尺寸:25*15、40*30" },
    { Op::Label, Out::NoTemplate, {}, Kind::Tip, kPrintError, "找不到标签模板文件: %1" },
    { Op::Label, Out::BarcodeProblem, {}, Kind::Tip, kPrintError, "条码无法生成: %1" },
    { Op::Label, Out::PrintFailed, {}, Kind::Tip, kPrintError, nullptr },
    { Op::Label, Out::BadPrice, {}, Kind::Tip, "预览错误", "请填写正确的售价!" },
};

} // namespace

UserMessage stockMessage(
    StockOperation op, StockOutcome outcome, SessionMode mode, const std::optional<QString>& detail)
{
    // A null row means the table has nothing for this step and outcome in this mode, so the window
    // shows no box.
    const Row* row = findMessageRow(kRows, op, outcome, mode);
    if (!row)
        return UserMessage::none();
    if (row->text) {
        QString text = QString::fromUtf8(row->text);
        // Only texts with a placeholder take the detail; an absent detail fills it with an empty
        // string, so TooManyCopies with detail "50" reads "打印数量不能超过50张,请检查打印数量", and without one
        // it reads "打印数量不能超过张,...".
        if (text.contains(u"%1"))
            text = text.arg(detail.value_or(QString()));
        return { row->kind, QString::fromUtf8(row->caption), text };
    }
    // Rows without text (a refused submission, a failed print) show the detail as their whole
    // text; a refused submission whose reply carried no explanation therefore shows nothing.
    if (detail)
        return { row->kind, QString::fromUtf8(row->caption), *detail };
    return UserMessage::none();
}

QString notSubmittedState()
{
    return QStringLiteral("(暂未提交)");
}

std::optional<QString> submissionState(StockOutcome outcome, SessionMode mode)
{
    // Done and Refused change the label; every other outcome, such as NoAnswer after a failed
    // request, returns nothing so the label keeps its text.
    switch (outcome) {
    case StockOutcome::Done:
        return mode == SessionMode::Local ? QStringLiteral("(提交成功!)") : QStringLiteral("(提交成功)");
    case StockOutcome::Refused:
        return QStringLiteral("(提交失败)");
    default:
        return std::nullopt;
    }
}
