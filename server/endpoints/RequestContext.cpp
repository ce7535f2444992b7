/*
 * Shared request plumbing for the endpoints. Refusals are thrown as a Refusal that ends the
 * request with its envelope. Each parameter or header is read at most once per name, and repeats
 * are refused. A keyed write takes four steps: keyedWrite reads the key and prunes old keys before
 * the transaction; answeredBefore locks the key's name and looks it up inside the transaction; the
 * endpoint builds its reply; keepAnswer stores body() with the key. The database lease is taken on
 * the first db() call.
 */
#include "RequestContext.h"

#include "Money.h"
#include "PinHash.h"
#include "SalesStore.h"
#include "ShiftRules.h"
#include "Text.h"

#include <algorithm>

namespace shopendpoints {

// This never returns. The thrown Refusal keeps HTTP at its default of 200, and the status travels
// in the envelope.
void refuse(const std::string& status, const std::string& msg, const std::string& detail)
{
    throw Refusal { status, msg, detail };
}

void refuseKeyReuse(const std::string& detail)
{
    // The trailing 422 sets the http field, so both the envelope status and the HTTP status are
    // 422.
    throw Refusal { "422", "请求编号已用于另一笔不同的请求", detail, 422 };
}

bool holds(const Account& acc, int rights)
{
    // AnyAccount (0) admits any account. Otherwise `rights` is a bit mask and one matching flag is
    // enough: Admin|Sell (3) admits an account with admin 0 and sell 1.
    return rights == AnyAccount || ((rights & Admin) && acc.admin == 1) || ((rights & Sell) && acc.sell == 1)
        || ((rights & Purchase) && acc.purchase == 1);
}

bool openEndpoint(const std::string& path)
{
    return path == "pcLogin" || path == "pcIsLogin" || path == "pcNotice";
}

std::string bearerSecret(const ShopHeaders& headers)
{
    const auto range = headers.equal_range("authorization");
    // Both a missing Authorization header and a repeated one give an empty secret.
    if (range.first == range.second || std::next(range.first) != range.second)
        return {};
    const std::string& value = range.first->second;
    // The seven characters "bearer " (space included) are compared case-insensitively, so "BEARER
    // x" is accepted.
    if (value.size() < 7 || shoptext::lowerCase(value.substr(0, 7)) != "bearer ")
        return {};
    const std::string_view secret = std::string_view(value).substr(7);
    // Leading and trailing spaces are stripped: "Bearer  abc " gives "abc", and a value of only
    // spaces gives empty. Once `first` is found, find_last_not_of cannot fail.
    const std::size_t first = secret.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return std::string(secret.substr(first, secret.find_last_not_of(' ') - first + 1));
}

} // namespace shopendpoints

using namespace shopendpoints;

Db& ShopService::Context::db()
{
    // The lease is made once and kept for the whole Context, so every later call returns the same
    // connection. That lets one transaction span the helpers.
    if (!lease)
        lease.emplace(service.m_storage->db());
    return **lease;
}

std::optional<std::string> ShopService::Context::optional(const std::string& key, size_t maxCharacters) const
{
    const auto range = params.equal_range(key);
    if (range.first == range.second)
        return std::nullopt;
    // A repeated parameter is refused rather than having one of its values chosen silently.
    if (std::next(range.first) != range.second)
        refuse("400", "参数重复: " + key);
    const std::string& value = range.first->second;
    if (!shoptext::validUtf8(value))
        refuse("400", "参数含有无效字符: " + key);
    // The length is counted with shoptext::characters, and only after the value passed the UTF-8
    // check.
    if (shoptext::characters(value) > maxCharacters)
        refuse("400", "参数过长: " + key);
    return value;
}

std::string ShopService::Context::need(const std::string& key, size_t maxCharacters) const
{
    auto value = optional(key, maxCharacters);
    if (!value)
        refuse("400", "缺少参数: " + key);
    return *value;
}

std::int64_t ShopService::Context::needMoney(const std::string& key) const
{
    const std::string text = need(key);
    auto units = money::parse(text);
    if (!units)
        refuse("400", "金额格式错误: " + key + "=" + text);
    return *units;
}

Account ShopService::Context::account(int rights)
{
    const std::string phone = need("phone");
    // A wrong phone gets the same kNoRight message as a missing right. The reason is kept only in
    // the log detail.
    if (phone != sessionPhone)
        refuse("403", kNoRight, "phone " + phone + " sent with a session of " + sessionPhone);
    const auto& acc = sessionAccount;
    if (!acc)
        refuse("403", kNoRight, "the account of the session is gone: " + phone);
    if (!holds(*acc, rights))
        refuse("403", kNoRight, phone + " lacks the right");
    return *acc;
}

