/*
 * Turns outbox outcomes into the messages the windows show, and a row's state and kind into the
 * words it displays. outboxMessage picks the first matching row of a table that is built once on
 * first use, matching on operation and outcome, then fills the row's %1 and %2 from the caller's
 * arguments. outboxStateText and outboxKindText map a row's state name and request to their
 * display words.
 */
#include "core/OutboxMessages.h"

#include "core/MessageTable.h"
#include "core/Outbox.h"

#include <QUrlQuery>

#include <utility>
#include <vector>

namespace {

using Kind = UserMessage::Kind;

using Row = MessageRow<OutboxOperation, OutboxOutcome, QString>;

// No row sets a mode, so every row serves both session modes, and each pair of operation and
// outcome has exactly one row. A pair that is not listed, such as Resend with NoteMissing, finds
// no row.
const std::vector<Row>& table()
{
    // This caption is shared by every message about the outbox window's own actions.
    static const QString kWindow = QStringLiteral("待上传销售");
    static const std::vector<Row> rows = {
        { OutboxOperation::Deliver, OutboxOutcome::DeliveredLater, {}, Kind::Tip, QStringLiteral("销售已上传"),
            QStringLiteral("%1 笔暂存的销售已记录到服务器") },
        { OutboxOperation::Deliver, OutboxOutcome::RefundsDeliveredLater, {}, Kind::Tip, QStringLiteral("退货已完成"),
            QStringLiteral("%1 笔暂存的退货已由服务器完成,请在销售记录中核对后退款") },
        { OutboxOperation::Deliver, OutboxOutcome::Refused, {}, Kind::Tip, QStringLiteral("销售被拒绝"),
            QStringLiteral("服务器拒绝了一笔销售(%1),销售已保留在本机") },
        { OutboxOperation::Deliver, OutboxOutcome::MoveRefused, {}, Kind::Tip, QStringLiteral("存取款被拒绝"),
            QStringLiteral("服务器拒绝了一笔存取款或开钱箱记录(%1),记录已保留在本机") },
        { OutboxOperation::Charge, OutboxOutcome::Paid, {}, Kind::Tip, QStringLiteral("微信付款已到账"),
            QStringLiteral("收款%1元,销售记录将上传到服务器") },
        { OutboxOperation::Charge, OutboxOutcome::Refunded, {}, Kind::Tip, QStringLiteral("微信付款已退款"),
            QStringLiteral("收款%1元已退回顾客的微信") },
        { OutboxOperation::Charge, OutboxOutcome::Cancelled, {}, Kind::Tip, QStringLiteral("微信付款已撤销"),
            QStringLiteral("一笔现金销售未完成的微信付款已撤销,顾客未被扣款") },
        { OutboxOperation::Resend, OutboxOutcome::Done, {}, Kind::Tip, kWindow,
            QStringLiteral("这笔销售将用原销售编号重新上传到服务器") },
        { OutboxOperation::MarkHandled, OutboxOutcome::Done, {}, Kind::Tip, kWindow,
            QStringLiteral("这笔销售已标记为已处理") },
        { OutboxOperation::MarkHandled, OutboxOutcome::NoteMissing, {}, Kind::Warning, kWindow,
            QStringLiteral("请填写处理说明") },
        // Both actions alike from here on.
        { OutboxOperation::Resend, OutboxOutcome::NoAnswer, {}, Kind::Warning, kWindow,
            QStringLiteral("无法连接服务器,操作未完成,请稍后再试") },
        { OutboxOperation::MarkHandled, OutboxOutcome::NoAnswer, {}, Kind::Warning, kWindow,
            QStringLiteral("无法连接服务器,操作未完成,请稍后再试") },
        { OutboxOperation::Resend, OutboxOutcome::ServerRefused, {}, Kind::Warning, kWindow,
            QStringLiteral("服务器拒绝了操作:%1") },
        { OutboxOperation::MarkHandled, OutboxOutcome::ServerRefused, {}, Kind::Warning, kWindow,
            QStringLiteral("服务器拒绝了操作:%1") },
        { OutboxOperation::Resend, OutboxOutcome::NotRefused, {}, Kind::Information, kWindow,
            QStringLiteral("只有被拒绝的销售可以重新上传或标记为已处理") },
        { OutboxOperation::MarkHandled, OutboxOutcome::NotRefused, {}, Kind::Information, kWindow,
            QStringLiteral("只有被拒绝的销售可以重新上传或标记为已处理") },
        { OutboxOperation::Resend, OutboxOutcome::NoSelection, {}, Kind::Information, kWindow,
            QStringLiteral("请先选择一笔被拒绝的销售") },
        { OutboxOperation::MarkHandled, OutboxOutcome::NoSelection, {}, Kind::Information, kWindow,
            QStringLiteral("请先选择一笔被拒绝的销售") },
    };
    return rows;
}

// A state not in this list is shown as its raw name (see outboxStateText).
const std::pair<const char*, const char*> kStateWords[] = {
    { "pending", "待上传" },
    { "charging", "微信付款未确认" },
    { "refused", "被服务器拒绝" },
    { "handled", "已处理" },
    { "delivered", "已上传" },
    { "unpaid", "未付款" },
};

} // namespace

UserMessage outboxMessage(OutboxOperation op, OutboxOutcome outcome, SessionMode mode, const QStringList& args)
{
    // An unlisted pair gives UserMessage::none(), and the window then shows nothing.
    const Row* row = findMessageRow(table(), op, outcome, mode);
    if (!row)
        return UserMessage::none();
    return { row->kind, row->caption, filledMessageText(row->text, args) };
}

QString outboxStateText(const QString& state)
{
    for (const auto& [name, word] : kStateWords)
        if (state == QLatin1String(name))
            return QString::fromUtf8(word);
    return state;
}

QString outboxKindText(const QString& request)
{
    // Sales and refunds are told apart by path alone; only a shift move needs its query read.
    switch (Outbox::kindOf(request)) {
    case Outbox::Kind::Sale:
        return QStringLiteral("销售");
    case Outbox::Kind::Refund:
        return QStringLiteral("退货");
    case Outbox::Kind::ShiftMove:
        break;
    }
    // section takes the text after the first '?', so "pcShiftMove?kind=out" gives "out". A missing
    // kind, or any value other than "in" or "out", means the drawer was opened.
    const QString kind = QUrlQuery(request.section(QLatin1Char('?'), 1)).queryItemValue(QStringLiteral("kind"));
    if (kind == u"in")
        return QStringLiteral("存入现金");
    if (kind == u"out")
        return QStringLiteral("取出现金");
    return QStringLiteral("开钱箱");
}
