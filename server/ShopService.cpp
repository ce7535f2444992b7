/*
 * Answers the till's GET endpoints and the phone's pairing page. handle looks the path up in the
 * table filled by registerEndpoints, checks the bearer session for every path but the three open
 * ones, and runs the endpoint against a per-request Context. The Context leases one database
 * connection on first use, checks query parameters and the caller's rights, and collects the JSON
 * reply. Endpoints leave early by throwing Refusal, which handle turns into a status envelope.
 * Sales and payments take an Idempotency-Key under a named lock, so a repeated request gets its
 * earlier reply. The pairing page checks a phone and PIN and pairs the login token that the till
 * polls through pcIsLogin.
 */
#include "ShopService.h"

#include "LoginPage.h"
#include "Money.h"
#include "PinHash.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>
#include <ctime>
#include <iostream>
#include <limits>
#include <random>
#include <set>

using nlohmann::json;

namespace {

// A refusal or failure that ends an endpoint with its envelope. The detail goes only
// to the server's log.
struct Refusal {
    // The envelope's "status" string; handle still answers HTTP 200 with it, so it need not be an
    // HTTP code (pcQueryOrder uses "202" and "402").
    std::string status;
    // The text the till shows to its user.
    std::string msg;
    // Logged only when not empty, so a refusal that needs no investigation leaves no log line.
    std::string detail;
};

// Every early exit of an endpoint goes through here and is caught in handle; being noreturn lets
// the switch statements below list cases without break.
[[noreturn]] void refuse(const std::string& status, const std::string& msg, const std::string& detail = {})
{
    throw Refusal { status, msg, detail };
}

// No valid session: HTTP 401, told apart by the till from an endpoint's own "401".
struct SessionRefusal {
    // Goes to the refusal log; the till only ever sees the fixed kSessionEnded message.
    std::string detail;
};

// Shared by every rights check in Context::account and seller, so a missing account, a foreign
// phone and a missing right all look alike to the caller.
constexpr const char* kNoRight = "权限不足";
constexpr const char* kSessionEnded = "登录已失效,请重新登录";

// Accepts well-formed UTF-8 of one to four bytes and refuses overlong forms, surrogates, code
// points above U+10FFFF and ASCII control characters, tab and newline included. Example: C3 A9
// gives cp 0x03<<6 | 0x29 = 0xE9 and passes; C0 AF gives 0x2F, below 0x80, so it is an overlong
// form and is refused.
bool validUtf8(const std::string& s)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        int extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7f)
                return false; // control characters have no place in these values
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            extra = 1;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            // A continuation byte where a character should start, or a lead byte of 0xF8 or above.
            return false;
        }
        // The last continuation byte sits at index i + extra, so it must be below size; a sequence
        // cut off at the end of the string is refused.
        if (i + extra >= s.size())
            return false;
        for (int k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3f);
        }
        // Each length has a smallest code point; anything below it could have been written with
        // fewer bytes.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10ffff
            || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

// Counts code points by skipping continuation bytes; it is meaningful only after validUtf8 has
// passed. Example: a two-character Chinese name is 6 bytes but counts as 2 against the
// maxCharacters limits.
size_t characters(const std::string& s)
{
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xc0) != 0x80)
            ++n;
    return n;
}

bool allDigits(const std::string& s)
{
    // An empty string is not a number, so an empty member number or payment code is refused by the
    // callers.
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Codes of 1 to 32 ASCII letters, digits, '-', '.' and '_'; pcAddGoods and the sale lines both
// check codes with it.
bool validCode(const std::string& code)
{
    if (code.empty() || code.size() > 32)
        return false;
    for (char c : code) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-'
            || c == '.' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

std::tm localTm(std::int64_t ms)
{
    // Milliseconds are divided toward zero into seconds, and localtime_r uses the server's local
    // time zone.
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm {};
    localtime_r(&t, &tm);
    return tm;
}

std::string twoDigits(int v)
{
    return (v < 10 ? "0" : "") + std::to_string(v);
}

// Four-digit year and two-digit month and day joined by '/'. Attendance rows are keyed by this
// text, so a day ends at the server's local midnight.
std::string dayText(std::int64_t ms)
{
    const std::tm tm = localTm(ms);
    return std::to_string(tm.tm_year + 1900) + "/" + twoDigits(tm.tm_mon + 1) + "/" + twoDigits(tm.tm_mday);
}

// Two-digit hour, minute and second, joined by ':', in local time.
std::string timeText(std::int64_t ms)
{
    const std::tm tm = localTm(ms);
    return twoDigits(tm.tm_hour) + ":" + twoDigits(tm.tm_min) + ":" + twoDigits(tm.tm_sec);
}

enum class Period { Day, Month, Quarter };

// Local midnight of today, of the first of the month, or of the first day of the quarter. The
// month index (0 to 11) is rounded down to a multiple of 3: August (7) becomes July (6).
std::int64_t periodStartMs(std::int64_t nowMs, Period period)
{
    std::tm tm = localTm(nowMs);
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    if (period != Period::Day)
        tm.tm_mday = 1;
    if (period == Period::Quarter)
        tm.tm_mon = tm.tm_mon / 3 * 3;
    // -1 lets mktime work out whether daylight saving applies on the new date instead of keeping
    // today's flag.
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
}

// Precondition: exactly twelve ASCII digits. Weights 1 and 3 alternate from the first digit, and
// the check digit brings the weighted sum to a multiple of 10. Example: "230000000042" sums to 2 +
// 9 + 4 + 6 = 21, so the check digit is (10 - 1) % 10 = 9.
std::string ean13(const std::string& twelve)
{
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += (twelve[i] - '0') * (i % 2 ? 3 : 1);
    return twelve + static_cast<char>('0' + (10 - sum % 10) % 10);
}

json envelope(const std::string& status, const std::string& msg)
{
    return json { { "status", status }, { "msg", msg } };
}

// A member's points; refused with "401" when there is no such member.
// Read to be changed: the row stays locked until the caller's transaction ends.
std::int64_t memberPoints(Db& db, const std::string& phone)
{
    // rowLock is appended to the query; pcSetIntegral and pcSetDelUser call this inside their
    // transactions, so the balance they read is the one they change.
    auto q = db.prepare(std::string("SELECT points FROM members WHERE phone = ?") + db.rowLock());
    q.bind(1, phone);
    if (!q.step())
        refuse("401", "会员不存在");
    return q.integer(0);
}

// Bit flags that callers combine with '|'; holds accepts an account that has any one of them.
enum Right { AnyAccount = 0, Admin = 1, Sell = 2, Purchase = 4 };

// AnyAccount passes every account; otherwise one matching flag is enough. Example: Admin | Sell
// passes an account with sell == 1 and admin == 0.
bool holds(const Account& acc, int rights)
{
    return rights == AnyAccount || ((rights & Admin) && acc.admin == 1) || ((rights & Sell) && acc.sell == 1)
        || ((rights & Purchase) && acc.purchase == 1);
}

// A sale is at most 10,000,000 yuan; with at most 100,000 pieces a line, any sum of
// totals over the years stays far from the 64-bit limits (see sumMoney).
constexpr std::int64_t kMaxSaleTotal = 10000000LL * money::kUnit;
// A single unit price may reach the whole-sale limit; pcAddGoods also bounds quantity times
// purchase price.
constexpr std::int64_t kMaxPrice = kMaxSaleTotal;

// Audit text for a member price; "no" matches what pcBarSearch sends when there is none.
std::string priceText(const std::optional<std::int64_t>& units)
{
    return units ? money::format(*units) : std::string("no");
}

// The requests a till makes before it has a session.
bool openEndpoint(const std::string& path)
{
    // These run without a bearer session; handle checks all other paths before running them.
    return path == "pcLogin" || path == "pcIsLogin" || path == "pcNotice";
}

// Needs exactly one Authorization header, looked up by its lowercase name. The "bearer " scheme is
// matched case-insensitively and spaces around the secret are trimmed. Example: "Bearer  abc "
// gives "abc". Any other form gives an empty string, which handle treats as no session.
std::string bearerSecret(const ShopHeaders& headers)
{
    const auto range = headers.equal_range("authorization");
    if (range.first == range.second || std::next(range.first) != range.second)
        return {};
    std::string value = range.first->second;
    if (value.size() < 7)
        return {};
    std::string scheme = value.substr(0, 7);
    for (char& ch : scheme)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (scheme != "bearer ")
        return {};
    value.erase(0, 7);
    while (!value.empty() && value.front() == ' ')
        value.erase(0, 1);
    while (!value.empty() && value.back() == ' ')
        value.pop_back();
    return value;
}

// SUM of a money column that cannot overflow however many rows there are: whole yuan and
// ten-thousandths are summed apart (each row is at most kMaxSaleTotal, so the yuan sum
// holds more than 900 billion maximal sales) and joined in 128 bits.
std::string sumMoney(Db& db, const char* sql, std::int64_t from, std::int64_t to)
{
    // The query must return two columns: the sum of whole units and the sum of remainders, bound
    // to a from/to time range. Example at 10000 units per yuan: totals 12345 and 7655 give yuan
    // sums 1 + 0 and remainder sums 2345 + 7655 = 10000, so units = 20000, which prints as "2".
    auto q = db.prepare(sql);
    q.bind(1, from).bind(2, to);
    q.step();
    const __int128 units = static_cast<__int128>(q.integer(0)) * money::kUnit + q.integer(1);
    // The magnitude is taken in unsigned 128 bits and the sign is printed apart, so negating the
    // most negative value cannot overflow.
    const bool negative = units < 0;
    unsigned __int128 rest = negative ? -static_cast<unsigned __int128>(units) : units;
    const auto fraction = static_cast<std::int64_t>(rest % money::kUnit);
    unsigned __int128 whole = rest / money::kUnit;
    std::string digits;
    // do/while writes "0" when the whole part is zero.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(whole % 10)));
        whole /= 10;
    } while (whole);
    std::string text = (negative ? "-" : "") + digits;
    // A zero fraction adds no decimal point; otherwise format is given 1 + fraction, so the
    // leading "1" can be dropped and only the decimals are kept.
    if (fraction) {
        std::string frac = money::format(fraction + money::kUnit); // "1.x": its decimals are the fraction's
        text += frac.substr(1);
    }
    return text;
}

constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
// A till may repeat a sale for 30 days (its outbox keeps trying); keys live a little longer.
constexpr std::int64_t kKeyLifetimeMs = 35 * kDayMs;
// Keys are pruned at most once an hour per service; pruneKeys compares against this.
constexpr std::int64_t kKeyPruneIntervalMs = 3600 * 1000;

} // namespace

