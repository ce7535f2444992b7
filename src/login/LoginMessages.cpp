/*
 * Turns login steps and poll states into what the user sees, through two fixed tables searched in
 * order. loginMessage looks up an operation and outcome pair and wraps its caption and text in a
 * box. loginStatusLine finds the template for a Line and fills in the address and HTTP status.
 * refusalStep turns a poll refusal into the pair that loginMessage expects, so the window goes
 * from outcome to box in two calls.
 */
#include "login/LoginMessages.h"

#include "core/MessageTable.h"

#include <vector>

namespace {

struct Row {
    LoginOperation op;
    LoginOutcome outcome;
    QString caption;
    QString text;
};

// Shared by the Scan/NoStatus and Rights/Refused rows, which show the same box.
const QString kRightsCaption = QStringLiteral("权限不足");
const QString kRightsText = QStringLiteral("客官您好,您的权限不能登陆软件,请联系店主设置权限!");

const std::vector<Row>& table()
{
    // Built once on the first call. A pair that has no row, such as Scan/Done, gets
    // UserMessage::none().
    static const std::vector<Row> rows = {
        { LoginOperation::Scan, LoginOutcome::NoStatus, kRightsCaption, kRightsText },
        { LoginOperation::Rights, LoginOutcome::NoStatus, QStringLiteral("等级不足"),
            QStringLiteral("客官您好,您的等级不能进入软件,请设置好权限!") },
        { LoginOperation::Rights, LoginOutcome::Refused, kRightsCaption, kRightsText },
        { LoginOperation::Wait, LoginOutcome::TimedOut, QStringLiteral("登陆超时"),
            QStringLiteral("客官您好,您的登陆已经超时,请重新登陆!") },
    };
    return rows;
}

struct LineRow {
    LoginPoll::Line line;
    const char* text; // %1: the server's host:port, %2: the HTTP status it answered with
};

// Waiting has an empty text, so the line stays blank while the code waits. A Line that has no
// entry also yields an empty string.
const LineRow kLines[] = {
    { LoginPoll::Line::Connecting, "正在连接服务器…" },
    { LoginPoll::Line::Waiting, "" },
    { LoginPoll::Line::Unreachable, "无法连接服务器 (%1)" },
    { LoginPoll::Line::Untrusted, "服务器证书不受信任,请检查 cafile" },
    { LoginPoll::Line::NotShopServer, "该地址不是 Tallyo 服务器 (HTTP %2),请检查服务器地址 (%1)" },
    { LoginPoll::Line::ServerFailing, "服务器出错 (HTTP %2),请稍后再试 (%1)" },
    { LoginPoll::Line::Expired, "登录码已失效" },
};

} // namespace

QString loginStatusLine(LoginPoll::Line line, const QString& address, long httpStatus)
{
    for (const LineRow& row : kLines)
        if (row.line == line)
            return filledMessageText(QString::fromUtf8(row.text), { address, QString::number(httpStatus) });
    return QString();
}

UserMessage loginMessage(LoginOperation op, LoginOutcome outcome)
{
    for (const Row& row : table())
        if (row.op == op && row.outcome == outcome)
            return UserMessage::box(row.caption, row.text);
    return UserMessage::none();
}

std::pair<LoginOperation, LoginOutcome> refusalStep(LoginPoll::Refusal refusal)
{
    switch (refusal) {
    case LoginPoll::Refusal::NoStatus:
        return { LoginOperation::Scan, LoginOutcome::NoStatus };
    case LoginPoll::Refusal::NoRightsStatus:
        return { LoginOperation::Rights, LoginOutcome::NoStatus };
    case LoginPoll::Refusal::RightsRefused:
        return { LoginOperation::Rights, LoginOutcome::Refused };
    // None falls through to Scan/Done. That pair has no row, so loginMessage shows nothing for it.
    case LoginPoll::Refusal::None:
        break;
    }
    return { LoginOperation::Scan, LoginOutcome::Done };
}
