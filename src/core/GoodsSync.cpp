/*
 * Keeps the goods copy current on a worker thread. run() sleeps on a condition variable until a
 * nudge, stop, or the poll or probe period ends, then calls pass(). pass() pages through the
 * server's changes since the cached version and applies each page through GoodsCache. The worker
 * opens its own Database and GoodsCache lazily on its own thread. Every flag, the pass count and
 * the periods sit under one mutex shared by the caller-side methods and the worker, which releases
 * it while a pass talks to the server and the database. stop() joins the thread, and the
 * destructor calls it.
 */
#include "core/GoodsSync.h"

#include "core/Database.h"
#include "core/GoodsCache.h"
#include "core/HttpGet.h"
#include "core/ReplyEnvelope.h"
#include "core/RequestText.h"
#include "core/ServerConfig.h"
#include "core/ServerLink.h"

#include <memory>
#include <utility>

namespace {
// One goods of a reply; a price that is not a number makes the reply unusable.
GoodsCache::Item itemOf(const nlohmann::json& g)
{
    GoodsCache::Item item;
    item.barCode = jsonText(g, "bar_code");
    // Only a JSON boolean true marks a removal; a missing key or any other type is a live item.
    item.deleted = g.contains("deleted") && g["deleted"].is_boolean() && g["deleted"].get<bool>();
    // A version text that is not a number reads as 0 (toLongLong's result on failure).
    item.version = jsonText(g, "version").toLongLong();
    if (item.barCode.isEmpty())
        throw TallyoError(QStringLiteral("商品资料缺少条码"));
    // A removal needs only its bar code, since apply() deletes by bar code; the other fields keep
    // their defaults.
    if (item.deleted)
        return item;
    item.name = jsonText(g, "name");
    item.price = Amount::parse(jsonText(g, "price"));
    const QString vip = jsonText(g, "vip_price");
    // Both "no" and the empty text mean no member price; any other text must parse as an amount.
    if (vip != u"no" && !vip.isEmpty())
        item.vipPrice = Amount::parse(vip);
    item.unit = jsonText(g, "unit");
    return item;
}

qint64 number(const nlohmann::json& root, const char* key)
{
    bool ok = false;
    const qint64 n = jsonText(root, key).toLongLong(&ok);
    // The empty text, any non-integer or a negative value ends the pass with an error; for example
    // "next": "-1" fails.
    if (!ok || n < 0)
        throw TallyoError(QStringLiteral("商品资料回复缺少 %1").arg(QLatin1String(key)));
    return n;
}
} // namespace

GoodsSync::GoodsSync(QString databaseFile, QString account, QObject* parent)
    : QObject(parent)
    , m_file(std::move(databaseFile))
    , m_account(std::move(account))
{
    // Gone offline: the probe starts at once; back online: the changes come at once.
    m_linkWatch = connect(
        ServerLink::instance(), &ServerLink::changed, this, [this](bool) { nudge(); }, Qt::DirectConnection);
}

GoodsSync::~GoodsSync()
{
    // Disconnected before stopping so that no link change reaches nudge() while the object is
    // being torn down.
    disconnect(m_linkWatch);
    stop();
}

void GoodsSync::start()
{
    std::lock_guard lock(m_mutex);
    // A second start() while the worker runs does nothing.
    if (m_thread.joinable())
        return;
    m_stopping = false;
    // Set so that the first pass runs at once instead of after a full period.
    m_nudged = true;
    m_thread = std::thread([this] { run(); });
}

void GoodsSync::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_wake.notify_all();
    }
    // Joined outside the lock: the worker needs the mutex both to see m_stopping and to record the
    // end of its pass.
    if (m_thread.joinable())
        m_thread.join();
}

void GoodsSync::nudge()
{
    std::lock_guard lock(m_mutex);
    m_nudged = true;
    m_wake.notify_all();
}

void GoodsSync::setPeriods(int pollMs, int probeMs)
{
    std::lock_guard lock(m_mutex);
    m_pollMs = pollMs;
    m_probeMs = probeMs;
    // The woken worker recomputes its deadline from the same start time. For example, 500 ms into
    // a 10000 ms wait, a change to 100 ms puts the deadline in the past, and the pass runs at
    // once.
    m_wake.notify_all();
}

quint64 GoodsSync::passes() const
{
    std::lock_guard lock(m_mutex);
    return m_passes;
}

