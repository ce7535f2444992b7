// Pairing a till with an account, the account's rights, the shop's notice.
#include "Endpoints.h"

namespace shopendpoints {

namespace {
    void pollLogin(Context& c)
    {
        const std::string token = c.need("token");
        const auto from = c.headers.find(kClientAddressHeader);
        const std::string client = from == c.headers.end() ? std::string() : from->second;
        const auto state = c.pairing().touch(token, c.now, client);
        if (state != LoginPairing::State::Invalid && state != LoginPairing::State::Full
            && state != LoginPairing::State::Limited) {
            // Only the till that shows the code receives its session: every other poll is
            // answered as if the code had not been scanned.
            const auto keys = c.headers.equal_range("x-till-key");
            const std::size_t sent = static_cast<std::size_t>(std::distance(keys.first, keys.second));
            const std::string key = sent == 1 ? LoginPairing::tillKey(keys.first->second) : std::string();
            if (key.empty())
                refuse("401", "等待扫码登录",
                    std::string("login token polled ")
                        + (sent == 0 ? "without a till key" : "with a malformed till key") + " from " + client);
            if (!c.pairing().hold(token, key, c.now))
                refuse("401", "等待扫码登录", "login token polled with another till's key from " + client);
        }
        if (state == LoginPairing::State::Paired) {
            if (auto paired = c.pairing().claim(token, c.now)) {
                const std::string& phone = paired->phone;
                auto& db = c.db();
                DbTransaction tx(db);
                // The account's row stays locked until the session is made: a new PIN or
                // changed rights either come first, and then no session is made, or after,
                // and then they end it with the account's other sessions.
                const auto now = accounts::credentials(db, phone);
                if (!now)
                    refuse("401", "登录码已过期", "the paired account was removed: " + phone);
                if (*now != paired->credentials)
                    refuse("401", "登录码已过期", "the PIN or rights of the paired account changed: " + phone);
                const std::string secret = sessions::create(db, phone, c.now);
                audit::record(db, c.now, phone, "session created", phone);
                tx.commit();
                c.ok("登录成功");
                c.reply["data"] = { { "phone", phone } };
                c.reply["session"] = secret;
                return;
            }
        }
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
        default:
            refuse("401", "等待扫码登录");
        }
    }

    void accessRights(Context& c)
    {
        // Only the session's own rights: another phone gets the same answer whether it exists or not.
        const Account acc = c.account();
        c.ok();
        c.reply["data"] = { { "admin", acc.admin }, { "purchase", acc.purchase }, { "sell", acc.sell } };
    }

    void notice(Context& c)
    {
        json data = json::array();
        if (const auto text = notices::latest(c.db()))
            data.push_back({ { "text", *text } });
        c.ok();
        c.reply["data"] = data;
    }
}

void registerLoginEndpoints(EndpointTable& e)
{
    e["pcIsLogin"] = pollLogin;
    e["pcGetAccess"] = accessRights;
    e["pcNotice"] = notice;
}

} // namespace shopendpoints
