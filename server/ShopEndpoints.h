#pragma once

// What the endpoints of every subject share: the request's context, refusals, checks of
// values, and the table the endpoints are registered in. Private to the server.
#include "AttendanceStore.h"
#include "AuditStore.h"
#include "GoodsStore.h"
#include "LoginStore.h"
#include "MemberStore.h"
#include "Money.h"
#include "SalesStore.h"
#include "ShopService.h"
#include "StatisticsStore.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <ctime>
#include <map>
#include <optional>
#include <string>

namespace shopendpoints {

using nlohmann::json;

// 128-bit integers for sums that must not overflow (an extension of GCC and Clang).
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// A refusal or failure that ends an endpoint with its envelope. The detail goes only
// to the server's log.
struct Refusal {
    std::string status;
    std::string msg;
    std::string detail;
    int http = 200; // the HTTP status of the answer: as a rule 200, the envelope tells
};

[[noreturn]] inline void refuse(const std::string& status, const std::string& msg, const std::string& detail = {})
{
    throw Refusal { status, msg, detail };
}

// A request that reuses a sale's Idempotency-Key for something else: HTTP 422, and never
// the key's first reply as if it were this request's.
[[noreturn]] inline void refuseKeyReuse(const std::string& detail)
{
    throw Refusal { "422", "请求编号已用于另一笔不同的请求", detail, 422 };
}

// No valid session: HTTP 401, told apart by the till from an endpoint's own "401".
struct SessionRefusal {
    std::string detail;
};

constexpr const char* kNoRight = "权限不足";
constexpr const char* kSessionEnded = "登录已失效,请重新登录";

inline bool validUtf8(const std::string& s)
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
            return false;
        }
        if (i + extra >= s.size())
            return false;
        for (int k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3f);
        }
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10ffff
            || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

inline size_t characters(const std::string& s)
{
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xc0) != 0x80)
            ++n;
    return n;
}

inline bool allDigits(const std::string& s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The code every till sends for goods without a code of their own, priced at the till.
inline const std::string kNoCodeBarcode = "0000000000000";

inline bool validCode(const std::string& code)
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

inline std::tm localTm(std::int64_t ms)
{
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm {};
    localtime_r(&t, &tm);
    return tm;
}

inline std::string twoDigits(int v)
{
    return (v < 10 ? "0" : "") + std::to_string(v);
}

inline std::string dayText(std::int64_t ms)
{
    const std::tm tm = localTm(ms);
    return std::to_string(tm.tm_year + 1900) + "/" + twoDigits(tm.tm_mon + 1) + "/" + twoDigits(tm.tm_mday);
}

inline std::string timeText(std::int64_t ms)
{
    const std::tm tm = localTm(ms);
    return twoDigits(tm.tm_hour) + ":" + twoDigits(tm.tm_min) + ":" + twoDigits(tm.tm_sec);
}

enum class Period { Day, Month, Quarter };

inline std::int64_t periodStartMs(std::int64_t nowMs, Period period)
{
    std::tm tm = localTm(nowMs);
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    if (period != Period::Day)
        tm.tm_mday = 1;
    if (period == Period::Quarter)
        tm.tm_mon = tm.tm_mon / 3 * 3;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
}

inline std::string ean13(const std::string& twelve)
{
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += (twelve[i] - '0') * (i % 2 ? 3 : 1);
    return twelve + static_cast<char>('0' + (10 - sum % 10) % 10);
}

inline json envelope(const std::string& status, const std::string& msg)
{
    return json { { "status", status }, { "msg", msg } };
}

// A member's points, read to be changed; refused with "401" when there is no such member.
inline std::int64_t memberPoints(Db& db, const std::string& phone)
{
    const auto points = members::pointsToChange(db, phone);
    if (!points)
        refuse("401", "会员不存在");
    return *points;
}

enum Right { AnyAccount = 0, Admin = 1, Sell = 2, Purchase = 4 };

inline bool holds(const Account& acc, int rights)
{
    return rights == AnyAccount || ((rights & Admin) && acc.admin == 1) || ((rights & Sell) && acc.sell == 1)
        || ((rights & Purchase) && acc.purchase == 1);
}

// A sale is at most 10,000,000 yuan; with at most 100,000 pieces a line, any sum of
// totals over the years stays far from the 64-bit limits (see moneyText).
constexpr std::int64_t kMaxSaleTotal = 10000000LL * money::kUnit;
constexpr std::int64_t kMaxPrice = kMaxSaleTotal;

inline std::string priceText(const std::optional<std::int64_t>& units)
{
    return units ? money::format(*units) : std::string("no");
}

// The requests a till makes before it has a session.
inline bool openEndpoint(const std::string& path)
{
    return path == "pcLogin" || path == "pcIsLogin" || path == "pcNotice";
}

inline std::string bearerSecret(const ShopHeaders& headers)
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

// A sum of money as text: the yuan and the ten-thousandths of the rows are summed apart
// (each row is at most kMaxSaleTotal, so the yuan sum holds more than 900 billion
// maximal sales) and joined here in 128 bits.
inline std::string moneyText(const statistics::MoneySum& sum)
{
    const Int128 units = static_cast<Int128>(sum.yuan) * money::kUnit + sum.tenThousandths;
    const bool negative = units < 0;
    UInt128 rest = negative ? -static_cast<UInt128>(units) : units;
    const auto fraction = static_cast<std::int64_t>(rest % money::kUnit);
    UInt128 whole = rest / money::kUnit;
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(whole % 10)));
        whole /= 10;
    } while (whole);
    std::string text = (negative ? "-" : "") + digits;
    if (fraction) {
        std::string frac = money::format(fraction + money::kUnit); // "1.x": its decimals are the fraction's
        text += frac.substr(1);
    }
    return text;
}

constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
// A till may repeat a sale for 30 days (its outbox keeps trying); keys live a little longer.
constexpr std::int64_t kKeyLifetimeMs = 35 * kDayMs;
constexpr std::int64_t kKeyPruneIntervalMs = 3600 * 1000;

} // namespace shopendpoints

struct ShopService::Context {
    ShopService& service;
    const ShopParams& params;
    const ShopHeaders& headers;
    std::int64_t now;
    std::string sessionPhone; // the account whose session the request carries
    nlohmann::json reply = nlohmann::json::object();
    std::optional<std::string> storedBody; // a repeated request: this body goes out as it was
    std::optional<DbPool::Lease> lease;

    LoginPairing& pairing() { return service.m_pairing; }
    SandboxPayProvider& payments() { return service.m_payments; }
    const ShopOptions& options() const { return service.m_options; }
    // Drops idempotency keys past their lifetime, at most once an hour.
    void pruneKeys(Db& db) { service.pruneKeys(db, now); }

    Db& db()
    {
        if (!lease)
            lease.emplace(service.m_storage->db());
        return **lease;
    }

    std::optional<std::string> optional(const std::string& key, size_t maxCharacters = 64) const
    {
        const auto range = params.equal_range(key);
        if (range.first == range.second)
            return std::nullopt;
        if (std::next(range.first) != range.second)
            shopendpoints::refuse("400", "参数重复: " + key);
        const std::string& value = range.first->second;
        if (!shopendpoints::validUtf8(value))
            shopendpoints::refuse("400", "参数含有无效字符: " + key);
        if (shopendpoints::characters(value) > maxCharacters)
            shopendpoints::refuse("400", "参数过长: " + key);
        return value;
    }

    std::string need(const std::string& key, size_t maxCharacters = 64) const
    {
        auto value = optional(key, maxCharacters);
        if (!value)
            shopendpoints::refuse("400", "缺少参数: " + key);
        return *value;
    }

    std::int64_t needMoney(const std::string& key) const
    {
        const std::string text = need(key);
        auto units = money::parse(text);
        if (!units)
            shopendpoints::refuse("400", "金额格式错误: " + key + "=" + text);
        return *units;
    }

    // The calling account: the one of the session, named by "phone" as well, holding
    // one of the rights. Whether another phone exists is not told.
    Account account(int rights = shopendpoints::AnyAccount)
    {
        const std::string phone = need("phone");
        if (phone != sessionPhone)
            shopendpoints::refuse(
                "403", shopendpoints::kNoRight, "phone " + phone + " sent with a session of " + sessionPhone);
        auto acc = accounts::find(db(), phone);
        if (!acc)
            shopendpoints::refuse("403", shopendpoints::kNoRight, "the account of the session is gone: " + phone);
        if (!shopendpoints::holds(*acc, rights))
            shopendpoints::refuse("403", shopendpoints::kNoRight, phone + " lacks the right");
        return *acc;
    }

    // The account a sale is recorded under: as a rule the session's. A till may also
    // deliver a sale kept from an earlier login of another account of this shop; that
    // account must exist and be allowed to sell, and so must the session's own account:
    // an account that may not sell records no sale and credits no points under any name.
    Account seller()
    {
        const std::string phone = need("phone");
        if (phone == sessionPhone)
            return account(shopendpoints::Admin | shopendpoints::Sell);
        auto own = accounts::find(db(), sessionPhone);
        if (!own || !shopendpoints::holds(*own, shopendpoints::Admin | shopendpoints::Sell))
            shopendpoints::refuse("403", shopendpoints::kNoRight,
                "sale for " + phone + " under a session of " + sessionPhone + ", who may not sell");
        auto acc = accounts::find(db(), phone);
        if (!acc || !shopendpoints::holds(*acc, shopendpoints::Admin | shopendpoints::Sell))
            shopendpoints::refuse(
                "403", shopendpoints::kNoRight, "sale for " + phone + " under a session of " + sessionPhone);
        return *acc;
    }

    // The Idempotency-Key header, when the request has one; refused when it is malformed.
    std::optional<std::string> idempotencyKey() const
    {
        const auto range = headers.equal_range("idempotency-key");
        if (range.first == range.second)
            return std::nullopt;
        if (std::next(range.first) != range.second || !idempotency::validKey(range.first->second))
            shopendpoints::refuse("400", "请求编号无效");
        return range.first->second;
    }

    std::string body() const
    {
        if (storedBody)
            return *storedBody;
        return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }

    void ok(const std::string& msg = "ok")
    {
        reply["status"] = "200";
        reply["msg"] = msg;
    }
};

namespace shopendpoints {

using Context = ShopService::Context;
using EndpointTable = std::map<std::string, std::function<void(Context&)>>;

// The endpoints by subject; each file holds one subject's.
void registerLoginEndpoints(EndpointTable& e); // pairing, rights, notice
void registerGoodsEndpoints(EndpointTable& e); // categories, goods, stock-in, codes
void registerMemberEndpoints(EndpointTable& e); // members and points
void registerSalesEndpoints(EndpointTable& e); // sales and payments
void registerStatisticsEndpoints(EndpointTable& e); // rankings and totals
void registerAttendanceEndpoints(EndpointTable& e); // clock-in and -out, staff list

} // namespace shopendpoints
