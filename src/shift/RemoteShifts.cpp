/*
 * Sends the shift requests to the shop server and turns each failure into ShiftRequestFailed,
 * whose outcome tells NoAnswer (try later) from Refused (the server said no). ask sorts the HTTP
 * result, dataOf the envelope's status. openShift caches the last close's cash for lastLeftCash.
 * Cash moves are written to the outbox before any sending, and close first pushes the outbox and
 * does not go on while anything in it is still open.
 */
#include "shift/RemoteShifts.h"

#include "core/Database.h"
#include "core/Outbox.h"
#include "core/OutboxWorker.h"
#include "core/ReplyEnvelope.h"
#include "core/RequestText.h"
#include "core/ServerLink.h"
#include "core/uGetDataThread.h"

#include <QCryptographicHash>

ReplyEnvelope RemoteShifts::ask(const QString& request, const RequestHeaders& headers, bool post)
{
    const HttpResult r = sendRequest(request, headers, post);
    if (r.ok) {
        // A success with an empty body is treated like no answer at all.
        if (isEmptyReply(QString::fromUtf8(r.body)))
            throw ShiftRequestFailed(ShiftOutcome::NoAnswer, QString());
        return ReplyEnvelope::parse(QString::fromUtf8(r.body));
    }
    // No answer, a server error, a session to renew, too many requests: try again later.
    const long status = r.httpStatus;
    // E.g. 0 or 503 give NoAnswer, while 302 falls through to Refused with "HTTP 302" unless its
    // failure body carries a message.
    if (status == 0 || status >= 500 || (status >= 400 && !finalRefusal(status)))
        throw ShiftRequestFailed(ShiftOutcome::NoAnswer, QString());
    // Any other status: the server cannot take the request; a server without these
    // requests answers 404.
    QString why;
    // A failure body that does not parse only loses the server's message; the status text is used
    // instead.
    try {
        if (!isEmptyReply(QString::fromUtf8(r.failureBody)))
            why = ReplyEnvelope::parse(QString::fromUtf8(r.failureBody)).msg();
    } catch (const TallyoError&) {
    }
    if (why.isEmpty())
        why = status == 404 ? QStringLiteral("服务器不支持此功能,请升级店铺服务器")
                            : QStringLiteral("HTTP %1").arg(status);
    throw ShiftRequestFailed(ShiftOutcome::Refused, why);
}

nlohmann::json RemoteShifts::dataOf(const ReplyEnvelope& reply)
{
    if (reply.ok())
        return reply.data();
    QString why;
    try {
        why = reply.msg();
    } catch (const TallyoError&) {
    }
    // A refusal without a message names the envelope's status instead.
    throw ShiftRequestFailed(ShiftOutcome::Refused, why.isEmpty() ? QStringLiteral("状态 ") + reply.status() : why);
}

// why stays empty when the server gave none, while the error text falls back to a fixed message;
// outcome lets callers choose between retrying and reporting.
ShiftRequestFailed::ShiftRequestFailed(ShiftOutcome outcome_, const QString& why_)
    : TallyoError(why_.isEmpty() ? QStringLiteral("无法连接服务器") : why_)
    , outcome(outcome_)
    , why(why_)
{
}

RemoteShifts::RemoteShifts(QString user, QString till, Database& db, OutboxWorker* worker)
    : m_user(std::move(user))
    , m_till(std::move(till))
    , m_db(db)
    , m_worker(worker)
{
}

Shift RemoteShifts::shiftFromReply(const nlohmann::json& o)
{
    Shift s;
    s.number = jsonText(o, "number").toLongLong();
    s.till = jsonText(o, "till");
    s.account = jsonText(o, "account");
    s.opened = jsonText(o, "opened");
    s.closed = jsonText(o, "closed");
    ShiftFigures& f = s.figures;
    f.openingFloat = jsonMoney(o, "opening_float");
    f.cashSales = jsonMoney(o, "cash_sales");
    f.wechatSales = jsonMoney(o, "wechat_sales");
    f.cashRefunds = jsonMoney(o, "cash_refunds");
    f.wechatRefunds = jsonMoney(o, "wechat_refunds");
    f.cashIn = jsonMoney(o, "cash_in");
    f.cashOut = jsonMoney(o, "cash_out");
    f.sales = jsonCount(o, "sales");
    f.refunds = jsonCount(o, "refunds");
    f.noSale = jsonCount(o, "no_sale");
    s.counted = jsonMoney(o, "counted");
    s.leftCash = jsonMoney(o, "left_cash");
    s.variance = jsonMoney(o, "variance");
    s.note = jsonText(o, "note");
    return s;
}

std::optional<Shift> RemoteShifts::openShift()
{
    const nlohmann::json data = dataOf(ask(requestText(QStringLiteral("pcShiftCurrent"), m_user),
        { { QByteArrayLiteral("X-Till-Id"), m_till.toLatin1() } }, false));
    // Refreshed on every openShift, even when no shift is open, so lastLeftCash can answer without
    // a second request.
    m_lastLeft = jsonMoney(data, "last_left_cash");
    const nlohmann::json& shift = jsonMember(data, "shift");
    // A missing, non-object or empty "shift" means the till has no open shift.
    if (!shift.is_object() || shift.empty())
        return std::nullopt;
    return shiftFromReply(shift);
}

