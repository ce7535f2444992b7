// Pairing tokens and PIN failures under floods and guessing: limits per address, per
// account and across addresses, and answers that do not tell which phones exist.
#include "RawClient.h"
#include "ShopServerFixture.h"

#include "LoginPairing.h"

#include <algorithm>
#include <chrono>

using Clock = std::chrono::steady_clock;

namespace {
constexpr std::int64_t kLifetime = 5 * 60 * 1000;

std::string junkPhone(int i)
{
    return "139" + std::to_string(10000000 + i);
}
}

TEST(LoginPairingLimits, PinFailuresLockTheGuessingAddressNotTheColleagues)
{
    const std::string target = "13800000002";
    struct Case {
        const char* name;
        int junkFailures; // failures the guesser spends on other phones first
    };
    for (const Case& tc : { Case { "guessing at once", 0 }, Case { "after flooding the table", 10000 } }) {
        SCOPED_TRACE(tc.name);
        LoginPairing pairing(kLifetime);
        std::int64_t now = 1000000;
        for (int i = 0; i < tc.junkFailures; ++i)
            pairing.pinFailure("10.0.0.66", junkPhone(i), now);
        int tried = 0;
        while (tried < 40 && !pairing.pinLocked("10.0.0.66", target, now)) {
            pairing.pinFailure("10.0.0.66", target, now);
            ++tried;
        }
        EXPECT_TRUE(pairing.pinLocked("10.0.0.66", target, now)) << "40 wrong PINs and no lock";
        EXPECT_LE(tried, LoginPairing::kAccountFailures);
        // The colleague at the till next door still logs in.
        EXPECT_FALSE(pairing.pinLocked("10.0.0.7", target, now));
        // The lock ends with its window.
        now += LoginPairing::kAccountWindowMs + 1;
        EXPECT_FALSE(pairing.pinLocked("10.0.0.66", target, now));
    }
}

TEST(LoginPairingLimits, OneAddressTryingManyPhonesRestsForAWindow)
{
    LoginPairing pairing(kLifetime);
    const std::int64_t now = 1000000;
    for (int i = 0; i < LoginPairing::kAddressFailures; ++i) {
        EXPECT_FALSE(pairing.pinLocked("10.0.0.66", junkPhone(i), now)) << i;
        pairing.pinFailure("10.0.0.66", junkPhone(i), now);
    }
    EXPECT_TRUE(pairing.pinLocked("10.0.0.66", junkPhone(999), now));
    EXPECT_FALSE(pairing.pinLocked("10.0.0.7", junkPhone(999), now));
    EXPECT_FALSE(pairing.pinLocked("10.0.0.66", junkPhone(999), now + LoginPairing::kAccountWindowMs + 1));
}

