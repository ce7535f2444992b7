// Clock-in and clock-out of the staff, their records, the staff list.
#include "Endpoints.h"

namespace shopendpoints {

namespace {
    // Reports is_sign 1 when the account has a clock-in on today's local date, else 0.
    void clockedInToday(Context& c)
    {
        const Account acc = c.account();
        const bool signedIn = attendance::clockedIn(c.db(), acc.phone, shopdates::dayText(c.now));
        c.ok();
        c.reply["is_sign"] = signedIn ? 1 : 0;
    }

    void clockIn(Context& c)
    {
        const Account acc = c.account();
        auto& db = c.db();
        DbTransaction tx(db);
        // attendance::clockIn yields false when today already has a clock-in, refused with 401;
        // the stored date and time and the reply's both come from c.now.
        if (!attendance::clockIn(db, acc.phone, shopdates::dayText(c.now), shopdates::timeText(c.now)))
            refuse("401", "今日已上班打卡");
        tx.commit();
        c.ok("上班打卡成功");
        c.reply["data"] = { { "date", shopdates::dayText(c.now) }, { "login_time", shopdates::timeText(c.now) } };
    }

    // A clock-out sent again with the Idempotency-Key of one whose reply was lost gets the
    // first reply, not "the day's clock-outs are used up", and records nothing more.
    void clockOut(Context& c)
    {
        const Account acc = c.account();
        const auto write = c.keyedWrite("pcLoginOut", "clock-out");
        auto& db = c.db();
        DbTransaction tx(db);
        // Checked inside the transaction that will keep this answer and before any limit, so a
        // repeat never reaches the checks below.
        if (c.answeredBefore(db, acc, write))
            return;
        // Nothing means no clock-in today (402); otherwise the count of clock-outs already made,
        // compared with the shop's daily limit.
        const auto done = attendance::clockOutsToChange(db, acc.phone, shopdates::dayText(c.now));
        if (!done)
            refuse("402", "今日尚未上班打卡");
        if (*done >= c.options().clockOutsPerDay)
            refuse("401", "今日下班打卡次数已达上限 (" + std::to_string(c.options().clockOutsPerDay) + " 次)");
        attendance::clockOut(db, acc.phone, shopdates::dayText(c.now), shopdates::timeText(c.now));
        c.ok("下班打卡成功");
        // Kept before the commit, so the clock-out and its kept reply are stored together or not
        // at all.
        c.keepAnswer(db, acc, write);
        tx.commit();
    }

    void attendanceLog(Context& c)
    {
        const Account acc = c.account();
        std::string target = c.optional("queryphone").value_or("");
        if (target.empty())
            target = acc.phone;
        // Anyone may read their own days; only an account with admin 1 may name another phone.
        if (target != acc.phone && acc.admin != 1)
            refuse("403", "权限不足: 只有店主可以查询他人的打卡记录");
        json rows = json::array();
        for (const auto& d : attendance::days(c.db(), target, 366))
            rows.push_back({ { "date", d.day }, { "login_time", d.clockIn }, { "login_out_time", d.clockOut } });
        if (rows.empty())
            refuse("401", "无打卡记录");
        c.ok();
        c.reply["phone"] = rows;
    }

    void staffList(Context& c)
    {
        // Only the Admin right passes; the returned account is not needed.
        c.account(Admin);
        json rows = json::array();
        for (const Account& a : accounts::list(c.db()))
            rows.push_back({ { "phone", a.phone } });
        if (rows.empty())
            refuse("401", "无记录");
        c.ok();
        c.reply["data"] = rows;
    }
}

void registerAttendanceEndpoints(EndpointTable& e)
{
    e["pcSaleClick"] = clockedInToday;
    e["pcGoClick"] = clockIn;
    e["pcLoginOut"] = clockOut;
    e["pcQueryLog"] = attendanceLog;
    e["pcGetSalePhone"] = staffList;
}

} // namespace shopendpoints
