#include "core/OutboxWorker.h"

#include "core/Database.h"
#include "core/Outbox.h"
#include "core/ReplyEnvelope.h"
#include "core/uGetDataThread.h"

namespace {
using SteadyClock = std::chrono::steady_clock;

// Refusals that a repeat cannot change: a request the server cannot take (also one too
// long for it), an account it does not know or that may not sell, a sale id used by
// another account.
bool refusedForGood(const QString& status)
{
    static const QStringList statuses
        = { QStringLiteral("400"), QStringLiteral("401"), QStringLiteral("403"), QStringLiteral("404"),
              QStringLiteral("409"), QStringLiteral("413"), QStringLiteral("414"), QStringLiteral("422") };
    return statuses.contains(status);
}

struct Answer {
    bool answered = false; // false: no reply, or a reply that is not the server's envelope
    QString status;
    QString msg;
    bool sessionRefused = false; // HTTP 401: waits for the next login
};

Answer ask(const QString& request, const RequestHeaders& headers = {})
{
    Answer a;
    const HttpResult r = httpGet(ServerConfig::baseUrl() + request, headers);
    const QString text = QString::fromUtf8(r.body);
    a.sessionRefused = r.httpStatus == 401;
    if (r.httpStatus == 413 || r.httpStatus == 414) {
        // Refused before the server read it: its envelope does not reach the till.
        a.answered = true;
        a.status = QString::number(r.httpStatus);
        return a;
    }
    if (!r.ok || isEmptyReply(text))
        return a;
    try {
        const ReplyEnvelope reply = ReplyEnvelope::parse(text);
        a.status = reply.status();
        try {
            a.msg = reply.msg();
        } catch (const TallyoError&) {
            // msg holding an object: nothing to show
        }
        a.answered = true;
    } catch (const TallyoError&) {
    }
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
    if (failures <= 0)
        return 0;
    const int shift = std::min(failures - 1, 16);
    return static_cast<int>(std::min<qint64>(qint64(kFirstRetryMs) << shift, kMaxRetryMs));
}

void OutboxWorker::start()
{
    std::lock_guard lock(m_mutex);
    if (m_thread.joinable())
        return;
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
        return Outcome::Waiting;
    m_awaited.insert(saleId);
    m_outcomes.remove(saleId);
    const quint64 target = m_passesStarted + 1;
    m_nudged = true;
    m_wake.notify_all();
    const auto limit = std::chrono::milliseconds(ServerConfig::totalTimeoutMs() + 1000);
    m_passEnded.wait_for(
        lock, limit, [&] { return m_stopping || m_outcomes.contains(saleId) || m_passesEnded >= target; });
    m_awaited.remove(saleId);
    return m_outcomes.contains(saleId) ? m_outcomes.take(saleId) : Outcome::Waiting;
}

void OutboxWorker::run()
{
    std::unique_ptr<Database> db;
    std::unique_ptr<Outbox> box;
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (!m_nudged) {
            if (m_failures > 0)
                m_wake.wait_until(lock, m_nextPass, [&] { return m_stopping || m_nudged; });
            else
                m_wake.wait(lock, [&] { return m_stopping || m_nudged; });
        }
        if (m_stopping)
            break;
        m_nudged = false;
        ++m_passesStarted;
        lock.unlock();
        Pass pass;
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
        } catch (const std::exception&) {
            // The database is busy or damaged: try again later, like a failed request.
            pass.workLeft = true;
        }
        lock.lock();
        ++m_passesEnded;
        m_failures = pass.workLeft ? m_failures + 1 : 0;
        m_nextPass = SteadyClock::now() + std::chrono::milliseconds(retryDelayMs(m_failures));
        m_passEnded.notify_all();
        if (pass.deliveredLater > 0) {
            lock.unlock();
            emit deliveredLater(pass.deliveredLater);
            lock.lock();
        }
    }
}

OutboxWorker::Pass OutboxWorker::runPass(Outbox& box)
{
    Pass pass;
    resolveCharges(box, pass);
    deliverPending(box, pass);
    return pass;
}

void OutboxWorker::resolveCharges(Outbox& box, Pass& pass)
{
    for (const Outbox::Entry& e : box.charging()) {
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
        if (!a.answered) {
            pass.workLeft = true;
            return; // the server is not reachable: the other charges wait as well
        }
        if (a.status == u"200") {
            box.setState(e.saleId, QStringLiteral("pending"));
            emit chargeCompleted(e.saleId, e.total.toString());
        } else if (a.status == u"401" || a.status == u"402") {
            // Unknown to the provider, declined or cancelled: nobody was charged.
            box.setState(e.saleId, QStringLiteral("unpaid"), a.msg);
        } else {
            pass.workLeft = true; // still being charged
        }
    }
}

void OutboxWorker::deliverPending(Outbox& box, Pass& pass)
{
    while (auto e = box.nextPending()) {
        bool awaited = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            awaited = m_awaited.contains(e->saleId);
        }
        const Answer a = ask(e->request, { { QByteArrayLiteral("Idempotency-Key"), e->saleId.toLatin1() } });
        Outcome outcome = Outcome::Waiting;
        if (a.answered && a.status == u"200") {
            box.setState(e->saleId, QStringLiteral("delivered"));
            outcome = Outcome::Delivered;
            if (!awaited)
                ++pass.deliveredLater;
        } else if (a.answered && refusedForGood(a.status)) {
            const QString why = a.msg.isEmpty() ? QStringLiteral("状态 ") + a.status : a.msg;
            box.setState(e->saleId, QStringLiteral("refused"), why);
            outcome = Outcome::Refused;
            emit saleRefused(e->saleId, why);
        } else {
            box.recordFailedAttempt(
                e->saleId, a.answered ? QStringLiteral("服务器错误 ") + a.status : QStringLiteral("服务器无回应"));
            pass.workLeft = true;
        }
        std::lock_guard lock(m_mutex);
        if (awaited) {
            m_outcomes.insert(e->saleId, outcome);
            m_passEnded.notify_all();
        }
        if (outcome == Outcome::Waiting)
            return; // in order: nothing newer goes before this one
    }
}

void OutboxWorker::publishCounts(Outbox& box)
{
    emit countsChanged(box.waitingCount(), box.refusedCount());
}