TEST(LoginPairingLimits, AGuessSpreadOverManyAddressesIsStoppedAndNotForgotten)
{
    const std::string target = "13800000002";
    LoginPairing pairing(kLifetime, 5, 10000);
    std::int64_t now = 1000000;
    auto address = [](int i) { return "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250); };
    // Each address stays under its own limits.
    int n = 0;
    for (; n < LoginPairing::kGlobalAccountFailures - 1; ++n)
        pairing.pinFailure(address(n), target, now);
    EXPECT_FALSE(pairing.pinLocked(address(n), target, now));
    // Junk failures from yet other addresses fill the per-account table to the brim...
    for (int i = 0; i < 12000; ++i)
        pairing.pinFailure(address(1000 + i / 20), junkPhone(i), now + 1);
    // ...and the count for the guessed account is still there.
    pairing.pinFailure(address(n), target, now + 2);
    EXPECT_TRUE(pairing.pinLocked(address(n + 1), target, now + 2));
    EXPECT_TRUE(pairing.pinLocked("10.0.0.7", target, now + 2));
    EXPECT_FALSE(pairing.pinLocked("10.0.0.7", "13800000001", now + 2));
    now += LoginPairing::kGlobalWindowMs + 10;
    EXPECT_FALSE(pairing.pinLocked("10.0.0.7", target, now));
}

TEST(LoginPairingLimits, OneAddressCannotFillTheTokenTable)
{
    LoginPairing pairing(kLifetime, 5, 1000);
    std::int64_t now = 1000000;
    int started = 0;
    for (int i = 0; i < 2000; ++i)
        if (pairing.touch("Flood" + std::to_string(100000 + i), now, "10.0.0.66") == LoginPairing::State::Waiting)
            ++started;
    EXPECT_EQ(started, LoginPairing::kTokensPerAddress);
    EXPECT_EQ(pairing.touch("Flood999999", now, "10.0.0.66"), LoginPairing::State::Limited);
    // A token the address already has goes on being polled.
    EXPECT_EQ(pairing.touch("Flood100000", now, "10.0.0.66"), LoginPairing::State::Waiting);
    // Every till gets its token.
    for (int till = 0; till < 20; ++till)
        EXPECT_EQ(pairing.touch("TillToken" + std::to_string(till), now, "10.0.0." + std::to_string(till)),
            LoginPairing::State::Waiting);
    // When the flood's tokens have expired, the address may start new ones.
    now += kLifetime + 1;
    EXPECT_EQ(pairing.touch("AfterFlood1", now, "10.0.0.66"), LoginPairing::State::Waiting);
}

class LoginLimitTest : public ShopServerTest {
protected:
    std::string submit(
        const std::string& from, const std::string& token, const std::string& phone, const std::string& pin)
    {
        const std::string form = "token=" + token + "&phone=" + phone + "&pin=" + pin;
        return bodyOf(RawClient::request(m_port, from, "POST /pcLogin HTTP/1.1", form));
    }
    nlohmann::json poll(const std::string& from, const std::string& token)
    {
        return nlohmann::json::parse(
            bodyOf(RawClient::request(m_port, from, "GET /pcIsLogin?token=" + token + " HTTP/1.1")), nullptr, false);
    }
};

TEST_F(LoginLimitTest, AFloodOfTokensFromOneMachineLeavesTheTillsTheirs)
{
    int waiting = 0;
    int limited = 0;
    for (int i = 0; i < 200; ++i) {
        const std::string s = statusOf(poll("127.0.0.2", "Flood" + std::to_string(100000 + i)));
        waiting += s == "401";
        limited += s == "429";
    }
    EXPECT_EQ(waiting, LoginPairing::kTokensPerAddress);
    EXPECT_EQ(limited, 200 - LoginPairing::kTokensPerAddress);
    // The till at another address opens its login window as always, and pairs.
    EXPECT_EQ(statusOf(poll("127.0.0.1", "TillToken01")), "401");
    EXPECT_NE(submit("127.0.0.3", "TillToken01", kCashier, "5678").find("登录成功"), std::string::npos);
    EXPECT_EQ(poll("127.0.0.1", "TillToken01")["data"]["phone"], kCashier);
}

TEST_F(LoginLimitTest, WrongPinsLockTheGuessersMachineButNotTheColleaguesPhone)
{
    // The guesser at 127.0.0.2 floods with junk phones, then tries the cashier's PIN.
    int tokenNo = 0;
    auto token = [&] { return "Guess" + std::to_string(100000 + tokenNo / 4); };
    int locked = 0;
    for (int i = 0; i < 40; ++i, ++tokenNo) {
        poll("127.0.0.2", token());
        const std::string phone = i < 20 ? junkPhone(i) : kCashier;
        locked += submit("127.0.0.2", token(), phone, std::to_string(1000 + i)).find("次数过多") != std::string::npos;
    }
    EXPECT_GE(locked, 10) << "40 wrong PINs from one machine were never stopped";
    const std::string last = "Guess999999";
    poll("127.0.0.2", last);
    EXPECT_NE(submit("127.0.0.2", last, kCashier, "5678").find("次数过多"), std::string::npos);
    // The cashier's own phone, another address, logs in with the right PIN.
    EXPECT_EQ(statusOf(poll("127.0.0.1", "TillToken02")), "401");
    EXPECT_NE(submit("127.0.0.4", "TillToken02", kCashier, "5678").find("登录成功"), std::string::npos);
}

TEST_F(LoginLimitTest, UnknownPhonesTakeAsLongAsKnownOnes)
{
    auto timed = [&](int i, const std::string& phone) {
        const std::string token = "Timing" + std::to_string(100000 + i);
        const std::string from = "127.0.1." + std::to_string(i);
        poll(from, token);
        const auto start = Clock::now();
        const std::string page = submit(from, token, phone, "0000");
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        EXPECT_NE(page.find("不正确"), std::string::npos) << page;
        return ms;
    };
    std::vector<double> known, unknown;
    for (int i = 0; i < 7; ++i) {
        known.push_back(timed(2 * i, kCashier));
        unknown.push_back(timed(2 * i + 1, "13912345678"));
    }
    std::sort(known.begin(), known.end());
    std::sort(unknown.begin(), unknown.end());
    const double ratio = unknown[3] / known[3];
    // Without the dummy hash an unknown phone was answered some 50 times faster.
    EXPECT_GT(ratio, 0.5) << "known " << known[3] << " ms, unknown " << unknown[3] << " ms";
    EXPECT_LT(ratio, 2.0) << "known " << known[3] << " ms, unknown " << unknown[3] << " ms";
}