// Per-request state built by handle. Endpoints read parameters through it and write into reply.
// The lease is kept until the Context ends, so all statements of a request, its DbTransaction and
// its named locks use one connection.
struct ShopService::Context {
    ShopService& service;
    const ShopParams& params;
    const ShopHeaders& headers;
    // Taken once per request, so every timestamp written by one request agrees.
    std::int64_t now;
    // Stays empty for the open endpoints, which never call account().
    std::string sessionPhone; // the account whose session the request carries
    json reply = json::object();
    // Set from a recorded idempotency key; handle clears it on any refusal so that the refusal
    // envelope goes out instead.
    std::optional<std::string> storedBody; // a repeated request: this body goes out as it was
    std::optional<DbPool::Lease> lease;

    // Leases a connection on first use, so requests that never touch the database hold none.
    Db& db()
    {
        if (!lease)
            lease.emplace(service.m_storage->db());
        return **lease;
    }

    // Returns nullopt only when the key is absent. A repeated key, invalid UTF-8 or more than
    // maxCharacters code points is refused with "400". An empty value comes back as an empty
    // string.
    std::optional<std::string> optional(const std::string& key, size_t maxCharacters = 64) const
    {
        const auto range = params.equal_range(key);
        if (range.first == range.second)
            return std::nullopt;
        if (std::next(range.first) != range.second)
            refuse("400", "参数重复: " + key);
        const std::string& value = range.first->second;
        if (!validUtf8(value))
            refuse("400", "参数含有无效字符: " + key);
        if (characters(value) > maxCharacters)
            refuse("400", "参数过长: " + key);
        return value;
    }

    std::string need(const std::string& key, size_t maxCharacters = 64) const
    {
        // Only absence is refused here; an empty value passes, and pcAddGoods relies on this for
        // an empty name.
        auto value = optional(key, maxCharacters);
        if (!value)
            refuse("400", "缺少参数: " + key);
        return *value;
    }

    std::int64_t needMoney(const std::string& key) const
    {
        const std::string text = need(key);
        // money::parse gives the amount in units; range checks are left to each endpoint.
        auto units = money::parse(text);
        if (!units)
            refuse("400", "金额格式错误: " + key + "=" + text);
        return *units;
    }

    // The calling account: the one of the session, named by "phone" as well, holding
    // one of the rights. Whether another phone exists is not told.
    Account account(int rights = AnyAccount)
    {
        // Three checks in order: the phone must be the session's, its account must still exist,
        // and it must hold one of the rights. All three answer with kNoRight and differ only in
        // the logged detail.
        const std::string phone = need("phone");
        if (phone != sessionPhone)
            refuse("403", kNoRight, "phone " + phone + " sent with a session of " + sessionPhone);
        auto acc = accounts::find(db(), phone);
        if (!acc)
            refuse("403", kNoRight, "the account of the session is gone: " + phone);
        if (!holds(*acc, rights))
            refuse("403", kNoRight, phone + " lacks the right");
        return *acc;
    }

    // The account a sale is recorded under: as a rule the session's. A till may also
    // deliver a sale kept from an earlier login of another account of this shop; that
    // account must exist and be allowed to sell.
    Account seller()
    {
        // For the session's own phone the full account() check applies; for another phone that
        // account must exist and hold Admin or Sell.
        const std::string phone = need("phone");
        if (phone == sessionPhone)
            return account(Admin | Sell);
        auto acc = accounts::find(db(), phone);
        if (!acc || !holds(*acc, Admin | Sell))
            refuse("403", kNoRight, "sale for " + phone + " under a session of " + sessionPhone);
        return *acc;
    }

    // The Idempotency-Key header, when the request has one; refused when it is malformed.
    std::optional<std::string> idempotencyKey() const
    {
        // Header names are looked up in lowercase. A repeated header or a key that
        // idempotency::validKey refuses ends the request with "400".
        const auto range = headers.equal_range("idempotency-key");
        if (range.first == range.second)
            return std::nullopt;
        if (std::next(range.first) != range.second || !idempotency::validKey(range.first->second))
            refuse("400", "请求编号无效");
        return range.first->second;
    }

