#include "ShopService.h"

#include "Endpoints.h"
#include "LoginPage.h"
#include "PinHash.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <iostream>

using nlohmann::json;

using namespace shopendpoints;

namespace {
const std::string& unknownAccountHash();
}

ShopService::ShopService(ShopOptions options)
    : m_options(std::move(options))
    , m_storage(std::make_unique<ShopStorage>(m_options.databasePath, m_options.connections, m_options.sync))
    , m_pairing(m_options.tokenLifetimeMs)
    , m_payments(m_options.paymentDelayMs)
    , m_keysPrunedMs(now())
{
    if (m_storage->engine() == DbEngine::Postgres)
        m_pairing.shareThrough([this] { return m_storage->db(); });
    m_pairing.countPinsIn([this] { return m_storage->db(); });
    registerEndpoints();
    // Made now, not at the first unknown phone, whose answer would otherwise take longer.
    unknownAccountHash();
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
    for (int attempt = 1;; ++attempt) {
        Context ctx { *this, params, headers, now(), {}, json::object(), {}, {} };
        bool again = false;
        int http = 200;
        try {
            if (!openEndpoint(path)) {
                const std::string secret = bearerSecret(headers);
                if (secret.empty())
                    throw SessionRefusal { "no bearer session" };
                auto session = sessions::use(ctx.db(), secret, ctx.now);
                if (!session)
                    throw SessionRefusal { "unknown, expired or revoked session" };
                ctx.sessionPhone = session->phone;
            }
            it->second(ctx);
        } catch (const SessionRefusal& r) {
            log("/" + path + " 401: " + r.detail);
            return errorReply(401, kSessionEnded);
        } catch (const Refusal& r) {
            if (!r.detail.empty())
                log("/" + path + " " + r.status + ": " + r.detail);
            ctx.storedBody.reset();
            ctx.reply = envelope(r.status, r.msg);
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
}

// --- the pairing page ----------------------------------------------------------------

namespace {
const char* kHtml = "text/html; charset=utf-8";

// What an unknown phone's PIN is checked against, so that the answer takes as long as
// for a known phone and does not tell which phones have accounts.
const std::string& unknownAccountHash()
{
    static const std::string hash = pinhash::hash(pinhash::randomHex(8));
    return hash;
}
}

ShopReply ShopService::loginPage(const ShopParams& params, const std::string& client)
{
    try {
        return pairingPage(params, client);
    } catch (const std::exception& e) {
        return pageFailure(e);
    }
}

ShopReply ShopService::loginSubmit(const ShopParams& form, const std::string& client)
{
    try {
        return pairingSubmit(form, client);
    } catch (const std::exception& e) {
        return pageFailure(e);
    }
}

// The pairing (shared through the database on PostgreSQL) could not be read or written.
ShopReply ShopService::pageFailure(const std::exception& e) const
{
    if (m_options.log)
        m_options.log(std::string("internal error at /pcLogin: ") + e.what());
    return ShopReply { 500, loginpage::message("服务器内部错误", "请稍后再试。"), kHtml };
}

ShopReply ShopService::pairingPage(const ShopParams& params, const std::string& client)
{
    auto it = params.find("token");
    const std::string token = it == params.end() ? std::string() : it->second;
    const auto state = m_pairing.touch(token, now(), client);
    if (state != LoginPairing::State::Waiting)
        return ShopReply { 200, loginpage::closed(state), kHtml };
    return ShopReply { 200, loginpage::form(token, ""), kHtml };
}

ShopReply ShopService::pairingSubmit(const ShopParams& form, const std::string& client)
{
    auto get = [&](const char* key) {
        auto it = form.find(key);
        return it == form.end() ? std::string() : it->second;
    };
    const std::string token = get("token");
    const std::string phone = get("phone");
    const std::string pin = get("pin");
    const std::int64_t at = now();
    const auto state = m_pairing.touch(token, at, client);
    if (state != LoginPairing::State::Waiting)
        return ShopReply { 200, loginpage::closed(state), kHtml };
    if (!accounts::validPhone(phone))
        return ShopReply { 200, loginpage::form(token, "手机号必须是 11 位数字"), kHtml };
    // The PIN is checked only for a token that a till is showing: a code seen elsewhere
    // (a photo, a browser's history) pairs nothing, and the PIN is not spent on it.
    if (!m_pairing.tillWaiting(token, at))
        return ShopReply { 200, loginpage::form(token, loginpage::kNotOnAnyTill), kHtml };
    if (const auto lockedForMs = m_pairing.reservePinCheck(client, phone, at))
        return ShopReply { 200, loginpage::form(token, loginpage::lockedOut(*lockedForMs)), kHtml };
    bool good = false;
    try {
        auto db = m_storage->db();
        const bool known = accounts::find(*db, phone).has_value();
        good = accounts::checkPin(*db, phone, pin);
        if (!known)
            pinhash::verify(pin, unknownAccountHash());
    } catch (const std::exception& e) {
        if (m_options.log)
            m_options.log(std::string("internal error at /pcLogin: ") + e.what());
        return ShopReply { 500, loginpage::message("服务器内部错误", "请稍后再试。"), kHtml };
    }
    if (!good) {
        m_pairing.failure(token);
        if (m_pairing.touch(token, at, client) != LoginPairing::State::Waiting)
            return ShopReply { 200, loginpage::closed(LoginPairing::State::Expired), kHtml };
        return ShopReply { 200, loginpage::form(token, "手机号或 PIN 不正确"), kHtml };
    }
    m_pairing.releasePinCheck(client, phone);
    if (!m_pairing.pair(token, phone, at))
        return ShopReply { 200, loginpage::closed(LoginPairing::State::Expired), kHtml };
    return ShopReply { 200, loginpage::message("登录成功", "请回到收银电脑继续操作。"), kHtml };
}
