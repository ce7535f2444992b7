#include "ShopService.h"

#include "Endpoints.h"
#include "PairingPage.h"
#include "PinHash.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <iostream>

using nlohmann::json;

using namespace shopendpoints;

ShopService::ShopService(ShopOptions options)
    : m_options(std::move(options))
    , m_storage(std::make_unique<ShopStorage>(m_options.databasePath, m_options.connections, m_options.sync))
    // On PostgreSQL several instances may serve one shop: the pairings are kept where all see them.
    , m_pairing(m_options.tokenLifetimeMs, 5, 10000,
          m_storage->engine() == DbEngine::Postgres ? std::function<DbPool::Lease()>([this] { return m_storage->db(); })
                                                    : std::function<DbPool::Lease()>())
    , m_page(std::make_unique<PairingPage>(*this, m_pairing, m_options.log))
    , m_payments(m_options.paymentDelayMs)
    , m_keysPrunedMs(now())
{
    m_pairing.countPinsIn([this] { return m_storage->db(); });
    registerEndpoints();
    auto db = m_storage->db();
    idempotency::prune(*db, m_keysPrunedMs - kKeyLifetimeMs);
}

ShopService::~ShopService() = default;

std::int64_t ShopService::now() const
{
    if (m_options.nowMs)
        return m_options.nowMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

ShopReply ShopService::errorReply(int http, const std::string& msg)
{
    return ShopReply { http, envelope(std::to_string(http), msg).dump() };
}

ShopReply ShopService::handle(const std::string& path, const ShopParams& params, const ShopHeaders& headers)
{
    auto it = m_endpoints.find(path);
    if (it == m_endpoints.end())
        return errorReply(404, "未知的接口: " + path.substr(0, 64));
    const std::uint64_t committed = dbCommitsSent();
    const std::uint64_t lost = dbSeenWritesLost();
    for (int attempt = 1;; ++attempt) {
        Context ctx { *this, params, headers, now(), {}, json::object(), {}, {}, {} };
        bool again = false;
        int http = 200;
        Handler run; // the endpoint with what its read-ahead read
        try {
            if (!openEndpoint(path)) {
                const std::string secret = bearerSecret(headers);
                if (secret.empty())
                    throw SessionRefusal { "no bearer session" };
                const auto ahead = m_readAheads.find(path);
                std::function<void()> alongside;
                if (ahead != m_readAheads.end())
                    alongside = [&] { run = ahead->second(ctx); };
                auto session = sessions::use(ctx.db(), secret, ctx.now, alongside);
                if (!session)
                    throw SessionRefusal { "unknown, expired or revoked session" };
                ctx.sessionPhone = session->phone;
                ctx.sessionAccount = std::move(session->account);
            }
            (run ? run : it->second)(ctx);
        } catch (const SessionRefusal& r) {
            log("/" + path + " 401: " + r.detail);
            return errorReply(401, kSessionEnded);
        } catch (const Refusal& r) {
            if (!r.detail.empty())
                log("/" + path + " " + r.status + ": " + r.detail);
            ctx.storedBody.reset();
            ctx.reply = envelope(r.status, r.msg);
            if (!r.data.is_null())
                ctx.reply["data"] = r.data;
            http = r.http;
        } catch (const std::exception& e) {
            // A connection the database server dropped (it restarted while the connection
            // waited in the pool) fails the request before anything of it is committed: it
            // runs once more on a new connection. Never after a COMMIT went out.
            again = attempt == 1 && dynamic_cast<const DbConnectionLost*>(&e) && dbCommitsSent() == committed;
            // Storage failures: the transaction has rolled back; nothing half-written stays.
            ctx.storedBody.reset();
            ctx.reply = envelope("500", "服务器内部错误");
            if (m_options.log)
                m_options.log((again ? "database connection lost at /" : "internal error at /") + path + ": " + e.what()
                    + (again ? " (run again on a new connection)" : ""));
        }
        // What the request read was written by others and then lost before it was
        // durable: its answer may say what never happened.
        if (!again && dbSeenWritesLost() != lost) {
            if (m_options.log)
                m_options.log("internal error at /" + path + ": the writes it read were lost");
            return ShopReply { 200, envelope("500", "服务器内部错误").dump() };
        }
        if (!again)
            return ShopReply { http, ctx.body() };
        m_storage->dropIdleConnections();
    }
}

// Refusals of sessions and rights: who tried what, for the shop's owner to look into.
void ShopService::log(const std::string& line) const
{
    if (m_options.log)
        m_options.log("refused: " + line);
    else
        std::cerr << "tallyo-server: refused: " << line << std::endl;
}

void ShopService::pruneKeys(Db& db, std::int64_t nowMs)
{
    std::int64_t last = m_keysPrunedMs.load();
    if (nowMs >= last && nowMs - last < kKeyPruneIntervalMs)
        return;
    // One request thread prunes; the others go on without waiting for it.
    if (!m_keysPrunedMs.compare_exchange_strong(last, nowMs))
        return;
    try {
        idempotency::prune(db, nowMs - kKeyLifetimeMs);
    } catch (const std::exception&) {
        // Old keys harm nobody for a while: the request goes on, a later one prunes.
        m_keysPrunedMs = last;
    }
}

void ShopService::registerEndpoints()
{
    registerLoginEndpoints(m_endpoints);
    registerGoodsEndpoints(m_endpoints);
    registerMemberEndpoints(m_endpoints);
    registerSalesEndpoints(m_endpoints);
    registerStatisticsEndpoints(m_endpoints);
    registerAttendanceEndpoints(m_endpoints);
    registerJournalEndpoints(m_endpoints);
    registerOutboxEndpoints(m_endpoints);
    registerShiftEndpoints(m_endpoints);
    registerOverviewEndpoints(m_endpoints);
    registerGoodsReadAheads(m_readAheads);
}

ShopReply ShopService::loginPage(const ShopParams& params, const std::string& client)
{
    return m_page->show(params, client);
}

ShopReply ShopService::loginSubmit(const ShopParams& form, const std::string& client)
{
    return m_page->submit(form, client);
}
