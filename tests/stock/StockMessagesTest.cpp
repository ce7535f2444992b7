/*
 * Table-driven tests of stockMessage, submissionState and walkEntries: each row pairs an
 * operation, outcome and session mode with the expected message kind, caption and text, and a loop
 * compares the result field by field. SCOPED_TRACE tags each failure with the row's operation,
 * outcome and mode, since inside a loop a failed EXPECT otherwise names only its source line.
 * Label rows run in both Local and Account modes to show their wording does not depend on the
 * mode. The walk cases pin down the index reported when a name matches, repeats or is absent.
 */
#include "QtPrinters.h"

#include "stock/CategoryService.h"
#include "stock/StockMessages.h"

#include <gtest/gtest.h>

namespace {

using Kind = UserMessage::Kind;
using Op = StockOperation;
using Out = StockOutcome;
constexpr auto Local = SessionMode::Local;
constexpr auto Account = SessionMode::Account;

// One expected result; caption and text are UTF-8 literals compared through QString::fromUtf8, and
// rows with kind None expect both to be empty.
struct Row {
    Op op;
    Out outcome;
    SessionMode mode;
    Kind kind;
    const char* caption;
    const char* text;
};

// A single caption shared by the category rows, so all of them must carry exactly this text.
const char* const kServerError = "服务器异常";

// Every message of the stock-in window's steps, and outcomes that show none. A refused
// submission carries the server's explanation "条码重复" in these rows.
const Row kExpected[] = {
    { Op::Lookup, Out::NotFound, Account, Kind::Tip, "入库提示", "该条码商品不存在" },
    { Op::Lookup, Out::NotFound, Local, Kind::None, "", "" },
    { Op::Lookup, Out::Done, Account, Kind::None, "", "" },
    { Op::Lookup, Out::NoAnswer, Account, Kind::None, "", "" },

    { Op::GenerateBarcode, Out::NoAnswer, Account, Kind::Tip, "服务器连接异常", "获取不到生成的条码" },
    { Op::GenerateBarcode, Out::TooShort, Account, Kind::Tip, "条码异常", "位数少于13,请重新生成!" },
    { Op::GenerateBarcode, Out::Done, Account, Kind::None, "", "" },
    { Op::GenerateBarcode, Out::Done, Local, Kind::None, "", "" },

    { Op::Submit, Out::MissingFields, Local, Kind::Information, "提示", "请填写好以上数据信息再点击提交按钮" },
    { Op::Submit, Out::MissingFields, Account, Kind::Information, "提示", "请填写好以上数据信息再点击提交按钮" },
    { Op::Submit, Out::NoAnswer, Account, Kind::Tip, "服务器连接异常", "查询不到提交数据" },
    { Op::Submit, Out::Refused, Account, Kind::Information, "Tallyo", "条码重复" },
    { Op::Submit, Out::Done, Account, Kind::None, "", "" },
    { Op::Submit, Out::Done, Local, Kind::None, "", "" },

    // The same empty list is worded by the step that met it.
    { Op::LoadFirstLevels, Out::Empty, Account, Kind::Tip, kServerError, "用户类型获取为空" },
    { Op::LoadTypes, Out::Empty, Account, Kind::Tip, kServerError, "用户类型获取为空" },
    { Op::ResolveFirstLevel, Out::Empty, Account, Kind::Tip, kServerError, "商品类型异常" },
    { Op::ResolveType, Out::Empty, Account, Kind::Tip, kServerError, "商品类型异常" },
    { Op::ProductCategories, Out::Refused, Account, Kind::Tip, kServerError, "商品类型异常" },
    { Op::LoadFirstLevels, Out::NoAnswer, Account, Kind::None, "", "" },
    { Op::LoadTypes, Out::Done, Account, Kind::None, "", "" },
    { Op::ProductCategories, Out::NoAnswer, Account, Kind::None, "", "" },
    { Op::LoadFirstLevels, Out::Unchanged, Local, Kind::None, "", "" },
    { Op::ResolveType, Out::Unchanged, Local, Kind::None, "", "" },

    { Op::OpenStatistics, Out::NoRights, Local, Kind::Tip, "权限不足", "您的权限无法进行数据分析" },
    { Op::OpenStaffRanking, Out::NoRights, Account, Kind::Tip, "权限不足", "您的权限无法进行数据分析" },
    { Op::OpenStaffRanking, Out::Announced, Local, Kind::Information, "Tallyo", "此功能更新中" },
};

} // namespace

TEST(StockMessages, EachOutcomeShowsItsBoxOrTipPerMode)
{
    // Every row passes the same detail, so only rows whose expected text contains it, such as a
    // refused Submit, show that it is used; all other rows check that it is ignored.
    for (const Row& row : kExpected) {
        SCOPED_TRACE(testing::Message() << "operation " << int(row.op) << ", outcome " << int(row.outcome)
                                        << (row.mode == Local ? ", local" : ", account"));
        const UserMessage m = stockMessage(row.op, row.outcome, row.mode, QStringLiteral("条码重复"));
        EXPECT_EQ(int(m.kind), int(row.kind));
        EXPECT_EQ(m.caption, QString::fromUtf8(row.caption));
        EXPECT_EQ(m.text, QString::fromUtf8(row.text));
    }
}