    std::string body() const
    {
        // A repeated request gets the stored bytes unchanged rather than a newly built reply.
        if (storedBody)
            return *storedBody;
        // The replace handler turns invalid UTF-8 from the database into replacement characters
        // instead of throwing during dump.
        return reply.dump(-1, ' ', false, json::error_handler_t::replace);
    }

    void ok(const std::string& msg = "ok")
    {
        // Endpoints call this before adding their "data" fields; the envelope keys stay "status"
        // and "msg".
        reply["status"] = "200";
        reply["msg"] = msg;
    }
};

ShopService::ShopService(ShopOptions options)
    : m_options(std::move(options))
    , m_storage(std::make_unique<ShopStorage>(m_options.databasePath, m_options.connections, m_options.sync))
    , m_pairing(m_options.tokenLifetimeMs)
    , m_payments(m_options.paymentDelayMs)
    , m_keysPrunedMs(now())
{
    // On PostgreSQL the pairing keeps its state through the database, so several instances on one
    // database see the same login tokens.
    if (m_storage->engine() == DbEngine::Postgres)
        m_pairing.shareThrough([this] { return m_storage->db(); });
    // The endpoint table must be filled before the first handle call.
    registerEndpoints();
    auto db = m_storage->db();
    // Keys older than the lifetime are dropped at start; m_keysPrunedMs was set to the same now,
    // so the first pruneKeys within the hour skips.
    idempotency::prune(*db, m_keysPrunedMs - kKeyLifetimeMs);
}

ShopService::~ShopService() = default;

