#pragma once

#include "LoginPairing.h"
#include "SandboxPayProvider.h"
#include "ShopStorage.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class PairingPage;

struct ShopOptions {
    std::string databasePath;
    int connections = 8;
    int clockOutsPerDay = 1; // clock-outs each staff member may make per day
    std::int64_t paymentDelayMs = 3000; // sandbox: a code is charged this long after submission
    // The most a sale may hold of goods priced at the till (no-code lines) unless the
    // session is the owner's, in ten-thousandths of a yuan: 2,000 yuan.
    std::int64_t maxTillPriced = 2000LL * 10000;
    std::int64_t tokenLifetimeMs = 5 * 60 * 1000;
    int salesRankingDays = 30; // best and worst sellers look back this many days
    std::function<std::int64_t()> nowMs; // milliseconds since the epoch; the system clock when empty
    // Full: every acknowledged write survives a power cut. Normal only for the benchmark.
    SqliteSync sync = SqliteSync::Full;
    // The server's own log: details of internal failures that callers are not told.
    std::function<void(const std::string& line)> log;
};

// One answer of the shop server: the HTTP status and the body. Every body of the
// request endpoints is the JSON envelope {"status": "...", "msg": ..., "data": ...}.
struct ShopReply {
    int http = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
};

using ShopParams = std::multimap<std::string, std::string>;
// Request headers, names in lower case (HTTP header names ignore case).
using ShopHeaders = std::multimap<std::string, std::string>;
// The client's address, put among the headers by the HTTP layer. No client can send it:
// an HTTP header name cannot contain a colon.
inline constexpr const char* kClientAddressHeader = ":client-address";

// The shop's logic behind every endpoint, independent of the HTTP layer: the path
// without its leading "/" and the decoded query give the reply.
class ShopService {
public:
    explicit ShopService(ShopOptions options);
    ~ShopService();

    ShopReply handle(const std::string& path, const ShopParams& params, const ShopHeaders& headers = {});
    // The pairing page: GET shows the form, POST checks phone and PIN.
    // client: the address the request came from (limits count per address).
    ShopReply loginPage(const ShopParams& params, const std::string& client = {});
    ShopReply loginSubmit(const ShopParams& form, const std::string& client = {});
    // Envelope for a failure found by the HTTP layer (unknown path, request too long).
    static ShopReply errorReply(int http, const std::string& msg);

    std::int64_t now() const;
    ShopStorage& storage() { return *m_storage; }

    struct Context;

private:
    using Handler = std::function<void(Context&)>;
    // An endpoint's first read, when it depends only on the request: sent with the
    // session's statement so that both share a round trip; returns what then runs in
    // place of the endpoint's handler, with what was read, once the session holds (nothing:
    // the handler runs as ever). It refuses nothing: the endpoint checks the request.
    using ReadAhead = std::function<Handler(Context&)>;
    void registerEndpoints();
    // Drops idempotency keys past their lifetime: at start-up, then at most once an hour.
    void pruneKeys(Db& db, std::int64_t nowMs);
    void log(const std::string& line) const;

    ShopOptions m_options;
    std::unique_ptr<ShopStorage> m_storage;
    LoginPairing m_pairing;
    std::unique_ptr<PairingPage> m_page;
    SandboxPayProvider m_payments;
    std::map<std::string, Handler> m_endpoints;
    std::map<std::string, ReadAhead> m_readAheads;
    std::atomic<std::int64_t> m_keysPrunedMs;
};