// Label steps read the same in both modes; the detail is what the text names.
TEST(StockMessages, LabelStepsNameWhatWentWrong)
{
    // A nullptr detail is passed as std::nullopt rather than an empty string, since the refusal
    // test shows those two give different results.
    struct LabelRow {
        Out outcome;
        const char* detail;
        Kind kind;
        const char* caption;
        const char* text;
    };
    const LabelRow rows[] = {
        { Out::MissingFields, nullptr, Kind::Information, "提示", "请填写好以上数据信息再点击打印预览" },
        { Out::BadCount, nullptr, Kind::Tip, "打印错误", "请填写打印数量!" },
        { Out::TooManyCopies, "9999", Kind::Tip, "打印错误", "打印数量不能超过9999张,请检查打印数量" },
        { Out::BadPrice, nullptr, Kind::Tip, "预览错误", "请填写正确的售价!" },
        { Out::UnknownSize, "30*20", Kind::Tip, "打印错误", "没有30*20的标签模板,可选尺寸:25*15、40*30" },
        { Out::NoTemplate, "/opt/src/U9030.fr3", Kind::Tip, "打印错误", "找不到标签模板文件: /opt/src/U9030.fr3" },
        { Out::BarcodeProblem, "too wide", Kind::Tip, "打印错误", "条码无法生成: too wide" },
        { Out::PrintFailed, "打印机未连接", Kind::Tip, "打印错误", "打印机未连接" },
        { Out::Done, nullptr, Kind::None, "", "" },
    };
    for (const LabelRow& row : rows) {
        // Each label row is checked once per mode with the same expected kind, caption and text.
        for (const SessionMode mode : { Local, Account }) {
            SCOPED_TRACE(
                testing::Message() << "outcome " << int(row.outcome) << (mode == Local ? ", local" : ", account"));
            // Turns the nullable literal into the optional stockMessage takes.
            const std::optional<QString> detail
                = row.detail ? std::optional<QString>(QString::fromUtf8(row.detail)) : std::nullopt;
            const UserMessage m = stockMessage(Op::Label, row.outcome, mode, detail);
            EXPECT_EQ(int(m.kind), int(row.kind));
            EXPECT_EQ(m.caption, QString::fromUtf8(row.caption));
            EXPECT_EQ(m.text, QString::fromUtf8(row.text));
        }
    }
}

TEST(StockMessages, ARefusalWithoutAnExplanationShowsNoBoxButTheFailedState)
{
    // Absent and empty explanations differ: std::nullopt shows no box, while QString() gives an
    // Information box, so callers must keep that distinction.
    EXPECT_EQ(stockMessage(Op::Submit, Out::Refused, Account, std::nullopt).kind, Kind::None);
    // An explanation that is empty is still the server's: its box shows.
    EXPECT_EQ(stockMessage(Op::Submit, Out::Refused, Account, QString()).kind, Kind::Information);

    struct Case {
        Out outcome;
        SessionMode mode;
        std::optional<QString> state;
    };
    // submissionState gives the status text shown after a submission, or std::nullopt when none is
    // shown; the Local and Account success texts differ only in the '!'.
    const Case cases[] = {
        { Out::Done, Local, QString::fromUtf8("(提交成功!)") },
        { Out::Done, Account, QString::fromUtf8("(提交成功)") },
        { Out::Refused, Account, QString::fromUtf8("(提交失败)") },
        { Out::NoAnswer, Account, std::nullopt },
        { Out::MissingFields, Local, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.outcome));
        EXPECT_EQ(submissionState(c.outcome, c.mode), c.state);
    }
}

TEST(StockMessages, AWalkStopsAtTheFirstMatchOrTheLastEntry)
{
    struct Case {
        QStringList entries;
        const char* name;
        int index;
        bool found;
    };
    // With duplicates the first match wins (index 1, not 2); with no match the index is the last
    // entry's (1) with found false; an empty list gives -1; an empty name matches an empty entry
    // at 0.
    const Case cases[] = {
        { { "食品", "饮料", "饮料" }, "饮料", 1, true },
        { { "食品", "饮料" }, "水果", 1, false },
        { { "食品" }, "食品", 0, true },
        { {}, "食品", -1, false },
        { { "", "食品" }, "", 0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The QStringList entries come from UTF-8 literals, so the name is converted the same way
        // for the comparison.
        const EntryWalk w = walkEntries(c.entries, QString::fromUtf8(c.name));
        EXPECT_EQ(w.index, c.index);
        EXPECT_EQ(w.found, c.found);
    }
}