Account ShopService::Context::seller()
{
    const std::string phone = need("phone");
    // A sale under the session's own phone goes through account(), so the session account must
    // hold Admin or Sell.
    if (phone == sessionPhone)
        return account(Admin | Sell);
    const auto& own = sessionAccount;
    if (!own || !holds(*own, Admin | Sell))
        refuse("403", kNoRight, "sale for " + phone + " under a session of " + sessionPhone + ", who may not sell");
    auto acc = accounts::find(db(), phone);
    // A sale kept on a till from before its account was removed happened all the same: the
    // goods went and the money is in the drawer. It is recorded under the account that made
    // it, as its earlier sales are; a phone that never was an account of the shop is refused.
    if (!acc && accounts::wasRemoved(db(), phone))
        return Account { phone, 0, 1, 0 };
    if (!acc || !holds(*acc, Admin | Sell))
        refuse("403", kNoRight, "sale for " + phone + " under a session of " + sessionPhone);
    return *acc;
}

std::optional<std::string> ShopService::Context::idempotencyKey() const
{
    const auto range = headers.equal_range("idempotency-key");
    if (range.first == range.second)
        return std::nullopt;
    // A repeated or malformed key is refused, not ignored, so a bad key never turns a keyed write
    // into an unkeyed one.
    if (std::next(range.first) != range.second || !idempotency::validKey(range.first->second))
        refuse("400", "请求编号无效");
    return range.first->second;
}

bool ShopService::Context::answeredBefore(const std::optional<idempotency::Entry>& seen, const std::string& account,
    const std::string& requestHash, const std::string& what)
{
    if (!seen)
        return false;
    if (seen->account != account)
        refuse("409", "请求冲突", what + ": the key is another account's");
    if (!seen->requestHash.empty() && seen->requestHash != requestHash)
        refuseKeyReuse(what + ": the key is another request's");
    // Setting storedBody makes body() return the first reply unchanged.
    storedBody = seen->reply;
    return true;
}

bool ShopService::Context::answeredBefore(Db& db, const std::string& endpoint, const std::string& key,
    const std::string& account, const std::string& requestHash)
{
    // The named lock is taken before the lookup, so a concurrent request with the same key waits
    // here until the first one commits.
    db.lockName(endpoint + " " + key);
    return answeredBefore(idempotency::find(db, endpoint, key), account, requestHash, endpoint + " key " + key);
}

ShopService::Context::KeyedWrite ShopService::Context::keyedWrite(
    const std::string& endpoint, const std::string& requestText)
{
    KeyedWrite write { endpoint, idempotencyKey(), pinhash::sha256Hex(requestText) };
    // Pruning runs only when a key is present.
    if (write.key)
        pruneKeys(db());
    return write;
}

bool ShopService::Context::answeredBefore(Db& db, const Account& acc, const KeyedWrite& write)
{
    // A write without a key never counts as answered before.
    return write.key && answeredBefore(db, write.endpoint, *write.key, acc.phone, write.requestHash);
}

void ShopService::Context::keepAnswer(Db& db, const Account& acc, const KeyedWrite& write)
{
    if (write.key)
        idempotency::record(db, write.endpoint, *write.key, acc.phone, body(), write.requestHash, now);
}

std::optional<std::string> ShopService::Context::tillId() const
{
    const auto range = headers.equal_range("x-till-id");
    if (range.first == range.second)
        return std::nullopt;
    if (std::next(range.first) != range.second || !shiftrules::validTillId(range.first->second))
        refuse("400", shiftrules::kBadTillId);
    return range.first->second;
}

std::int64_t ShopService::Context::madeAt(std::int64_t notBefore) const
{
    constexpr std::int64_t kCountedAfterMs = 60 * 1000;
    constexpr std::int64_t kLongestMs = 30LL * 24 * 3600 * 1000;
    const auto range = headers.equal_range("x-waited-ms");
    if (range.first == range.second || std::next(range.first) != range.second)
        return now;
    // A wait that cannot be read is not held against the request: it is recorded now.
    const std::string& text = range.first->second;
    // At most twelve digits keeps std::stoll far from overflow. Any unreadable wait falls back to
    // now.
    if (text.empty() || text.size() > 12 || !shoptext::allDigits(text))
        return now;
    const std::int64_t waited = std::stoll(text);
    if (waited <= kCountedAfterMs)
        return now;
    // With now 10,000,000 and a wait of 120,000, made is 9,880,000. A notBefore of 9,900,000 lifts
    // it to 9,900,000. The outer min keeps the result from passing now even when notBefore lies
    // later.
    const std::int64_t made = now - std::min(waited, kLongestMs);
    return std::min(std::max(made, notBefore), now);
}

std::string ShopService::Context::body() const
{
    if (storedBody)
        return *storedBody;
    // The reply is dumped compactly, with invalid UTF-8 replaced instead of throwing. This same
    // text is what keepAnswer stores.
    return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void ShopService::Context::ok(const std::string& msg)
{
    // The envelope status is the string "200", matching the strings that refuse() carries.
    reply["status"] = "200";
    reply["msg"] = msg;
}
