/*
 * Checks the message mainMessage picks for each operation, outcome and session mode against a
 * fixed table. Each row runs once per mode, or only in its own mode when that field is set. The
 * kind, caption and text must all match exactly, and rows of kind None expect an empty caption and
 * text.
 */
#include "mainwin/MainMessages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using Kind = UserMessage::Kind;

// One expected message. Caption and text are UTF-8 literals, turned into QString only when
// compared, and args go to mainMessage unchanged.
struct Case {
    MainOperation op;
    MainOutcome outcome;
    std::optional<SessionMode> mode; // none: the same in both modes
    QStringList args;
    Kind kind;
    const char* caption;
    const char* text;
};

// The two Workbench rows show that an empty role still gives the rights tip, with nothing after
// the colon. The OpenStockIn rows differ only by mode.
const Case kCases[] = {
    { MainOperation::Workbench, MainOutcome::Started, {}, { "boss" }, Kind::Tip, "权限提示", "当前您的权限:boss" },
    { MainOperation::Workbench, MainOutcome::Started, {}, { "" }, Kind::Tip, "权限提示", "当前您的权限:" },
    { MainOperation::OpenStockIn, MainOutcome::Opened, SessionMode::Local, {}, Kind::Tip, "您好", "单机模式已启动" },
    { MainOperation::OpenStockIn, MainOutcome::Opened, SessionMode::Account, {}, Kind::None, "", "" },
    { MainOperation::OpenAlliance, MainOutcome::Opened, {}, {}, Kind::Tip, "您好", "商盟已经开启" },
    { MainOperation::SessionRefused, MainOutcome::Refused, SessionMode::Account, {}, Kind::Warning, "Tallyo",
        "登录已失效,请重新登录" },
    { MainOperation::SessionRefused, MainOutcome::OtherAccount, SessionMode::Account, { "138####0002" }, Kind::Warning,
        "Tallyo", "请使用账号 138####0002 重新登录" },
    // A local session has no server to refuse it.
    { MainOperation::SessionRefused, MainOutcome::Refused, SessionMode::Local, {}, Kind::None, "", "" },
};

} // namespace

TEST(MainMessages, EveryOutcomeShowsItsExactTipOrBoxInEachMode)
{
    for (const Case& c : kCases) {
        for (SessionMode mode : { SessionMode::Local, SessionMode::Account }) {
            // A row pinned to one mode is skipped in the other, so an account-only row is never
            // checked against local mode.
            if (c.mode && *c.mode != mode)
                continue;
            const UserMessage shown = mainMessage(c.op, c.outcome, mode, c.args);
            // Printed on a failure so it is clear which run failed, since one row can run twice;
            // the operation is named by its enum value.
            const std::string row = "operation " + std::to_string(static_cast<int>(c.op))
                + (mode == SessionMode::Local ? ", local" : ", account");
            EXPECT_EQ(shown.kind, c.kind) << row;
            EXPECT_EQ(shown.caption, QString::fromUtf8(c.caption)) << row;
            EXPECT_EQ(shown.text, QString::fromUtf8(c.text)) << row;
        }
    }
}
