// Clock-in and clock-out of the staff, their records, the staff list.
#include "ShopEndpoints.h"

#include "LoginPage.h"
#include "PinHash.h"

#include <limits>
#include <random>

namespace shopendpoints {

void registerAttendanceEndpoints(EndpointTable& e)
{
    // Reports whether the caller already has an attendance row for today: is_sign is 1 if so,
    // otherwise 0. Nothing is written.
    e["pcSaleClick"] = [](Context& c) {
        const Account acc = c.account();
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
        // When a row for this phone and day already exists, the insert is skipped by the conflict
        // clause and changes() stays 0. A second clock-in on the same day therefore gets 401.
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
    e["pcLoginOut"] = [](Context& c) {
        const Account acc = c.account();
        auto& db = c.db();
        DbTransaction tx(db);
        std::int64_t done = 0;
        {
            // The day's clock-out count is read in the same transaction as the update below, with
            // db.rowLock() appended to the select. Without a row for today the request is refused
            // with 402.
            auto q = db.prepare(
                std::string("SELECT clock_outs FROM attendance WHERE phone = ? AND day = ?") + db.rowLock());
            q.bind(1, acc.phone).bind(2, dayText(c.now));
            if (!q.step())
                refuse("402", "今日尚未上班打卡");
            done = q.integer(0);
        }
        // With clockOutsPerDay at 2, a third clock-out finds done = 2 and is refused. Each
        // accepted clock-out overwrites login_out_time, so it holds the latest one.
        if (done >= c.options().clockOutsPerDay)
            refuse("401", "今日下班打卡次数已达上限 (" + std::to_string(c.options().clockOutsPerDay) + " 次)");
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
        // An absent or empty queryphone means the caller's own records. Another phone needs admin
        // == 1. At most 366 days are returned, newest first, under the key "phone".
        std::string target = c.optional("queryphone").value_or("");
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
        c.reply["phone"] = rows;
    };
    e["pcGetSalePhone"] = [](Context& c) {
        // Only Admin accounts may list the staff. An empty list is answered with 401 rather than
        // an empty array.
        c.account(Admin);
        json rows = json::array();
        for (const Account& a : accounts::list(c.db()))
            rows.push_back({ { "phone", a.phone } });
        if (rows.empty())
            refuse("401", "无记录");
        c.ok();
        c.reply["data"] = rows;
    };
}

} // namespace shopendpoints