std::int64_t ShopService::now() const
{
    // An injected clock (ShopOptions::nowMs) replaces the system clock when set.
    if (m_options.nowMs)
        return m_options.nowMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

ShopReply ShopService::errorReply(int http, const std::string& msg)
{
    // Used where the HTTP status itself is the answer (404, 401); the envelope status repeats the
    // code.
    return ShopReply { http, envelope(std::to_string(http), msg).dump() };
}

ShopReply ShopService::handle(const std::string& path, const ShopParams& params, const ShopHeaders& headers)
{
    auto it = m_endpoints.find(path);
    // The path is cut to 64 bytes before it is echoed back.
    if (it == m_endpoints.end())
        return errorReply(404, "未知的接口: " + path.substr(0, 64));
    Context ctx { *this, params, headers, now() };
    try {
        // Every path but pcLogin, pcIsLogin and pcNotice needs a live bearer session. The
        // session's phone is what account() later compares the "phone" parameter with.
        if (!openEndpoint(path)) {
            const std::string secret = bearerSecret(headers);
            if (secret.empty())
                throw SessionRefusal { "no bearer session" };
            // The session is looked up on the request's leased connection, the same one the
            // endpoint will use.
            auto session = sessions::use(ctx.db(), secret, ctx.now);
            if (!session)
                throw SessionRefusal { "unknown, expired or revoked session" };
            ctx.sessionPhone = session->phone;
        }
        it->second(ctx);
    } catch (const SessionRefusal& r) {
        log("/" + path + " 401: " + r.detail);
        // This and the unknown path are the only answers whose HTTP status is not 200.
        return errorReply(401, kSessionEnded);
    } catch (const Refusal& r) {
        if (!r.detail.empty())
            log("/" + path + " " + r.status + ": " + r.detail);
        // Clears a stored body taken before the refusal, so the till gets this refusal and not the
        // stored reply.
        ctx.storedBody.reset();
        ctx.reply = envelope(r.status, r.msg);
    } catch (const std::exception& e) {
        // Storage failures: the transaction has rolled back; nothing half-written stays.
        ctx.storedBody.reset();
        // The till gets a fixed message; the exception text goes only to the options' log, without
        // the "refused: " prefix.
        ctx.reply = envelope("500", "服务器内部错误");
        if (m_options.log)
            m_options.log("internal error at /" + path + ": " + e.what());
    }
    // Refusals and internal errors also travel with HTTP 200; the till reads the outcome from the
    // envelope's "status".
    return ShopReply { 200, ctx.body() };
}

// Refusals of sessions and rights: who tried what, for the shop's owner to look into.
void ShopService::log(const std::string& line) const
{
    // Without a log callback, refusals go to standard error so they are never lost.
    if (m_options.log)
        m_options.log("refused: " + line);
    else
        std::cerr << "tallyo-server: refused: " << line << std::endl;
}

void ShopService::pruneKeys(Db& db, std::int64_t nowMs)
{
    // Skips when less than an hour has passed since the last prune. A clock that went backwards
    // (nowMs below last) also prunes. Example: last 0, now 3,600,000 ms reaches the interval.
    std::int64_t last = m_keysPrunedMs.load();
    if (nowMs >= last && nowMs - last < kKeyPruneIntervalMs)
        return;
    // One request thread prunes; the others go on without waiting for it.
    if (!m_keysPrunedMs.compare_exchange_strong(last, nowMs))
        return;
    try {
        // Runs on the request's connection before the sale's transaction opens, so a prune failure
        // cannot roll back a sale.
        idempotency::prune(db, nowMs - kKeyLifetimeMs);
    } catch (const std::exception&) {
        // Old keys harm nobody for a while: the request goes on, a later one prunes.
        m_keysPrunedMs = last;
    }
}

void ShopService::registerEndpoints()
{
    // Each endpoint is a handler taking the request's Context; handle finds it by path without the
    // leading '/'.
    auto& e = m_endpoints;

    // --- login pairing and rights -------------------------------------------------
    e["pcIsLogin"] = [this](Context& c) {
        // The till polls with the token shown as its QR code; the client address travels in
        // kClientAddressHeader and is empty when the header is missing.
        const std::string token = c.need("token");
        const auto from = c.headers.find(kClientAddressHeader);
        const auto state = m_pairing.touch(token, c.now, from == c.headers.end() ? std::string() : from->second);
        if (state == LoginPairing::State::Paired) {
            // When another poll has already claimed the token, claim returns nothing and the
            // switch below answers with the waiting refusal.
            if (auto phone = m_pairing.claim(token, c.now)) {
                auto& db = c.db();
                // The session and its audit entry are written in one transaction, so neither is
                // kept without the other.
                DbTransaction tx(db);
                const std::string secret = sessions::create(db, *phone, c.now);
                audit::record(db, c.now, *phone, "session created", *phone);
                tx.commit();
                c.ok("登录成功");
                c.reply["data"] = { { "phone", *phone } };
                // This secret is what the till sends afterwards as its bearer session.
                c.reply["session"] = secret;
                return;
            }
        }
        // refuse never returns, so the cases need no break.
        switch (state) {
        case LoginPairing::State::Invalid:
            refuse("400", "无效的登录码");
        case LoginPairing::State::Expired:
            refuse("401", "登录码已过期");
        case LoginPairing::State::Claimed:
            refuse("401", "登录码已使用");
        case LoginPairing::State::Full:
            refuse("503", "服务器繁忙,请稍后再试");
        case LoginPairing::State::Limited:
            refuse("429", "请求过于频繁,请稍后再试");
        // Covers Waiting, and a Paired token whose claim went to another poll.
        default:
            refuse("401", "等待扫码登录");
        }
    };
    e["pcGetAccess"] = [](Context& c) {
        // Only the session's own rights: another phone gets the same answer whether it exists or not.
        const Account acc = c.account();
        c.ok();
        c.reply["data"] = { { "admin", acc.admin }, { "purchase", acc.purchase }, { "sell", acc.sell } };
    };
    e["pcNotice"] = [](Context& c) {
        json data = json::array();
        // Only the newest notice is sent; "data" stays an empty array when there is none.
        auto q = c.db().prepare("SELECT text FROM notices ORDER BY id DESC LIMIT 1");
        if (q.step())
            data.push_back({ { "text", q.text(0) } });
        c.ok();
        c.reply["data"] = data;
    };

    // --- categories and goods -----------------------------------------------------
    e["pconeList"] = [](Context& c) {
        // Called only for its session and phone check; the account itself is not needed.
        c.account();
        json data = json::array();
        auto q = c.db().prepare("SELECT id, name FROM categories WHERE parent_id IS NULL ORDER BY id");
        while (q.step())
            data.push_back({ { "id", q.integer(0) }, { "name", q.text(1) } });
        c.ok();
        c.reply["data"] = data;
    };
    e["pctwoList"] = [](Context& c) {
        c.account();
        const std::string pidText = c.need("pid");
        auto pid = parseWholeNumber(pidText);
        if (!pid)
            refuse("400", "pid 必须是整数: " + pidText);
        json data = json::array();
        auto q = c.db().prepare("SELECT id, name FROM categories WHERE parent_id = ? ORDER BY id");
        q.bind(1, *pid);
        while (q.step())
            data.push_back({ { "id", q.integer(0) }, { "name", q.text(1) } });
        c.ok();
        c.reply["data"] = data;
    };
    e["pcList"] = [](Context& c) {
        c.account(Admin | Purchase);
        const std::string code = c.need("bar_code");
        // Gives the goods' first- and second-level category; in "twolist", "pid" carries the
        // second-level id.
        auto q = c.db().prepare("SELECT one.id, one.name, two.id, two.name FROM goods g "
                                "JOIN categories two ON two.id = g.type_id "
                                "LEFT JOIN categories one ON one.id = two.parent_id WHERE g.bar_code = ?");
        q.bind(1, code);
        if (!q.step())
            refuse("401", "商品不存在");
        c.ok();
        c.reply["onelist"] = { { "id", q.integer(0) }, { "name", q.text(1) } };
        c.reply["twolist"] = { { "pid", q.integer(2) }, { "name", q.text(3) } };
    };
    e["pcBarSearch"] = [](Context& c) {
        c.account();
        const std::string code = c.need("bar_code");
        // Accepted and checked (length, UTF-8, no repeat) but not used.
        c.optional("tdsourcetag");
        auto q = c.db().prepare("SELECT name, price, vip_price, in_price, stock, unit FROM goods WHERE bar_code = ?");
        q.bind(1, code);
        if (!q.step())
            refuse("401", "商品不存在");
        c.ok();
        c.reply["data"] = { { "bar_code", code }, { "name", q.text(0) }, { "price", money::format(q.integer(1)) },
            { "vip_price", q.isNull(2) ? std::string("no") : money::format(q.integer(2)) },
            { "in_price", money::format(q.integer(3)) }, { "stock", q.integer(4) }, { "unit", q.text(5) } };
    };
    e["pcGetBarCode"] = [](Context& c) {
        c.account(Admin | Purchase);
        auto& db = c.db();
        // Each request seeds its own generator, so no generator state is shared between threads.
        std::random_device device;
        std::mt19937_64 gen(device());
        // Up to ten random digits, zero-padded to ten below.
        std::uniform_int_distribution<std::uint64_t> pick(0, 9999999999ULL);
        DbTransaction tx(db);
        // The second digit cycles with the attempt. Example: attempt 3 and pick 42 give
        // "230000000042", which has the check digit 9, so the code is "2300000000429".
        for (int attempt = 0; attempt < 100; ++attempt) {
            // "20".."29" are the in-store prefixes of EAN-13: never a manufacturer's code.
            std::string digits = std::to_string(pick(gen));
            const std::string code
                = ean13("2" + std::to_string(attempt % 10) + std::string(10 - digits.size(), '0') + digits);
            // Codes already handed out count as used too, so a code issued but not yet stocked in
            // is not issued twice; ?1 binds the one code to both selects.
            auto used = db.prepare("SELECT 1 FROM goods WHERE bar_code = ?1 UNION ALL "
                                   "SELECT 1 FROM issued_codes WHERE bar_code = ?1");
            used.bind(1, code);
            if (used.step())
                continue;
            // The code is recorded before commit, inside the same transaction as the check.
            db.prepare("INSERT INTO issued_codes(bar_code, at_ms) VALUES(?, ?)").bind(1, code).bind(2, c.now).run();
            tx.commit();
            c.ok();
            c.reply["bar_code"] = code;
            return;
        }
        // Reached only when all 100 candidates were taken; nothing was recorded, since no commit
        // ran.
        refuse("500", "无法生成新的条码");
    };
    // Adds new goods or restocks existing ones under one bar code, with an audit trail of price
    // changes and of each stock-in.
    e["pcAddGoods"] = [](Context& c) {
        const Account acc = c.account(Admin | Purchase);
        const std::string code = c.need("bar_code");
        if (!validCode(code))
            refuse("400", "条码格式错误: " + code);
        // Up to 60 characters; an empty name keeps the existing goods' name and is refused for new
        // goods.
        const std::string name = c.need("name", 60);
        const std::string typeText = c.need("TypeId");
        const auto typeId = parseWholeNumber(typeText);
        if (!typeId)
            refuse("400", "TypeId 必须是整数: " + typeText);
        const std::int64_t inPrice = c.needMoney("in_price");
        const std::int64_t price = c.needMoney("price");
        const std::string unit = c.need("unit", 10);
        const std::string stockText = c.need("stock");
        const auto quantity = parseWholeNumber(stockText);
        // Example: "0", "-5" or "1000001" are refused.
        if (!quantity || *quantity <= 0 || *quantity > 1000000)
            refuse("400", "入库数量必须是 1 到 1000000 的整数: " + stockText);
        std::optional<std::int64_t> vipPrice;
        // Without is_vip, or with "0", the goods get no member price.
        if (auto isVip = c.optional("is_vip")) {
            if (*isVip == "1")
                vipPrice = c.needMoney("vip_price");
            else if (*isVip != "0")
                refuse("400", "is_vip 只能是 0 或 1");
        }
        // Bounded so that sale totals and purchase sums stay exact (see sumMoney).
        if (inPrice > kMaxPrice || price > kMaxPrice || (vipPrice && *vipPrice > kMaxPrice)
            || static_cast<__int128>(inPrice) * *quantity > kMaxSaleTotal)
            refuse("400", "金额超出范围");
        auto& db = c.db();
        DbTransaction tx(db);
        // Two stock-ins of the same new goods at once: the second finds the goods added.
        db.lockName("goods " + code);
        {
            // TypeId must name a second-level category, one that has a parent.
            auto q = db.prepare("SELECT 1 FROM categories WHERE id = ? AND parent_id IS NOT NULL");
            q.bind(1, *typeId);
            if (!q.step())
                refuse("400", "商品类型不存在: " + typeText);
        }
        auto describe = [](const std::string& goodsName, std::int64_t in, std::int64_t sale,
                            const std::optional<std::int64_t>& member) {
            return goodsName + ", purchase price " + money::format(in) + ", price " + money::format(sale)
                + ", member price " + priceText(member);
        };
        bool exists = false;
        std::string before, keptName = name;
        {
            auto q = db.prepare("SELECT name, in_price, price, vip_price FROM goods WHERE bar_code = ?");
            q.bind(1, code);
            exists = q.step();
            if (exists) {
                before = describe(q.text(0), q.integer(1), q.integer(2),
                    q.isNull(3) ? std::nullopt : std::optional<std::int64_t>(q.integer(3)));
                // The audit describes the name that will actually be kept.
                if (name.empty())
                    keptName = q.text(0);
            }
        }
        const std::string after = describe(keptName, inPrice, price, vipPrice);
        // A new goods entry is always audited; existing goods are audited only when name or prices
        // changed; every call records the stock-in itself.
        if (!exists)
            audit::record(db, c.now, acc.phone, "goods added", code, after);
        else if (after != before)
            audit::record(db, c.now, acc.phone, "goods changed", code, before + " -> " + after);
        audit::record(
            db, c.now, acc.phone, "stock in", code, std::to_string(*quantity) + " at " + money::format(inPrice));
        if (exists) {
            // Stock is raised relative to the stored value, so concurrent stock-ins both count; ?1
            // = '' keeps the stored name.
            db.prepare("UPDATE goods SET name = CASE WHEN ?1 = '' THEN name ELSE ?1 END, type_id = ?2, unit = ?3, "
                       "in_price = ?4, price = ?5, vip_price = ?6, stock = stock + ?7 WHERE bar_code = ?8")
                .bind(1, name)
                .bind(2, *typeId)
                .bind(3, unit)
                .bind(4, inPrice)
                .bind(5, price)
                .bind(6, vipPrice)
                .bind(7, *quantity)
                .bind(8, code)
                .run();
        } else {
            // Refused after the audit calls, but inside the uncommitted transaction, so none of
            // them is kept.
            if (name.empty())
                refuse("400", "新商品需要填写名称");
            db.prepare("INSERT INTO goods(bar_code, name, type_id, unit, in_price, price, vip_price, stock) "
                       "VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
                .bind(1, code)
                .bind(2, name)
                .bind(3, *typeId)
                .bind(4, unit)
                .bind(5, inPrice)
                .bind(6, price)
                .bind(7, vipPrice)
                .bind(8, *quantity)
                .run();
        }
        // These rows feed the purchase totals of pcDsale, pcMsale and pcqsale as quantity times
        // purchase price.
        db.prepare("INSERT INTO stock_ins(bar_code, quantity, in_price, account, at_ms) VALUES(?, ?, ?, ?, ?)")
            .bind(1, code)
            .bind(2, *quantity)
            .bind(3, inPrice)
            .bind(4, acc.phone)
            .bind(5, c.now)
            .run();
        std::int64_t stock = 0;
        {
            // Read back after the update, so the reply shows the stock including this stock-in.
            auto q = db.prepare("SELECT stock FROM goods WHERE bar_code = ?");
            q.bind(1, code);
            q.step();
            stock = q.integer(0);
        }
        tx.commit();
        c.ok(exists ? "库存已增加" : "商品已入库");
        c.reply["data"] = { { "bar_code", code }, { "stock", stock } };
    };

    // --- members -----------------------------------------------------------------
    e["pcIntegralQuery"] = [](Context& c) {
        c.account(Admin | Sell);
        const std::string vip = c.need("viphone");
        auto q = c.db().prepare("SELECT points FROM members WHERE phone = ?");
        q.bind(1, vip);
        if (!q.step())
            refuse("401", "会员不存在");
        // The whole reply is replaced: "msg" becomes an object with the points as a string, and
        // "data" carries them as a number.
        c.reply = { { "status", "200" }, { "msg", { { "inttegral", std::to_string(q.integer(0)) } } },
            { "data", { { "phone", vip }, { "points", q.integer(0) } } } };
    };
    e["pcSetAddUser"] = [](Context& c) {
        c.account(Admin | Sell);
        const std::string vip = c.need("viphone");
        // Example: "1234" (4 digits) and "12a45" are refused.
        if (!allDigits(vip) || vip.size() < 5 || vip.size() > 20)
            refuse("400", "会员号码必须是 5 到 20 位数字");
        auto& db = c.db();
        DbTransaction tx(db);
        // ON CONFLICT DO NOTHING with changes() tells an existing member in one statement, with no
        // read that could race a concurrent insert.
        db.prepare("INSERT INTO members(phone, points, created_ms) VALUES(?, 0, ?) ON CONFLICT DO NOTHING")
            .bind(1, vip)
            .bind(2, c.now)
            .run();
        if (db.changes() == 0)
            refuse("401", "会员已存在");
        // Audited under the session's phone, which account() has already matched.
        audit::record(db, c.now, c.sessionPhone, "member added", vip);
        tx.commit();
        c.ok("会员添加成功");
    };
    e["pcSetIntegral"] = [](Context& c) {
        const Account acc = c.account(Admin | Sell);
        const std::string vip = c.need("viphone");
        const std::string text = c.need("integral");
        const auto points = parseWholeNumber(text);
        // From 0 to one trillion points.
        if (!points || *points < 0 || *points > 1000000000000LL)
            refuse("400", "积分必须是非负整数: " + text);
        // If-Match: the balance as the till read it. A balance changed since (a sale's
        // credit in between) refuses the write instead of losing the credit.
        std::optional<std::int64_t> expected;
        {
            // Optional; one header holding a whole non-negative number, with or without
            // surrounding quotes. Example: "\"120\"" gives 120.
            const auto range = c.headers.equal_range("if-match");
            if (range.first != range.second) {
                std::string value = range.first->second;
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                    value = value.substr(1, value.size() - 2);
                expected = parseWholeNumber(value);
                if (std::next(range.first) != range.second || !expected || *expected < 0)
                    refuse("400", "If-Match 无效");
            }
        }
        auto& db = c.db();
        DbTransaction tx(db);
        // The row stays locked until commit, so a sale crediting this member waits and its credit
        // is not overwritten.
        const std::int64_t current = memberPoints(db, vip);
        // Answers "412" when the balance differs from the one the till read.
        if (expected && *expected != current)
            refuse("412", "积分已变化,请重新查询");
        // Staff redeem points (the balance goes down); only the owner raises a balance.
        if (*points > current && acc.admin != 1)
            refuse("403", "权限不足: 只有店主可以增加积分");
        db.prepare("UPDATE members SET points = ? WHERE phone = ?").bind(1, *points).bind(2, vip).run();
        audit::record(
            db, c.now, acc.phone, "points set", vip, std::to_string(current) + " -> " + std::to_string(*points));
        tx.commit();
        c.ok("积分已设置");
        c.reply["data"] = { { "phone", vip }, { "points", *points } };
    };
    e["pcSetDelUser"] = [](Context& c) {
        c.account(Admin);
        const std::string vip = c.need("viphone");
        auto& db = c.db();
        DbTransaction tx(db);
        // Refuses an unknown member and keeps the balance for the audit entry.
        const std::int64_t points = memberPoints(db, vip);
        db.prepare("DELETE FROM members WHERE phone = ?").bind(1, vip).run();
        audit::record(db, c.now, c.sessionPhone, "member deleted", vip, std::to_string(points) + " points");
        tx.commit();
        c.ok("会员已删除");
    };

    // --- sales and payment -------------------------------------------------------
    e["pcPayOutStock"] = [this](Context& c) {
        // The key is checked first, so a malformed key is refused before anything else is read.
        const auto key = c.idempotencyKey();
        const Account acc = c.seller();
        // The line list may run to 20000 characters; each line is "code x quantity".
        const std::string desc = c.need("orderdesc", 20000);
        const std::int64_t total = c.needMoney("allprice");
        if (total > kMaxSaleTotal)
            refuse("400", "订单金额超出范围");
        // An empty or absent viphone makes a sale without a member.
        const std::string vip = c.optional("viphone").value_or("");
        // "code x quantity" lines joined by "*": parse all before writing anything.
        std::vector<std::pair<std::string, std::int64_t>> lines;
        size_t start = 0;
        // Items are split on '*'. A trailing '*' leaves an empty item, which has no 'x' and is
        // refused. rfind takes the last 'x', so "ax1x2" gives code "ax1" and quantity 2.
        while (start <= desc.size()) {
            size_t end = desc.find('*', start);
            if (end == std::string::npos)
                end = desc.size();
            const std::string item = desc.substr(start, end - start);
            const size_t x = item.rfind('x');
            if (x == std::string::npos)
                refuse("400", "订单描述格式错误: " + item);
            const std::string code = item.substr(0, x);
            const auto qty = parseWholeNumber(item.substr(x + 1));
            if (!validCode(code) || !qty || *qty <= 0 || *qty > 100000)
                refuse("400", "订单描述格式错误: " + item);
            lines.emplace_back(code, *qty);
            if (lines.size() > 1000)
                refuse("400", "订单行过多");
            start = end + 1;
        }
        auto& db = c.db();
        // Pruning runs before the transaction and only for requests that carry a key.
        if (key)
            pruneKeys(db, c.now);
        DbTransaction tx(db);
        // Checked inside the write transaction: of two requests with the same key (on
        // this instance or another one on the same database), the second waits for the
        // first to commit and then finds its key.
        if (key) {
            // A second request with the same key waits on this lock until the first commits, then
            // finds its recorded reply.
            db.lockName("pcPayOutStock " + *key);
            if (auto seen = idempotency::find(db, "pcPayOutStock", *key)) {
                // A key used by another account is refused, so one account cannot fetch another's
                // reply.
                if (seen->account != acc.phone)
                    refuse("409", "请求冲突");
                // The earlier reply goes out unchanged and nothing new is written.
                c.storedBody = seen->reply;
                return;
            }
        }
        bool member = false;
        if (!vip.empty()) {
            auto q = db.prepare("SELECT 1 FROM members WHERE phone = ?");
            q.bind(1, vip);
            // A viphone that is not a member still allows the sale, but earns no points.
            member = q.step();
        }
        // The total must agree with the server's prices: the sum of the lines it knows,
        // at member prices for a member, exactly; with lines it does not know (no-code
        // goods, priced at the till) at least that sum. A member gone since the till read
        // it may still have been given member prices.
        std::vector<std::string> names;
        // 128 bits, since 1000 lines of 100,000 pieces at kMaxPrice can exceed 64 bits.
        __int128 atPrice = 0, atMemberPrice = 0;
        bool unknownLines = false;
        for (const auto& [code, qty] : lines) {
            auto q = db.prepare("SELECT name, price, COALESCE(vip_price, price) FROM goods WHERE bar_code = ?");
            q.bind(1, code);
            // An unknown code gets an empty name, which keeps names aligned with lines by index.
            if (!q.step()) {
                unknownLines = true;
                names.emplace_back();
                continue;
            }
            names.push_back(q.text(0));
            atPrice += static_cast<__int128>(q.integer(1)) * qty;
            atMemberPrice += static_cast<__int128>(q.integer(2)) * qty;
        }
        // Exact when every line is known; at least the known sum when some are priced at the till.
        auto agrees = [&](__int128 known) { return unknownLines ? total >= known : total == known; };
        // Example, two pieces at price 5 and member price 4: a member must pay 8; an unknown
        // viphone may pay 10 or 8; no viphone must pay 10.
        const bool agreed = member ? agrees(atMemberPrice) : agrees(atPrice) || (!vip.empty() && agrees(atMemberPrice));
        if (!agreed) {
            // Clamped to 64 bits only for the logged detail.
            const auto known = static_cast<std::int64_t>(
                std::min<__int128>(member ? atMemberPrice : atPrice, std::numeric_limits<std::int64_t>::max()));
            refuse("400", "订单金额与商品价格不符",
                "allprice " + money::format(total) + ", the known lines come to " + money::format(known)
                    + (unknownLines ? " and more" : ""));
        }
        // One point per whole yuan paid by a member.
        const std::int64_t points = member ? total / money::kUnit : 0;
        std::int64_t orderId = 0;
        {
            // RETURNING id gives the new order's id from the first step.
            auto insert = db.prepare("INSERT INTO orders(account, member, total, points, description, at_ms) "
                                     "VALUES(?, ?, ?, ?, ?, ?) RETURNING id");
            insert.bind(1, acc.phone).bind(2, vip).bind(3, total).bind(4, points).bind(5, desc).bind(6, c.now);
            insert.step();
            orderId = insert.integer(0);
            insert.run();
        }
        // Only a sale recorded for another account gets this audit entry, under the session's
        // phone.
        if (acc.phone != c.sessionPhone)
            audit::record(db, c.now, c.sessionPhone, "sale delivered for another account", std::to_string(orderId),
                "recorded for " + acc.phone + ", total " + money::format(total));
        // Relative updates inside the write transaction: two tills selling the same goods
        // at once both count. The rows are taken in the order of their codes, so that two
        // sales of the same goods on a shared database wait for each other, never in a circle.
        std::map<std::string, std::int64_t> sold;
        // Duplicate codes are added up, and std::map orders codes ascending, which fixes the lock
        // order. Codes missing from goods match no row.
        for (const auto& [code, qty] : lines)
            sold[code] += qty;
        for (const auto& [code, qty] : sold)
            db.prepare("UPDATE goods SET stock = stock - ? WHERE bar_code = ?").bind(1, qty).bind(2, code).run();
        // Lines are kept as sent, in their order, with each goods' name at the time of sale.
        for (size_t i = 0; i < lines.size(); ++i) {
            const auto& [code, qty] = lines[i];
            const std::string& name = names[i];
            db.prepare("INSERT INTO order_lines(order_id, bar_code, name, quantity) VALUES(?, ?, ?, ?)")
                .bind(1, orderId)
                .bind(2, code)
                .bind(3, name)
                .bind(4, qty)
                .run();
        }
        std::int64_t balance = 0;
        if (member) {
            // Credited relative to the stored balance, then read back for the reply.
            db.prepare("UPDATE members SET points = points + ? WHERE phone = ?").bind(1, points).bind(2, vip).run();
            auto q = db.prepare("SELECT points FROM members WHERE phone = ?");
            q.bind(1, vip);
            q.step();
            balance = q.integer(0);
        }
        // A viphone that is not a member gets a message saying the sale was recorded without
        // points.
        c.ok(vip.empty() || member ? "销售已记录" : "销售已记录; 会员不存在, 未积分");
        c.reply["data"] = { { "order_id", orderId }, { "points_added", points } };
        if (member)
            c.reply["data"]["member_points"] = balance;
        // The key and the sale are committed together: after a crash both are there or neither.
        if (key)
            idempotency::record(db, "pcPayOutStock", *key, acc.phone, c.body(), c.now);
        tx.commit();
    };
    e["pcGoPay"] = [this](Context& c) {
        // The key identifies the sale, not a single payment attempt.
        const auto saleId = c.idempotencyKey();
        const Account acc = c.account(Admin | Sell);
        const std::int64_t fee = c.needMoney("total_feel");
        if (fee <= 0)
            refuse("400", "支付金额必须大于 0");
        const std::string code = c.need("auth_code");
        // Example: a nine-digit code is refused.
        if (!allDigits(code) || code.size() < 10 || code.size() > 32)
            refuse("400", "付款码必须是 10 到 32 位数字");
        auto& db = c.db();
        DbTransaction tx(db);
        // Payments of one sale are handled one request at a time.
        if (saleId)
            db.lockName("pcGoPay " + *saleId);
        std::string orderNo;
        std::int64_t orderFee = fee;
        // With the sale's key a customer is charged once per sale: a repeat gets the
        // payment it made before, a paid sale is not charged again, and a new code
        // replaces a pending one only after that one is cancelled.
        if (saleId) {
            // Payments made by another account for this sale are refused with "409".
            const auto payments = m_payments.ofSale(db, *saleId, c.now);
            for (const auto& p : payments)
                if (p.account != acc.phone)
                    refuse("409", "请求冲突");
            // A hash of the sale id and code recognises the same code being sent again for this
            // sale.
            const std::string hash = SandboxPayProvider::codeHash(*saleId, code);
            const SandboxPayProvider::Payment* answer = nullptr;
            // Precedence: a paid payment, then one with the same code, then a pending one that
            // turns out paid.
            for (const auto& p : payments)
                if (!answer && p.state == SandboxPayProvider::State::Paid)
                    answer = &p;
            for (const auto& p : payments)
                if (!answer && p.codeHash == hash)
                    answer = &p;
            // Pending payments under other codes are cancelled; one that can no longer be
            // cancelled because it was paid meanwhile becomes the answer.
            for (const auto& p : payments) {
                if (answer || p.state != SandboxPayProvider::State::Pending)
                    continue;
                // Paid in the meantime: that payment is the sale's, nothing new is charged.
                if (!m_payments.cancel(db, p.outTradeNo, c.now)
                    && m_payments.state(db, p.outTradeNo, c.now) == SandboxPayProvider::State::Paid)
                    answer = &p;
            }
            if (answer) {
                orderNo = answer->outTradeNo;
                orderFee = answer->totalFee;
            }
        }
        // A new payment is submitted when no answer was found, or always when there is no key.
        if (orderNo.empty())
            orderNo = m_payments.submit(db, acc.phone, code, fee, c.now, saleId.value_or(""));
        tx.commit();
        // The message is the order number itself.
        c.ok(orderNo);
        c.reply["data"]
            = { { "out_trade_no", orderNo }, { "total_fee", money::format(orderFee) }, { "sandbox", true } };
    };
    e["pcQueryOrder"] = [this](Context& c) {
        c.account(Admin | Sell);
        // An order number, or the id of the sale the payments were made for.
        const std::string orderNo = c.need("out_trade_no");
        auto& db = c.db();
        auto state = m_payments.state(db, orderNo, c.now);
        // Falls back to the sale's payments when the value is not an order number but has the form
        // of a key.
        if (state == SandboxPayProvider::State::Unknown && idempotency::validKey(orderNo))
            state = m_payments.saleState(db, orderNo, c.now);
        switch (state) {
        case SandboxPayProvider::State::Paid:
            c.ok("支付成功");
            return;
        case SandboxPayProvider::State::Pending:
            // "202" is the envelope status; the HTTP answer is still 200.
            refuse("202", "等待付款");
        case SandboxPayProvider::State::Declined:
            refuse("402", "付款被拒绝");
        case SandboxPayProvider::State::Cancelled:
            refuse("402", "付款已撤销");
        case SandboxPayProvider::State::Unknown:
            refuse("401", "订单不存在");
        }
    };

    // --- statistics ---------------------------------------------------------------
    auto ranking = [this](bool best) {
        return [this, best](Context& c) {
            c.account(Admin);
            c.optional("tdsourcetag");
            // Example: 30 days gives 30 × 86,400,000 = 2,592,000,000 ms.
            const std::int64_t since = c.now - std::int64_t(m_options.salesRankingDays) * 24 * 3600 * 1000;
            json rows = json::array();
            if (best) {
                // Only goods sold since then and still in goods; ties are ordered by bar code, top
                // ten.
                auto q = c.db().prepare(
                    "SELECT l.bar_code, g.name, SUM(l.quantity) AS n FROM order_lines l "
                    "JOIN orders o ON o.id = l.order_id JOIN goods g ON g.bar_code = l.bar_code "
                    "WHERE o.at_ms >= ? GROUP BY l.bar_code, g.name ORDER BY n DESC, l.bar_code LIMIT 10");
                q.bind(1, since);
                while (q.step())
                    rows.push_back({ { "bar_code", q.text(0) }, { "name", q.text(1) }, { "num", q.integer(2) } });
            } else {
                // Every goods entry, unsold ones counted as 0 through the LEFT JOIN, lowest ten
                // first.
                auto q = c.db().prepare(
                    "SELECT g.bar_code, g.name, COALESCE(s.n, 0) AS n FROM goods g LEFT JOIN "
                    "(SELECT l.bar_code, SUM(l.quantity) AS n FROM order_lines l JOIN orders o ON o.id = l.order_id "
                    "WHERE o.at_ms >= ? GROUP BY l.bar_code) s ON s.bar_code = g.bar_code "
                    "ORDER BY n ASC, g.bar_code LIMIT 10");
                q.bind(1, since);
                while (q.step())
                    rows.push_back({ { "bar_code", q.text(0) }, { "name", q.text(1) }, { "num", q.integer(2) } });
            }
            // No rows answers "401".
            if (rows.empty())
                refuse("401", "暂无数据");
            c.ok();
            c.reply[best ? "top" : "low"] = rows;
        };
    };
    e["pcTopsale"] = ranking(true);
    e["pcLowsale"] = ranking(false);
    auto totals = [](Period period, const char* key) {
        return [period, key](Context& c) {
            c.account(Admin);
            c.optional("tdsourcetag");
            const std::int64_t since = periodStartMs(c.now, period);
            auto& db = c.db();
            // Orders from the period's start up to now, both ends included, summed without
            // overflow.
            const std::string sales = sumMoney(db,
                "SELECT COALESCE(SUM(total / 10000), 0), COALESCE(SUM(total % 10000), 0) FROM orders "
                "WHERE at_ms >= ? AND at_ms <= ?",
                since, c.now);
            const std::string purchases = sumMoney(db,
                "SELECT COALESCE(SUM(quantity * in_price / 10000), 0), COALESCE(SUM(quantity * in_price % 10000), 0) "
                "FROM stock_ins WHERE at_ms >= ? AND at_ms <= ?",
                since, c.now);
            c.ok();
            // The key of the sales figure differs per period; the purchase figure is always
            // "inprice".
            c.reply[key] = sales;
            c.reply["inprice"] = purchases;
        };
    };
    e["pcDsale"] = totals(Period::Day, "dsale");
    e["pcMsale"] = totals(Period::Month, "msale");
    e["pcqsale"] = totals(Period::Quarter, "qsale");

    // --- attendance ---------------------------------------------------------------
    e["pcSaleClick"] = [](Context& c) {
        const Account acc = c.account();
        // Tells whether the caller has clocked in today, by local day.
        auto q = c.db().prepare("SELECT 1 FROM attendance WHERE phone = ? AND day = ?");
        q.bind(1, acc.phone).bind(2, dayText(c.now));
        const bool signedIn = q.step();
        c.ok();
        c.reply["is_sign"] = signedIn ? 1 : 0;
    };
    e["pcGoClick"] = [](Context& c) {
        const Account acc = c.account();
        auto& db = c.db();
        DbTransaction tx(db);
        // DO NOTHING with changes() == 0 refuses a second clock-in for the same phone and day.
        db.prepare("INSERT INTO attendance(phone, day, login_time) VALUES(?, ?, ?) ON CONFLICT DO NOTHING")
            .bind(1, acc.phone)
            .bind(2, dayText(c.now))
            .bind(3, timeText(c.now))
            .run();
        if (db.changes() == 0)
            refuse("401", "今日已上班打卡");
        tx.commit();
        c.ok("上班打卡成功");
        c.reply["data"] = { { "date", dayText(c.now) }, { "login_time", timeText(c.now) } };
    };
    e["pcLoginOut"] = [this](Context& c) {
        const Account acc = c.account();
        auto& db = c.db();
        DbTransaction tx(db);
        std::int64_t done = 0;
        {
            // The row is locked so that two clock-outs at once both count against the limit.
            auto q = db.prepare(
                std::string("SELECT clock_outs FROM attendance WHERE phone = ? AND day = ?") + db.rowLock());
            q.bind(1, acc.phone).bind(2, dayText(c.now));
            if (!q.step())
                refuse("402", "今日尚未上班打卡");
            done = q.integer(0);
        }
        // Example: with clockOutsPerDay 3, the fourth clock-out of a day is refused.
        if (done >= m_options.clockOutsPerDay)
            refuse("401", "今日下班打卡次数已达上限 (" + std::to_string(m_options.clockOutsPerDay) + " 次)");
        // Each clock-out overwrites login_out_time, so the row keeps the last one.
        db.prepare("UPDATE attendance SET login_out_time = ?, clock_outs = clock_outs + 1 WHERE phone = ? AND day = ?")
            .bind(1, timeText(c.now))
            .bind(2, acc.phone)
            .bind(3, dayText(c.now))
            .run();
        tx.commit();
        c.ok("下班打卡成功");
    };
    e["pcQueryLog"] = [](Context& c) {
        const Account acc = c.account();
        std::string target = c.optional("queryphone").value_or("");
        // No queryphone means the caller's own record; only an admin may name another phone.
        if (target.empty())
            target = acc.phone;
        if (target != acc.phone && acc.admin != 1)
            refuse("403", "权限不足: 只有店主可以查询他人的打卡记录");
        json rows = json::array();
        auto q = c.db().prepare(
            "SELECT day, login_time, login_out_time FROM attendance WHERE phone = ? ORDER BY day DESC LIMIT 366");
        q.bind(1, target);
        while (q.step())
            rows.push_back({ { "date", q.text(0) }, { "login_time", q.text(1) }, { "login_out_time", q.text(2) } });
        if (rows.empty())
            refuse("401", "无打卡记录");
        c.ok();
        // The rows go out under the key "phone".
        c.reply["phone"] = rows;
    };
    e["pcGetSalePhone"] = [](Context& c) {
        c.account(Admin);
        json rows = json::array();
        for (const Account& a : accounts::list(c.db()))
            rows.push_back({ { "phone", a.phone } });
        // An empty account list answers "401".
        if (rows.empty())
            refuse("401", "无记录");
        c.ok();
        c.reply["data"] = rows;
    };
}

// --- the pairing page ----------------------------------------------------------------

namespace {
const char* kHtml = "text/html; charset=utf-8";

// What an unknown phone's PIN is checked against, so that the answer takes as long as
// for a known phone and does not tell which phones have accounts.
const std::string& unknownAccountHash()
{
    // Computed once from a random PIN; C++ initialises the static once even with concurrent
    // callers.
    static const std::string hash = pinhash::hash(pinhash::randomHex(8));
    return hash;
}
}

ShopReply ShopService::loginPage(const ShopParams& params, const std::string& client)
{
    // Any exception from the pairing state or database becomes a 500 HTML page.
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
    // The page shows a fixed text; the exception goes only to the log callback.
    if (m_options.log)
        m_options.log(std::string("internal error at /pcLogin: ") + e.what());
    return ShopReply { 500, loginpage::message("服务器内部错误", "请稍后再试。"), kHtml };
}

ShopReply ShopService::pairingPage(const ShopParams& params, const std::string& client)
{
    auto it = params.find("token");
    // A missing token is passed as an empty string, and touch gives its state.
    const std::string token = it == params.end() ? std::string() : it->second;
    const auto state = m_pairing.touch(token, now(), client);
    // Any state other than Waiting shows the closed page for that state.
    if (state != LoginPairing::State::Waiting)
        return ShopReply { 200, loginpage::closed(state), kHtml };
    return ShopReply { 200, loginpage::form(token, ""), kHtml };
}

ShopReply ShopService::pairingSubmit(const ShopParams& form, const std::string& client)
{
    auto get = [&](const char* key) {
        // A missing form field reads as an empty string.
        auto it = form.find(key);
        return it == form.end() ? std::string() : it->second;
    };
    const std::string token = get("token");
    const std::string phone = get("phone");
    const std::string pin = get("pin");
    const std::int64_t at = now();
    // Checked again at submit, since the token may have expired or been paired since the form was
    // shown.
    const auto state = m_pairing.touch(token, at, client);
    if (state != LoginPairing::State::Waiting)
        return ShopReply { 200, loginpage::closed(state), kHtml };
    if (!accounts::validPhone(phone))
        return ShopReply { 200, loginpage::form(token, "手机号必须是 11 位数字"), kHtml };
    // Lockout is kept per client address and phone.
    if (m_pairing.pinLocked(client, phone, at))
        return ShopReply { 200, loginpage::form(token, "PIN 错误次数过多,请 15 分钟后再试"), kHtml };
    bool good = false;
    try {
        auto db = m_storage->db();
        // For an unknown phone the PIN is also hashed against a random hash; the result is ignored
        // and only the time matters.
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
        // A wrong PIN counts against the token and against the address and phone; the token may
        // close because of it.
        m_pairing.failure(token);
        m_pairing.pinFailure(client, phone, at);
        // A token closed by this failure is shown as expired.
        if (m_pairing.touch(token, at, client) != LoginPairing::State::Waiting)
            return ShopReply { 200, loginpage::closed(LoginPairing::State::Expired), kHtml };
        return ShopReply { 200, loginpage::form(token, "手机号或 PIN 不正确"), kHtml };
    }
    // pair can still fail when the token expired meanwhile.
    if (!m_pairing.pair(token, phone, at))
        return ShopReply { 200, loginpage::closed(LoginPairing::State::Expired), kHtml };
    // The till's next pcIsLogin poll sees the token paired and claims the session.
    return ShopReply { 200, loginpage::message("登录成功", "请回到收银电脑继续操作。"), kHtml };
}
