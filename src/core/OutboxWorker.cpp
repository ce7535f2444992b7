#include "core/OutboxWorker.h"

#include "core/ChargeCancel.h"
#include "core/Clock.h"
#include "core/Database.h"
#include "core/HttpGet.h"
#include "core/Outbox.h"
#include "core/ReplyEnvelope.h"
#include "core/RequestText.h"
#include "core/ServerConfig.h"
#include "core/uGetDataThread.h"
#include "shift/TillId.h"

#include <QDateTime>

#include <algorithm>
#include <optional>
#include <utility>

namespace {
using SteadyClock = std::chrono::steady_clock;

// Retry times are wall-clock times, kept in the outbox across restarts.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// How long the entry has waited since it was made, by the till's clock; nothing when its
// time cannot be read or lies ahead (the clock was set back since).
std::optional<qint64> waitedMs(const Outbox::Entry& e)
{
    const QDateTime made = dateTimeFromText(e.created);
    if (!made.isValid())
        return std::nullopt;
    const qint64 waited = made.msecsTo(Clock::now());
    if (waited < 0)
        return std::nullopt;
    return waited;
}

struct Answer {
    bool answered = false; // false: no reply at all (no connection, time-out)
    bool envelope = false; // a 2xx reply holding the server's envelope: `status`, `msg`
    QString status;
    QString msg;
    QString why; // what the server answered, for the outbox's last error
    bool refused = false; // the server refused the request for good
    QString data; // the envelope's `data` as JSON text

    bool ok() const { return envelope && status == u"200"; }
};

struct ReadEnvelope {
    bool read = false;
    QString status;
    QString msg;
    QString data; // `data` as JSON text, when there is one
};

ReadEnvelope readEnvelope(const QByteArray& body)
{
    ReadEnvelope e;
    const QString text = QString::fromUtf8(body);
    if (isEmptyReply(text))
        return e;
    try {
        const ReplyEnvelope reply = ReplyEnvelope::parse(text);
        e.status = reply.status();
        try {
            e.msg = reply.msg();
        } catch (const TallyoError&) {
            // msg holding an object: nothing to show
        }
        if (reply.root().contains("data"))
            e.data = QString::fromStdString(reply.root().at("data").dump());
        e.read = true;
    } catch (const TallyoError&) {
    }
    return e;
}

// A refund (it may carry the owner's grant) and a cash move are sent as a POST of their
// request's query; a sale as a GET.
Answer ask(const QString& request, const RequestHeaders& headers = {})
{
    Answer a;
    const HttpResult r = sendRequest(request, headers, Outbox::kindOf(request) != Outbox::Kind::Sale);
    if (r.httpStatus == 0) {
        a.why = QStringLiteral("服务器无回应");
        return a;
    }
    a.answered = true;
    if (!r.ok) {
        // A refusal keeps the server's word where it sent one; any other status is told
        // by its number.
        a.refused = finalRefusal(r.httpStatus);
        const ReadEnvelope e = a.refused ? readEnvelope(r.failureBody) : ReadEnvelope {};
        a.why = !e.msg.isEmpty()  ? e.msg
            : r.httpStatus == 401 ? QStringLiteral("登录已失效")
                                  : QStringLiteral("HTTP %1").arg(r.httpStatus);
        return a;
    }
    const QString text = QString::fromUtf8(r.body);
    if (isEmptyReply(text)) {
        a.why = QStringLiteral("服务器回复为空");
        return a;
    }
    const ReadEnvelope e = readEnvelope(r.body);
    if (!e.read) {
        a.why = QStringLiteral("服务器回复无法识别");
        return a;
    }
    a.envelope = true;
    a.status = e.status;
    a.msg = e.msg;
    a.data = e.data;
    a.why = a.msg.isEmpty() ? QStringLiteral("状态 ") + a.status : a.msg;
    // The endpoint's own refusals come as a 4xx in the envelope.
    bool number = false;
    const int status = a.status.toInt(&number);
    a.refused = number && a.status.size() == 3 && (status == 401 || finalRefusal(status));
    return a;
}
} // namespace

OutboxWorker::OutboxWorker(QString databaseFile, QObject* parent)
    : QObject(parent)
    , m_file(std::move(databaseFile))
{
}

OutboxWorker::~OutboxWorker()
{
    stop();
}

int OutboxWorker::retryDelayMs(int failures)
{
    return Outbox::retryDelayMs(failures);
}

void OutboxWorker::start()
{
    // The till's id is made (once for the database) before the first request carries it.
    const QString till = TillId::forDatabase(m_file);
    std::lock_guard lock(m_mutex);
    if (m_thread.joinable())
        return;
    m_till = till.toLatin1();
    m_stopping = false;
    m_nudged = true; // look at what an earlier run left behind
    m_thread = std::thread([this] { run(); });
}

void OutboxWorker::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_wake.notify_all();
        m_passEnded.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
}

bool OutboxWorker::stopping()
{
    std::lock_guard lock(m_mutex);
    return m_stopping;
}

void OutboxWorker::nudge()
{
    std::lock_guard lock(m_mutex);
    m_nudged = true;
    m_wake.notify_all();
}

