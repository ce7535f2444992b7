#pragma once

// One request to an endpoint: its parameters and headers, the calling account, the
// database lease it holds, and the reply being built. Refusals end it with an envelope.
#include "AccountStore.h"
#include "SalesStore.h"
#include "ShopService.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace shopendpoints {

// A refusal or failure that ends an endpoint with its envelope. The detail goes only
// to the server's log.
struct Refusal {
    std::string status;
    std::string msg;
    std::string detail;
    int http = 200; // the HTTP status of the answer: as a rule 200, the envelope tells
    nlohmann::json data = nullptr; // the envelope's "data", when the refusal names what it refuses
};

[[noreturn]] void refuse(const std::string& status, const std::string& msg, const std::string& detail = {});

// A request that reuses a sale's Idempotency-Key for something else: HTTP 422, and never
// the key's first reply as if it were this request's.
[[noreturn]] void refuseKeyReuse(const std::string& detail);

// No valid session: HTTP 401, told apart by the till from an endpoint's own "401".
struct SessionRefusal {
    std::string detail;
};

constexpr const char* kNoRight = "权限不足";
constexpr const char* kSessionEnded = "登录已失效,请重新登录";

enum Right { AnyAccount = 0, Admin = 1, Sell = 2, Purchase = 4 };

// Whether the account holds one of the rights (any account for AnyAccount).
bool holds(const Account& acc, int rights);

// The requests a till makes before it has a session.
bool openEndpoint(const std::string& path);

// The secret of the request's one "Authorization: Bearer <secret>"; empty without one.
std::string bearerSecret(const ShopHeaders& headers);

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
    // The account of the session, read with it; none when it is gone.
    std::optional<Account> sessionAccount;

    LoginPairing& pairing() { return service.m_pairing; }
    SandboxPayProvider& payments() { return service.m_payments; }
    const ShopOptions& options() const { return service.m_options; }
    // Drops idempotency keys past their lifetime, at most once an hour.
    void pruneKeys(Db& db) { service.pruneKeys(db, now); }

    Db& db();

    // The parameter, when the request has it once; refused when it is repeated, not
    // UTF-8 or longer than maxCharacters.
    std::optional<std::string> optional(const std::string& key, size_t maxCharacters = 64) const;
    // The same, refused when it is missing.
    std::string need(const std::string& key, size_t maxCharacters = 64) const;
    std::int64_t needMoney(const std::string& key) const;

    // The calling account: the one of the session, named by "phone" as well, holding
    // one of the rights. Whether another phone exists is not told.
    Account account(int rights = shopendpoints::AnyAccount);

    // The account a sale is recorded under: as a rule the session's. A till may also
    // deliver a sale kept from an earlier login of another account of this shop; that
    // account must be allowed to sell or have been removed since (its kept sales happened
    // all the same), and the session's own account must be allowed to sell:
    // an account that may not sell records no sale and credits no points under any name.
    Account seller();

    // The Idempotency-Key header, when the request has one; refused when it is malformed.
    std::optional<std::string> idempotencyKey() const;
    // What the request's key was kept with before (`seen`): true when it was this request
    // by this account, whose first reply then goes out again as it was; refused when the
    // key was another account's ("409") or another request's (HTTP 422, see
    // refuseKeyReuse; `what` names it in the log). Keys kept before requests were
    // recorded with them (no hash) answer as they did.
    bool answeredBefore(const std::optional<idempotency::Entry>& seen, const std::string& account,
        const std::string& requestHash, const std::string& what);
    // The same for a key of `endpoint` looked up now, inside the request's transaction
    // (`db`), after taking the key's lock: a repeat arriving while the first is under way
    // waits for it and then gets its reply.
    bool answeredBefore(Db& db, const std::string& endpoint, const std::string& key, const std::string& account,
        const std::string& requestHash);
    // A write a till may send again with the same Idempotency-Key after its reply was lost:
    // the key (none: the request acts as ever) and what makes the request, which a key used
    // again must come with (`requestText`, kept as a hash).
    struct KeyedWrite {
        std::string endpoint;
        std::optional<std::string> key;
        std::string requestHash;
    };
    // Reads the key (refused when malformed) and, with one, prunes old keys: before the
    // write's transaction.
    KeyedWrite keyedWrite(const std::string& endpoint, const std::string& requestText);
    // Inside the write's transaction: true when this request was answered before, whose
    // first reply then goes out again (see answeredBefore above).
    bool answeredBefore(Db& db, const Account& acc, const KeyedWrite& write);
    // Inside the write's transaction, after its reply is made: the reply kept with the key.
    void keepAnswer(Db& db, const Account& acc, const KeyedWrite& write);
    // The till's own id (X-Till-Id), when the request has one; refused when it is malformed.
    std::optional<std::string> tillId() const;
    // When the till made what it asks the server to record: now, less how long the request
    // waited on the till (X-Waited-Ms) when that was over a minute, as a sale kept through
    // an outage does, but not before `notBefore` (the opening of the till's shift it goes
    // into: no till records anything into a time it has closed). The wait is the till's own
    // measure, so a till clock that is set wrong does not move the time; at most 30 days
    // count.
    std::int64_t madeAt(std::int64_t notBefore) const;

    std::string body() const;
    void ok(const std::string& msg = "ok");
};

namespace shopendpoints {
using Context = ShopService::Context;
}
