/*
 * Looks up the box or tip the main window shows for an operation, its outcome and the session
 * mode, in one static table of rows. mainMessage finds the matching row with findMessageRow, then
 * fills the row's %1 from the caller's arguments with filledMessageText. A combination with no row
 * yields UserMessage::none(), so callers may pass any outcome without checking first.
 */
#include "mainwin/MainMessages.h"

#include "core/MessageTable.h"

#include <optional>
#include <vector>

namespace {

using Kind = UserMessage::Kind;

using Row = MessageRow<MainOperation, MainOutcome, QString>;

const std::vector<Row>& table()
{
    // Built on the first call only and kept for the whole run, so the reference returned stays
    // valid for every caller.
    static const std::vector<Row> rows = {
        { MainOperation::Workbench, MainOutcome::Started, {}, Kind::Tip, QStringLiteral("权限提示"),
            QStringLiteral("当前您的权限:%1") },
        // An account's stock-in window greets nobody: only local mode says it has started.
        { MainOperation::OpenStockIn, MainOutcome::Opened, SessionMode::Local, Kind::Tip, QStringLiteral("您好"),
            QStringLiteral("单机模式已启动") },
        { MainOperation::OpenAlliance, MainOutcome::Opened, {}, Kind::Tip, QStringLiteral("您好"),
            QStringLiteral("商盟已经开启") },
        { MainOperation::SessionRefused, MainOutcome::Refused, SessionMode::Account, Kind::Warning,
            QStringLiteral("Tallyo"), QStringLiteral("登录已失效,请重新登录") },
        { MainOperation::SessionRefused, MainOutcome::OtherAccount, SessionMode::Account, Kind::Warning,
            QStringLiteral("Tallyo"), QStringLiteral("请使用账号 %1 重新登录") },
        { MainOperation::ServerLink, MainOutcome::Offline, SessionMode::Account, Kind::Tip, QStringLiteral("离线收银"),
            QStringLiteral("服务器无法连接,扫码使用本机的商品资料,销售保存在本机,恢复连接后自动上传") },
        { MainOperation::ServerLink, MainOutcome::Online, SessionMode::Account, Kind::Tip, QStringLiteral("恢复联网"),
            QStringLiteral("服务器已恢复连接,保存在本机的销售将自动上传") },
    };
    return rows;
}

} // namespace

// Example: SessionRefused with OtherAccount in account mode and args { masked user } takes the
// fifth row, and the masked user replaces %1 in its text.
UserMessage mainMessage(MainOperation op, MainOutcome outcome, SessionMode mode, const QStringList& args)
{
    const Row* row = findMessageRow(table(), op, outcome, mode);
    // An operation and outcome with no row, such as OpenStockIn with Refused, show nothing.
    if (!row)
        return UserMessage::none();
    return { row->kind, row->caption, filledMessageText(row->text, args) };
}