Amount RemoteShifts::lastLeftCash()
{
    // Asks the server only when no openShift has filled the cache yet; a failed request raises
    // from here too.
    if (!m_lastLeft)
        openShift();
    return m_lastLeft.value_or(Amount());
}

Shift RemoteShifts::open(Amount openingFloat)
{
    const nlohmann::json data = dataOf(ask(requestText(QStringLiteral("pcShiftOpen"), m_user,
                                               { { QStringLiteral("opening_float"), openingFloat.toString() } }),
        { { QByteArrayLiteral("X-Till-Id"), m_till.toLatin1() } }, true));
    return shiftFromReply(jsonMember(data, "shift"));
}

QString RemoteShifts::moveRequest(const QString& user, const QString& kind, Amount amount, const QString& reason)
{
    return requestText(QLatin1String(Outbox::kShiftMovePath), user,
        { { QStringLiteral("kind"), kind }, { QStringLiteral("amount"), amount.toString() },
            { QStringLiteral("reason"), reason } });
}

ShiftOutcome RemoteShifts::move(const QString& kind, Amount amount, const QString& reason, bool wait)
{
    // The drawer has opened, or the cash has moved, whatever the server says: the record
    // is kept here first and sent from the outbox.
    const QString key = Outbox::newSaleId();
    // The entry is written before any sending, so the move is kept even when the request below
    // never goes out.
    Outbox(m_db).put(key, m_user, moveRequest(m_user, kind, amount, reason), amount, QStringLiteral("pending"));
    if (!m_worker)
        return ShiftOutcome::Kept;
    // Without waiting, or with the server offline, the worker is only nudged and the caller hears
    // Kept.
    if (!wait || !ServerLink::instance()->online()) {
        m_worker->nudge();
        return ShiftOutcome::Kept;
    }
    // Any outcome besides Delivered and Refused leaves the entry in the outbox: Kept.
    switch (m_worker->deliverNow(key)) {
    case OutboxWorker::Outcome::Delivered:
        return ShiftOutcome::Done;
    case OutboxWorker::Outcome::Refused:
        return ShiftOutcome::Refused;
    default:
        return ShiftOutcome::Kept;
    }
}

ShiftOutcome RemoteShifts::moveCash(bool in, Amount amount, const QString& reason)
{
    return move(in ? QStringLiteral("in") : QStringLiteral("out"), amount, reason, true);
}

ShiftOutcome RemoteShifts::drawerOpened()
{
    // The drawer does not wait for the server: the worker sends the record at once.
    move(QStringLiteral("drawer"), Amount(), QString(), false);
    return ShiftOutcome::Done;
}

QString RemoteShifts::closeKey(const QString& till, const QString& user, qint64 number, const ShiftCount& count)
{
    // The fields joined by newlines are hashed with SHA-256 and cut to 32 hex digits: the same
    // till, account, shift and count give the same key, and changing only the note gives another.
    const QString made = till + u'\n' + user + u'\n' + QString::number(number) + u'\n' + count.counted.toString()
        + u'\n' + count.leftCash.toString() + u'\n' + count.note;
    return QString::fromLatin1(QCryptographicHash::hash(made.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

ShiftClosed RemoteShifts::close(qint64 number, const ShiftCount& count)
{
    ShiftClosed result;
    Outbox box(m_db);
    // What the till keeps is tried once more now, each about one request at most: a
    // drawer opening just sent does not hold the close back.
    if (m_worker)
        for (const Outbox::Entry& e : box.open())
            if (e.state == u"pending" && ServerLink::instance()->online())
                m_worker->deliverNow(e.saleId);
    // Counted again after those attempts: two entries still open give Waiting with waiting 2, and
    // no close is sent.
    const int waiting = int(box.open().size());
    if (waiting > 0) {
        // What the till keeps is tried again now, whatever its back-off.
        box.makeAllDue();
        if (m_worker)
            m_worker->nudge();
        result.outcome = ShiftClosed::Outcome::Waiting;
        result.waiting = waiting;
        return result;
    }
    const ReplyEnvelope reply = ask(
        requestText(QStringLiteral("pcShiftClose"), m_user,
            { { QStringLiteral("shift"), QString::number(number) },
                { QStringLiteral("counted"), count.counted.toString() },
                { QStringLiteral("left_cash"), count.leftCash.toString() }, { QStringLiteral("note"), count.note } }),
        { { QByteArrayLiteral("X-Till-Id"), m_till.toLatin1() },
            { QByteArrayLiteral("Idempotency-Key"), closeKey(m_till, m_user, number, count).toLatin1() } },
        true);
    // 409 means the shift is not open on the server; it is checked before dataOf, which would
    // raise Refused for it.
    if (reply.status() == u"409") {
        result.outcome = ShiftClosed::Outcome::NotOpen;
        return result;
    }
    result.shift = shiftFromReply(jsonMember(dataOf(reply), "shift"));
    return result;
}
