#include "LoginPairing.h"

LoginPairing::LoginPairing(std::int64_t lifetimeMs, int maxFailures, std::size_t capacity)
    : m_lifetimeMs(lifetimeMs)
    , m_maxFailures(maxFailures)
    , m_capacity(capacity)
{
}

bool LoginPairing::validToken(const std::string& token)
{
    if (token.size() < 6 || token.size() > 64)
        return false;
    for (char c : token) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!ok)
            return false;
    }
    return true;
}

LoginPairing::State LoginPairing::stateOf(const Entry& e, std::int64_t nowMs) const
{
    if (e.claimed)
        return State::Claimed;
    if (nowMs - e.firstSeenMs > m_lifetimeMs || e.failures >= m_maxFailures)
        return State::Expired;
    return e.phone.empty() ? State::Waiting : State::Paired;
}

void LoginPairing::purge(std::int64_t nowMs)
{
    // A used or burned token is kept until its lifetime is over, so it cannot start again.
    for (auto it = m_tokens.begin(); it != m_tokens.end();) {
        if (nowMs - it->second.firstSeenMs > m_lifetimeMs)
            it = m_tokens.erase(it);
        else
            ++it;
    }
}

LoginPairing::State LoginPairing::touch(const std::string& token, std::int64_t nowMs)
{
    if (!validToken(token))
        return State::Invalid;
    std::lock_guard lock(m_mutex);
    auto it = m_tokens.find(token);
    if (it == m_tokens.end()) {
        if (m_tokens.size() >= m_capacity)
            purge(nowMs);
        if (m_tokens.size() >= m_capacity)
            return State::Full;
        it = m_tokens.emplace(token, Entry { nowMs, {}, 0, false }).first;
    }
    return stateOf(it->second, nowMs);
}

bool LoginPairing::pair(const std::string& token, const std::string& phone, std::int64_t nowMs)
{
    std::lock_guard lock(m_mutex);
    auto it = m_tokens.find(token);
    if (it == m_tokens.end() || stateOf(it->second, nowMs) != State::Waiting)
        return false;
    it->second.phone = phone;
    return true;
}

void LoginPairing::failure(const std::string& token)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_tokens.find(token); it != m_tokens.end())
        ++it->second.failures;
}

std::optional<std::string> LoginPairing::claim(const std::string& token, std::int64_t nowMs)
{
    std::lock_guard lock(m_mutex);
    auto it = m_tokens.find(token);
    if (it == m_tokens.end() || stateOf(it->second, nowMs) != State::Paired)
        return std::nullopt;
    it->second.claimed = true;
    return it->second.phone;
}

bool LoginPairing::accountLocked(const std::string& phone, std::int64_t nowMs)
{
    std::lock_guard lock(m_mutex);
    auto it = m_accountFailures.find(phone);
    if (it == m_accountFailures.end())
        return false;
    if (nowMs - it->second.sinceMs > kAccountWindowMs) {
        m_accountFailures.erase(it);
        return false;
    }
    return it->second.count >= kAccountFailures;
}

void LoginPairing::accountFailure(const std::string& phone, std::int64_t nowMs)
{
    std::lock_guard lock(m_mutex);
    if (m_accountFailures.size() >= m_capacity) {
        for (auto it = m_accountFailures.begin(); it != m_accountFailures.end();)
            it = nowMs - it->second.sinceMs > kAccountWindowMs ? m_accountFailures.erase(it) : std::next(it);
        if (m_accountFailures.size() >= m_capacity)
            return;
    }
    Failures& f = m_accountFailures[phone];
    if (f.count == 0 || nowMs - f.sinceMs > kAccountWindowMs)
        f = Failures { nowMs, 0 };
    ++f.count;
}