void OutboxWorker::hold(const QString& saleId)
{
    std::lock_guard lock(m_mutex);
    m_held.insert(saleId);
}

void OutboxWorker::release(const QString& saleId)
{
    std::lock_guard lock(m_mutex);
    m_held.remove(saleId);
    m_nudged = true;
    m_wake.notify_all();
}

OutboxWorker::Outcome OutboxWorker::deliverNow(const QString& saleId)
{
    std::unique_lock lock(m_mutex);
    if (!m_thread.joinable())
        return Outcome::NotTried;
    m_awaited.insert(saleId);
    m_outcomes.remove(saleId);
    m_nudged = true;
    m_wake.notify_all();
    // The worker takes an awaited sale before any other: at most the request in flight
    // goes first.
    const auto limit = std::chrono::milliseconds(ServerConfig::totalTimeoutMs() + 1000);
    m_passEnded.wait_for(lock, limit, [&] { return m_stopping || m_outcomes.contains(saleId); });
    m_awaited.remove(saleId);
    return m_outcomes.contains(saleId) ? m_outcomes.take(saleId) : Outcome::NotTried;
}

void OutboxWorker::run()
{
    std::unique_ptr<Database> db;
    std::unique_ptr<Outbox> box;
    int databaseFailures = 0;
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (!m_nudged) {
            if (m_nextPass == SteadyClock::time_point::max())
                m_wake.wait(lock, [&] { return m_stopping || m_nudged; });
            else
                m_wake.wait_until(lock, m_nextPass, [&] { return m_stopping || m_nudged; });
        }
        if (m_stopping)
            break;
        m_nudged = false;
        ++m_passesStarted;
        lock.unlock();
        Pass pass;
        auto next = SteadyClock::time_point::max();
        try {
            if (!db) {
                db = std::make_unique<Database>(m_file);
                // The worker's own marks (delivered, refused, paid) need not reach the
                // disk before the next request: one lost to a power cut only means the
                // sale is sent or asked after again, which its sale id makes harmless.
                // The sale itself is written by the till with full synchronous commits.
                db->exec(QStringLiteral("pragma synchronous=normal"));
                box = std::make_unique<Outbox>(*db);
            }
            pass = runPass(*box);
            publishCounts(*box);
            databaseFailures = 0;
            const qint64 due = nextDueMs(*box);
            if (due >= 0)
                next
                    = SteadyClock::now() + std::chrono::milliseconds(std::clamp<qint64>(due - nowMs(), 0, kMaxRetryMs));
        } catch (const std::exception&) {
            // The database is busy or damaged: try again later, like a failed request.
            next = SteadyClock::now() + std::chrono::milliseconds(retryDelayMs(++databaseFailures));
        }
        lock.lock();
        ++m_passesEnded;
        m_nextPass = next;
        m_passEnded.notify_all();
        if (pass.deliveredLater > 0 || pass.refundsLater > 0) {
            lock.unlock();
            if (pass.deliveredLater > 0)
                emit deliveredLater(pass.deliveredLater);
            if (pass.refundsLater > 0)
                emit refundsDeliveredLater(pass.refundsLater);
            lock.lock();
        }
    }
}

OutboxWorker::Pass OutboxWorker::runPass(Outbox& box)
{
    Pass pass;
    deliverPending(box, pass); // a window may be waiting for its sale
    resolveCharges(box);
    undoCharges(box);
    deliverPending(box, pass); // charges paid just now
    return pass;
}

qint64 OutboxWorker::nextDueMs(Outbox& box)
{
    qint64 next = -1;
    const auto earlier = [&](qint64 t) { next = next < 0 ? t : std::min(next, t); };
    const std::vector<Outbox::Entry> open = box.open();
    std::lock_guard lock(m_mutex);
    for (const Outbox::Entry& e : open) {
        if (e.state == u"pending" || (e.state == u"charging" && !m_held.contains(e.saleId)))
            earlier(e.nextTry);
        if (e.undo == u"cancel" || e.undo == u"refund")
            earlier(e.undoNextTry);
    }
    return next;
}

void OutboxWorker::resolveCharges(Outbox& box)
{
    for (const Outbox::Entry& e : box.chargingDue(nowMs())) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            if (m_held.contains(e.saleId))
                continue;
        }
        // The order number when the charge was answered; else the sale id, by which the
        // shop server also knows the charge.
        const QString orderNo = e.payOrder.isEmpty() ? e.saleId : e.payOrder;
        const Answer a = ask(
            requestText(QStringLiteral("pcQueryOrder"), e.account, { { QStringLiteral("out_trade_no"), orderNo } }));
        if (a.ok()) {
            box.setState(e.saleId, QStringLiteral("pending"));
            emit chargeCompleted(e.saleId, e.total.toString());
        } else if (a.envelope && (a.status == u"401" || a.status == u"402")) {
            // Unknown to the provider, declined or cancelled: nobody was charged.
            box.setState(e.saleId, QStringLiteral("unpaid"), a.msg);
        } else {
            box.recordFailedAttempt(e.saleId, a.why, nowMs()); // still being charged, or no answer
        }
    }
}

