// Members and their points.
#include "Endpoints.h"

namespace shopendpoints {

namespace {
    void queryPoints(Context& c)
    {
        c.account(Admin | Sell);
        const std::string vip = c.need("viphone");
        const auto points = members::points(c.db(), vip);
        if (!points)
            refuse("401", "会员不存在");
        c.reply = { { "status", "200" }, { "msg", { { "inttegral", std::to_string(*points) } } },
            { "data", { { "phone", vip }, { "points", *points } } } };
    }

    // A member added (or deleted) again with the Idempotency-Key of a request whose reply
    // was lost gets the first reply, not "exists" or "no such member". The same key must
    // come with the same member.
    void addMember(Context& c)
    {
        const Account acc = c.account(Admin | Sell);
        const std::string vip = c.need("viphone");
        if (!shoptext::allDigits(vip) || vip.size() < 5 || vip.size() > 20)
            refuse("400", "会员号码必须是 5 到 20 位数字");
        const auto k = c.keyedWrite("pcSetAddUser", "member=" + vip);
        auto& db = c.db();
        DbTransaction tx(db);
        if (c.answeredBefore(db, acc, k))
            return;
        if (!members::add(db, vip, c.now))
            refuse("401", "会员已存在");
        audit::record(db, c.now, acc.phone, "member added", vip);
        c.ok("会员添加成功");
        c.keepAnswer(db, acc, k);
        tx.commit();
    }

    void setPoints(Context& c)
    {
        const Account acc = c.account(Admin | Sell);
        const std::string vip = c.need("viphone");
        const std::string text = c.need("integral");
        const auto points = parseWholeNumber(text);
        if (!points || *points < 0 || *points > 1000000000000LL)
            refuse("400", "积分必须是非负整数: " + text);
        // If-Match: the balance as the till read it. A balance changed since (a sale's
        // credit in between) refuses the write instead of losing the credit.
        std::optional<std::int64_t> expected;
        {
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
        // A change sent again after its reply was lost, with its Idempotency-Key, is made
        // once: the repeat gets the first reply, so that points redeemed are taken once even
        // though the balance it expects has gone since. The same key must come with the same
        // change.
        const auto write = c.keyedWrite("pcSetIntegral",
            "member=" + vip + "\npoints=" + std::to_string(*points)
                + "\nexpected=" + (expected ? std::to_string(*expected) : std::string("-")));
        auto& db = c.db();
        DbTransaction tx(db);
        if (c.answeredBefore(db, acc, write))
            return;
        const std::int64_t current = memberPoints(db, vip);
        if (expected && *expected != current)
            refuse("412", "积分已变化,请重新查询");
        // Staff redeem points (the balance goes down); only the owner raises a balance.
        if (*points > current && acc.admin != 1)
            refuse("403", "权限不足: 只有店主可以增加积分");
        members::setPoints(db, vip, *points);
        audit::record(
            db, c.now, acc.phone, "points set", vip, std::to_string(current) + " -> " + std::to_string(*points));
        c.ok("积分已设置");
        c.reply["data"] = { { "phone", vip }, { "points", *points } };
        c.keepAnswer(db, acc, write);
        tx.commit();
    }

    void deleteMember(Context& c)
    {
        const Account acc = c.account(Admin);
        const std::string vip = c.need("viphone");
        const auto k = c.keyedWrite("pcSetDelUser", "member=" + vip);
        auto& db = c.db();
        DbTransaction tx(db);
        if (c.answeredBefore(db, acc, k))
            return;
        const std::int64_t points = memberPoints(db, vip);
        members::remove(db, vip);
        audit::record(db, c.now, acc.phone, "member deleted", vip, std::to_string(points) + " points");
        c.ok("会员已删除");
        c.keepAnswer(db, acc, k);
        tx.commit();
    }
}

void registerMemberEndpoints(EndpointTable& e)
{
    e["pcIntegralQuery"] = queryPoints;
    e["pcSetAddUser"] = addMember;
    e["pcSetIntegral"] = setPoints;
    e["pcSetDelUser"] = deleteMember;
}

} // namespace shopendpoints