bool GoodsSync::idle() const
{
    std::lock_guard lock(m_mutex);
    return !m_passing && !m_nudged;
}

bool GoodsSync::refused() const
{
    std::lock_guard lock(m_mutex);
    return m_refused;
}

void GoodsSync::run()
{
    std::unique_ptr<Database> db;
    std::unique_ptr<GoodsCache> cache;
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // The wait is measured again whenever the periods change; refused, the worker
        // asks again only when told to (a new login).
        const auto since = std::chrono::steady_clock::now();
        while (!m_stopping && !m_nudged) {
            // A refused worker waits with no deadline; only a nudge or stop() lets it out of this
            // loop.
            if (m_refused) {
                m_wake.wait(lock);
                continue;
            }
            // Re-read on every wake-up, so a link change during the wait switches between the poll
            // and probe periods.
            const int wait = ServerLink::instance()->online() ? m_pollMs : m_probeMs;
            const auto due = since + std::chrono::milliseconds(wait);
            if (std::chrono::steady_clock::now() >= due)
                break;
            m_wake.wait_until(lock, due);
        }
        if (m_stopping)
            break;
        // Cleared before the pass, so a nudge that arrives during the pass sets it again and
        // triggers another pass right after this one.
        m_nudged = false;
        m_passing = true;
        lock.unlock();
        // An exception leaves this at Failed, which clears m_refused, and the next period tries
        // again.
        PassEnd end = PassEnd::Failed;
        try {
            if (!db) {
                db = std::make_unique<Database>(m_file);
                // A copy lost to a power cut is fetched again: no sync per page.
                db->exec(QStringLiteral("pragma synchronous=normal"));
                cache = std::make_unique<GoodsCache>(*db);
            }
            end = pass(*cache);
        } catch (const std::exception&) {
            // A reply that cannot be read or a busy database: the next poll tries again.
        }
        lock.lock();
        m_passing = false;
        // Each pass sets or clears this, so a later pass that is not refused lifts the refusal.
        m_refused = end == PassEnd::Refused;
        ++m_passes;
    }
}

GoodsSync::PassEnd GoodsSync::pass(GoodsCache& cache)
{
    ServerLink* link = ServerLink::instance();
    qint64 since = cache.version();
    int changes = 0;
    for (;;) {
        {
            // Checked between pages so that stop() need not wait for every remaining page; a
            // request already under way still runs to its time limit.
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return PassEnd::Failed;
        }
        // Offline, this request is the probe: it must not hold the way back for long.
        const RequestLimits limits = link->online() ? RequestLimits {} : RequestLimits::quick();
        const HttpResult r = httpGet(ServerConfig::baseUrl()
                + requestText(QStringLiteral("pcGoodsSync"), m_account, { { "since", QString::number(since) } }),
            {}, limits);
        // No answer at all, or a 5xx status: the link is marked lost, and the worker then waits
        // the probe period.
        if (unanswered(r)) {
            link->lost();
            return PassEnd::NoAnswer;
        }
        link->answered();
        if (!r.ok)
            return r.httpStatus == 403 ? PassEnd::Refused : PassEnd::Failed;
        const ReplyEnvelope reply = ReplyEnvelope::parse(QString::fromUtf8(r.body));
        if (!reply.ok())
            return reply.status() == u"403" ? PassEnd::Refused : PassEnd::Failed;
        const nlohmann::json& root = reply.root();
        std::vector<GoodsCache::Item> items;
        const nlohmann::json& data = reply.data();
        items.reserve(data.size());
        for (const nlohmann::json& g : data)
            items.push_back(itemOf(g));
        const bool more = root.contains("more") && root["more"].is_boolean() && root["more"].get<bool>();
        const bool reset = root.contains("reset") && root["reset"].is_boolean() && root["reset"].get<bool>();
        const qint64 next = number(root, "next");
        // Mid-sequence, the stored version is the page cursor, so an interrupted pass resumes
        // there. For example, from 0 a page with more and next=500 stores 500 and asks again since
        // 500, and a final page with version=812 stores 812.
        cache.apply(items, more ? next : number(root, "version"), reset);
        changes += static_cast<int>(items.size());
        if (!more) {
            // Emitted from the worker thread; changes counts the items of all pages, removals
            // included.
            emit synced(cache.version(), changes);
            return PassEnd::Current;
        }
        if (next <= since && !reset)
            return PassEnd::Failed; // a page that brings nothing further would never end
        since = next;
    }
}
