#include "PairingPage.h"

#include "LoginPage.h"
#include "AccountStore.h"
#include "PinHash.h"

namespace {
const char* kHtml = "text/html; charset=utf-8";

// What an unknown phone's PIN is checked against, so that the answer takes as long as
// for a known phone and does not tell which phones have accounts.
const std::string& unknownAccountHash()
{
    static const std::string hash = pinhash::hash(pinhash::randomHex(8));
    return hash;
}

std::string field(const ShopParams& params, const char* key)
{
    auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
}
}

PairingPage::PairingPage(ShopService& service, LoginPairing& pairing, std::function<void(const std::string&)> log)
    : m_service(service)
    , m_pairing(pairing)
    , m_log(std::move(log))
{
    // Made now, not at the first unknown phone, whose answer would otherwise take longer.
    unknownAccountHash();
}

ShopReply PairingPage::show(const ShopParams& params, const std::string& client)
{
    try {
        return showing(params, client);
    } catch (const std::exception& e) {
        return failure(e);
    }
}

ShopReply PairingPage::submit(const ShopParams& form, const std::string& client)
{
    try {
        return submitting(form, client);
    } catch (const std::exception& e) {
        return failure(e);
    }
}

// The pairing (shared through the database on PostgreSQL) could not be read or written.
ShopReply PairingPage::failure(const std::exception& e) const
{
    if (m_log)
        m_log(std::string("internal error at /pcLogin: ") + e.what());
    return ShopReply { 500, loginpage::message("服务器内部错误", "请稍后再试。"), kHtml };
}

ShopReply PairingPage::showing(const ShopParams& params, const std::string& client)
{
    const std::string token = field(params, "token");
    const auto state = m_pairing.touch(token, m_service.now(), client);
    if (state != LoginPairing::State::Waiting)
        return ShopReply { 200, loginpage::closed(state), kHtml };
    return ShopReply { 200, loginpage::form(token, ""), kHtml };
}

ShopReply PairingPage::submitting(const ShopParams& form, const std::string& client)
{
    const std::string token = field(form, "token");
    const std::string phone = field(form, "phone");
    const std::string pin = field(form, "pin");
    const std::int64_t at = m_service.now();
    const auto state = m_pairing.touch(token, at, client);
    if (state != LoginPairing::State::Waiting)
        return ShopReply { 200, loginpage::closed(state), kHtml };
    if (!accounts::validPhone(phone))
        return ShopReply { 200, loginpage::form(token, "手机号必须是 11 位数字"), kHtml };
    // The PIN is checked only for a token that a till is showing: a code seen elsewhere
    // (a photo, a browser's history) pairs nothing, and the PIN is not spent on it.
    if (!m_pairing.tillWaiting(token, at))
        return ShopReply { 200, loginpage::form(token, loginpage::kNotOnAnyTill), kHtml };
    if (const auto lockedForMs = m_pairing.reservePinCheck(client, phone, at))
        return ShopReply { 200, loginpage::form(token, loginpage::lockedOut(*lockedForMs)), kHtml };
    std::optional<std::string> credentials; // when the PIN is right
    try {
        auto db = m_service.storage().db();
        const bool known = accounts::find(*db, phone).has_value();
        credentials = accounts::checkPin(*db, phone, pin);
        if (!known)
            pinhash::verify(pin, unknownAccountHash());
    } catch (const std::exception& e) {
        return failure(e);
    }
    if (!credentials) {
        m_pairing.failure(token);
        if (m_pairing.touch(token, at, client) != LoginPairing::State::Waiting)
            return ShopReply { 200, loginpage::closed(LoginPairing::State::Expired), kHtml };
        return ShopReply { 200, loginpage::form(token, "手机号或 PIN 不正确"), kHtml };
    }
    m_pairing.releasePinCheck(client, phone);
    if (!m_pairing.pair(token, { phone, *credentials }, at))
        return ShopReply { 200, loginpage::closed(LoginPairing::State::Expired), kHtml };
    return ShopReply { 200, loginpage::message("登录成功", "请回到收银电脑继续操作。"), kHtml };
}
