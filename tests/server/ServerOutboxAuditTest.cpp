// pcOutboxAudit: the owner's word on a sale a till kept after the server refused it
// (sent again, or handled with a note) reaches the audit, once per request key, and only
// from an owner's session.
#include "ShopServerFixture.h"

#include "AuditStore.h"

using nlohmann::json;

namespace {
const std::string kSale = "0123456789abcdef0123456789abcdef";
}

class OutboxAuditTest : public ShopServerTest {
protected:
    // The reply to pcOutboxAudit as `who`, with an Idempotency-Key when one is given.
    json audit(const std::string& who, const std::vector<std::pair<std::string, std::string>>& query,
        const std::string& key = {}, int* http = nullptr)
    {
        std::string t = target("pcOutboxAudit", { { "phone", who }, { "shop_id", "1" } });
        for (const auto& [k, v] : query)
            t += "&" + k + "=" + httplib::detail::encode_query_param(v);
        httplib::Headers headers;
        if (!key.empty())
            headers.emplace("Idempotency-Key", key);
        auto res = rawAs(who, t, headers);
        EXPECT_TRUE(res) << t;
        if (!res)
            return json();
        if (http)
            *http = res->status;
        return json::parse(res->body, nullptr, false);
    }
    // By the owner, of the sale, with the note as it was kept.
    long long entries(const std::string& action, const std::string& note)
    {
        return scalar("SELECT COUNT(*) FROM audit WHERE account = '" + std::string(kBoss) + "' AND action = '" + action
            + "' AND subject = '" + kSale + "' AND details = '" + note + "'");
    }
    // Every word on kept sales (a login has its own entries).
    long long allEntries() { return scalar("SELECT COUNT(*) FROM audit WHERE action LIKE 'kept sale%'"); }
};

TEST_F(OutboxAuditTest, OnlyTheOwnersWordOnARefusedSaleReachesTheAudit)
{
    struct Case {
        const char* what;
        std::string who;
        std::vector<std::pair<std::string, std::string>> query;
        const char* status;
        const char* msg;
        const char* action; // the audit entry the request leaves; nullptr: none
        const char* note;
    };
    const Case cases[] = {
        { "owner sends it again", kBoss, { { "sale_id", kSale }, { "action", "resend" } }, "200", "已记录",
            audit::kKeptSaleResent, "" },
        { "owner marks it handled", kBoss,
            { { "sale_id", kSale }, { "action", "handled" }, { "note", "  商品已下架,顾客已退款 " } }, "200", "已记录",
            audit::kKeptSaleHandled, "商品已下架,顾客已退款" },
        { "handled needs a note", kBoss, { { "sale_id", kSale }, { "action", "handled" }, { "note", "  " } }, "400",
            "请填写处理说明", nullptr, "" },
        { "a cashier may not", kCashier, { { "sale_id", kSale }, { "action", "resend" } }, "403", "权限不足", nullptr,
            "" },
        { "a clerk may not", kClerk, { { "sale_id", kSale }, { "action", "handled" }, { "note", "x" } }, "403",
            "权限不足", nullptr, "" },
        { "unknown action", kBoss, { { "sale_id", kSale }, { "action", "delete" } }, "400", "参数错误: action", nullptr,
            "" },
        { "no sale id", kBoss, { { "action", "resend" } }, "400", "缺少参数: sale_id", nullptr, "" },
        { "bad sale id", kBoss, { { "sale_id", "a b" }, { "action", "resend" } }, "400", "销售编号无效", nullptr, "" },
        { "note too long", kBoss, { { "sale_id", kSale }, { "action", "handled" }, { "note", std::string(201, 'n') } },
            "400", "参数过长: note", nullptr, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const long long before = allEntries();
        const long long matching = c.action ? entries(c.action, c.note) : 0;
        const json reply = audit(c.who, c.query);
        EXPECT_EQ(reply.value("status", ""), c.status);
        EXPECT_EQ(reply.value("msg", ""), c.msg);
        EXPECT_EQ(allEntries(), before + (c.action ? 1 : 0));
        if (c.action) {
            EXPECT_EQ(entries(c.action, c.note), matching + 1);
        }
    }
}

TEST_F(OutboxAuditTest, ARepeatWithItsKeyIsRecordedOnce)
{
    const std::string key = "fedcba9876543210fedcba9876543210";
    const std::vector<std::pair<std::string, std::string>> query
        = { { "sale_id", kSale }, { "action", "handled" }, { "note", "价格已更正" } };
    const json first = audit(kBoss, query, key);
    EXPECT_EQ(first.value("status", ""), "200");
    const json again = audit(kBoss, query, key);
    EXPECT_EQ(again, first);
    EXPECT_EQ(entries(audit::kKeptSaleHandled, "价格已更正"), 1);

    // The key of that word never stands for another one.
    int http = 0;
    const json other = audit(kBoss, { { "sale_id", kSale }, { "action", "resend" } }, key, &http);
    EXPECT_EQ(http, 422);
    EXPECT_EQ(other.value("status", ""), "422");
    EXPECT_EQ(entries(audit::kKeptSaleResent, ""), 0);
}