void OutboxWorker::undoCharges(Outbox& box)
{
    for (const Outbox::Entry& e : box.undoDue(nowMs())) {
        bool refund = e.undo == u"refund";
        // Cancelled, or found paid: then refunded at once.
        for (int step = 0; step < 2; ++step) {
            if (stopping())
                return;
            const ChargeCancel c = ChargeCancel::request(e.account, e.saleId, refund);
            if (c.state == ChargeCancel::State::Cancelled || c.state == ChargeCancel::State::Refunded) {
                const bool refunded = c.state == ChargeCancel::State::Refunded;
                box.setUndo(e.saleId, refunded ? QStringLiteral("refunded") : QStringLiteral("cancelled"));
                emit chargeUndone(e.saleId, refunded, e.total.toString());
                break;
            }
            if (c.state == ChargeCancel::State::Paid && !refund) {
                refund = true;
                box.setUndo(e.saleId, QStringLiteral("refund"));
                continue;
            }
            box.recordFailedUndo(e.saleId,
                c.state == ChargeCancel::State::NoAnswer ? QStringLiteral("服务器无回应")
                    : c.why.isEmpty()                    ? QStringLiteral("服务器回复无法识别")
                                                         : c.why,
                nowMs());
            break;
        }
    }
}

void OutboxWorker::deliverPending(Outbox& box, Pass& pass)
{
    const std::vector<Outbox::Entry> due = box.pendingDue(nowMs());
    QSet<QString> tried;
    size_t next = 0;
    for (;;) {
        // A sale a window waits for goes first; the others in the order they were made.
        std::optional<Outbox::Entry> e;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            for (const QString& id : std::as_const(m_awaited))
                if (!tried.contains(id) && !m_outcomes.contains(id)) {
                    e = Outbox::Entry {};
                    e->saleId = id;
                    break;
                }
        }
        if (e) {
            tried.insert(e->saleId);
            const auto found = box.find(e->saleId);
            if (!found || found->state != u"pending") {
                const QString state = found ? found->state : QString();
                std::lock_guard lock(m_mutex);
                m_outcomes.insert(e->saleId,
                    state == u"delivered"     ? Outcome::Delivered
                        : state == u"refused" ? Outcome::Refused
                                              : Outcome::NotTried);
                m_passEnded.notify_all();
                continue;
            }
            e = found;
        } else {
            while (next < due.size() && tried.contains(due[next].saleId))
                ++next;
            if (next == due.size())
                return;
            e = due[next++];
            tried.insert(e->saleId);
        }

        // Every attempt names this till, so that the server puts it in the till's shift.
        RequestHeaders headers { { QByteArrayLiteral("Idempotency-Key"), e->saleId.toLatin1() },
            { QByteArrayLiteral("X-Till-Id"), m_till } };
        // Every attempt carries the goods version the sale was priced from.
        if (e->goodsVersion > 0)
            headers.append({ QByteArrayLiteral("X-Goods-Version"), QByteArray::number(e->goodsVersion) });
        // And how long it has waited here, so that a sale kept through an outage is recorded
        // at the time it was made, not when the server came back.
        if (const auto waited = waitedMs(*e))
            headers.append({ QByteArrayLiteral("X-Waited-Ms"), QByteArray::number(*waited) });
        const Answer a = ask(e->request, headers);
        Outcome outcome = Outcome::NoAnswer;
        if (a.ok()) {
            box.setDelivered(e->saleId, a.data);
            outcome = Outcome::Delivered;
        } else if (a.refused) {
            box.refuse(e->saleId, a.why);
            if (!a.data.isEmpty())
                box.setReply(e->saleId, a.data); // e.g. the lines a refund went over
            outcome = Outcome::Refused;
            // A refund refused while its window waits is told there.
            bool awaited = false;
            {
                std::lock_guard lock(m_mutex);
                awaited = m_awaited.contains(e->saleId);
            }
            if (e->kind() == Outbox::Kind::ShiftMove) {
                if (!awaited)
                    emit moveRefused(e->saleId, a.why);
            } else if (e->kind() == Outbox::Kind::Sale || !awaited) {
                emit saleRefused(e->saleId, a.why);
            }
        } else {
            // Only this sale waits for its next try; the others go on.
            box.recordFailedAttempt(e->saleId, a.why, nowMs());
            outcome = a.answered ? Outcome::Failed : Outcome::NoAnswer;
        }
        std::lock_guard lock(m_mutex);
        if (m_awaited.contains(e->saleId)) {
            m_outcomes.insert(e->saleId, outcome);
            m_passEnded.notify_all();
        } else if (outcome == Outcome::Delivered && e->kind() == Outbox::Kind::Refund) {
            ++pass.refundsLater;
        } else if (outcome == Outcome::Delivered && e->kind() == Outbox::Kind::Sale) {
            ++pass.deliveredLater;
        }
    }
}

void OutboxWorker::publishCounts(Outbox& box)
{
    emit countsChanged(box.waitingCount(), box.refusedCount(), box.undoCount());
}
