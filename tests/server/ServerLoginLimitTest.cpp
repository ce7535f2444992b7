// Pairing tokens and PIN failures under floods and guessing: limits per address, per
// account and across addresses, and answers that do not tell which phones exist.
#include "PinHash.h"
#include "RawClient.h"
#include "ShopServerFixture.h"

#include "LoginPairing.h"
#include "ShopStorage.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

namespace {
constexpr std::int64_t kLifetime = 5 * 60 * 1000;

std::string junkPhone(int i)
{
    return "139" + std::to_string(10000000 + i);
}
}

// A pairing whose wrong PINs are counted in a SQLite file of its own.
class CountedPairing {
public:
    CountedPairing()
        : m_dir(std::filesystem::temp_directory_path() / ("tallyo-pins-" + std::to_string(std::random_device()())))
        , m_storage((std::filesystem::create_directories(m_dir), (m_dir / "shop.db").string()), 1, SqliteSync::Normal)
        , m_pairing(kLifetime)
    {
        m_pairing.countPinsIn([this] { return m_storage.db(); });
    }
    ~CountedPairing()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    // A PIN check of the phone from the address: true when it may go ahead (and is counted).
    bool check(const std::string& address, const std::string& phone, std::int64_t now)
    {
        return !m_pairing.reservePinCheck(address, phone, now);
    }
    LoginPairing& operator*() { return m_pairing; }

private:
    std::filesystem::path m_dir;
    ShopStorage m_storage;
    LoginPairing m_pairing;
};

TEST(LoginPairingLimits, PinFailuresLockTheGuessingAddressNotTheColleagues)
{
    const std::string target = "13800000002";
    struct Case {
        const char* name;
        int junkFailures; // failures the guesser spends on other phones first
    };
    for (const Case& tc : { Case { "guessing at once", 0 }, Case { "after flooding the table", 10000 } }) {
        SCOPED_TRACE(tc.name);
        CountedPairing pairing;
        std::int64_t now = 1000000;
        for (int i = 0; i < tc.junkFailures; ++i)
            pairing.check("10.0.0.66", junkPhone(i), now);
        int tried = 0;
        while (tried < 40 && pairing.check("10.0.0.66", target, now))
            ++tried;
        EXPECT_LT(tried, 40) << "40 wrong PINs and no lock";
        EXPECT_LE(tried, LoginPairing::kAccountFailures);
        // The colleague at the till next door still logs in.
        EXPECT_TRUE(pairing.check("10.0.0.7", target, now));
        // The lock ends with its window.
        now += LoginPairing::kAccountWindowMs + 1;
        EXPECT_TRUE(pairing.check("10.0.0.66", target, now));
    }
}

TEST(LoginPairingLimits, OneAddressTryingManyPhonesRestsForAWindow)
{
    CountedPairing pairing;
    const std::int64_t now = 1000000;
    for (int i = 0; i < LoginPairing::kAddressFailures; ++i)
        EXPECT_TRUE(pairing.check("10.0.0.66", junkPhone(i), now)) << i;
    EXPECT_EQ(
        (*pairing).reservePinCheck("10.0.0.66", junkPhone(999), now + 60000), LoginPairing::kAccountWindowMs - 60000);
    EXPECT_TRUE(pairing.check("10.0.0.7", junkPhone(999), now));
    EXPECT_TRUE(pairing.check("10.0.0.66", junkPhone(999), now + LoginPairing::kAccountWindowMs + 1));
}

TEST(LoginPairingLimits, AGuessSpreadOverManyAddressesIsStoppedAndNotForgotten)
{
    const std::string target = "13800000002";
    CountedPairing pairing;
    std::int64_t now = 1000000;
    auto address = [](int i) { return "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250); };
    // Each address stays under its own limits.
    int n = 0;
    for (; n < LoginPairing::kGlobalAccountFailures - 1; ++n)
        ASSERT_TRUE(pairing.check(address(n), target, now)) << n;
    // Junk failures from yet other addresses fill the table...
    for (int i = 0; i < 12000; ++i)
        pairing.check(address(1000 + i / 20), junkPhone(i), now + 1);
    // ...and the count for the guessed account is still there.
    EXPECT_TRUE(pairing.check(address(n), target, now + 2));
    EXPECT_EQ((*pairing).reservePinCheck(address(n + 1), target, now + 2), LoginPairing::kGlobalWindowMs - 2);
    EXPECT_FALSE(pairing.check("10.0.0.7", target, now + 2));
    EXPECT_TRUE(pairing.check("10.0.0.7", "13800000001", now + 2));
    now += LoginPairing::kGlobalWindowMs + 10;
    EXPECT_TRUE(pairing.check("10.0.0.7", target, now));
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
        return nlohmann::json::parse(bodyOf(RawClient::request(m_port, from,
                                         "GET /pcIsLogin?token=" + token + " HTTP/1.1\r\nX-Till-Key: " + kTillKey)),
            nullptr, false);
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

TEST_F(LoginLimitTest, UnknownPhonesCostAsMuchAsKnownOnes)
{
    // What a PIN check costs is the PBKDF2 rounds it computes: an unknown phone, also the
    // first one after the start, must cost what a known one does, or the time of the
    // answer tells which phones have accounts.
    auto rounds = [&](int i, const std::string& phone) {
        const std::string token = "Rounds" + std::to_string(100000 + i);
        const std::string from = "127.0.1." + std::to_string(i);
        poll(from, token);
        const std::uint64_t before = pinhash::roundsComputed();
        const std::string page = submit(from, token, phone, "0000");
        EXPECT_NE(page.find("不正确"), std::string::npos) << page;
        return pinhash::roundsComputed() - before;
    };
    const std::uint64_t unknown = rounds(1, "13912345678");
    const std::uint64_t known = rounds(2, kCashier);
    EXPECT_GT(known, 0u);
    EXPECT_EQ(unknown, known);
    EXPECT_EQ(rounds(3, "13912345679"), known);
}

// Guessers who send their tries all at once: every try is counted before its PIN is
// checked, so no more PINs are checked than a limit allows, and the page tells the time
// the lock really lasts.
class ParallelLoginTest : public LoginLimitTest {
protected:
    void SetUp() override
    {
        m_http.maxConnections = 512;
        m_http.maxConnectionsPerAddress = 256;
        LoginLimitTest::SetUp();
    }
    // A new token that a till (at one of many addresses, so that no till reaches its own
    // token limit) shows and polls.
    std::string shown()
    {
        const int n = ++m_shown;
        const std::string token = "Shown" + std::to_string(100000 + n);
        EXPECT_EQ(statusOf(poll("127.0.200." + std::to_string(1 + n / 20), token)), "401");
        return token;
    }
    // The pages of `tries` (address, phone) posted at once, each with a token of its own.
    std::vector<std::string> atOnce(const std::vector<std::pair<std::string, std::string>>& tries)
    {
        std::vector<std::string> tokens;
        for (size_t i = 0; i < tries.size(); ++i)
            tokens.push_back(shown());
        std::vector<std::string> pages(tries.size());
        std::atomic<bool> go { false };
        std::vector<std::thread> threads;
        for (size_t i = 0; i < tries.size(); ++i)
            threads.emplace_back([&, i] {
                while (!go)
                    std::this_thread::yield();
                // Many PINs are hashed at once: the answers may take a while.
                pages[i] = bodyOf(RawClient::request(m_port, tries[i].first, "POST /pcLogin HTTP/1.1",
                    "token=" + tokens[i] + "&phone=" + tries[i].second + "&pin=0000", std::chrono::seconds(60)));
            });
        go = true;
        for (auto& t : threads)
            t.join();
        return pages;
    }
    int m_shown = 0;
};

TEST_F(ParallelLoginTest, WrongPinsSentAtOnceAreCheckedNoMoreOftenThanTheLimitAllows)
{
    struct Case {
        const char* what;
        int addresses;
        int phones;
        int limit;
        std::int64_t windowMs;
    };
    const Case cases[] = {
        { "one address, one phone", 1, 1, LoginPairing::kAccountFailures, LoginPairing::kAccountWindowMs },
        { "one address, many phones", 1, 45, LoginPairing::kAddressFailures, LoginPairing::kAccountWindowMs },
        { "many addresses, one phone", 16, 1, LoginPairing::kGlobalAccountFailures, LoginPairing::kGlobalWindowMs },
    };
    int caseNo = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++caseNo;
        auto address = [&](int i) { return "127.0." + std::to_string(caseNo) + "." + std::to_string(1 + i); };
        auto phone = [&](int i) { return "1370000" + std::to_string(1000 * caseNo + i); };
        const int tries = c.limit * 3 / 2;
        std::vector<std::pair<std::string, std::string>> guesses;
        for (int i = 0; i < tries; ++i)
            guesses.emplace_back(address(i % c.addresses), phone(i % c.phones));
        int checked = 0, locked = 0;
        for (const std::string& page : atOnce(guesses)) {
            checked += page.find("手机号或 PIN 不正确") != std::string::npos;
            locked += page.find("PIN 错误次数过多") != std::string::npos;
        }
        EXPECT_EQ(checked, c.limit);
        EXPECT_EQ(locked, tries - c.limit);

        // The next try, one from an address or for a phone not used yet where that keeps
        // it under the other limits, is told how long the lock lasts: now and later.
        const std::string from = c.addresses > 1 ? address(c.addresses) : address(0);
        const std::string who = c.phones > 1 ? phone(c.phones) : phone(0);
        const std::int64_t waited = 7 * 60 * 1000 + 30 * 1000;
        for (const std::int64_t passed : { std::int64_t(0), waited }) {
            advance(passed);
            const long long minutes = (c.windowMs - passed + 59999) / 60000;
            const std::string page = submit(from, shown(), who, "0000");
            EXPECT_NE(page.find("请 " + std::to_string(minutes) + " 分钟后再试"), std::string::npos)
                << passed << " ms on: " << page;
        }
    }
}

TEST_F(ParallelLoginTest, NewTokensSentAtOnceFromOneAddressStartNoMoreThanTheLimit)
{
    constexpr int kPolls = 2 * LoginPairing::kTokensPerAddress;
    std::vector<std::string> statuses(kPolls);
    std::atomic<bool> go { false };
    std::vector<std::thread> threads;
    for (int i = 0; i < kPolls; ++i)
        threads.emplace_back([&, i] {
            while (!go)
                std::this_thread::yield();
            statuses[i] = statusOf(poll("127.0.0.2", "Rush" + std::to_string(100000 + i)));
        });
    go = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "401"), LoginPairing::kTokensPerAddress);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "429"), kPolls - LoginPairing::kTokensPerAddress);
}

TEST_F(ParallelLoginTest, TheOwnerUnlocksAPhoneAtEveryAddress)
{
    // The cashier's phone is locked at two addresses, the clerk's at one of them.
    for (const auto& [from, who] : std::vector<std::pair<std::string, std::string>> {
             { "127.0.0.2", kCashier }, { "127.0.0.3", kCashier }, { "127.0.0.2", kClerk } })
        for (int i = 0; i < LoginPairing::kAccountFailures; ++i)
            ASSERT_NE(submit(from, shown(), who, "0000").find("不正确"), std::string::npos);
    auto tryRightPin = [&](const std::string& from, const std::string& who) {
        const std::string page = submit(from, shown(), who, pinOf(who));
        return page.find("登录成功") != std::string::npos ? "in"
            : page.find("次数过多") != std::string::npos  ? "locked"
                                                          : page;
    };
    EXPECT_EQ(tryRightPin("127.0.0.2", kCashier), "locked");
    EXPECT_EQ(tryRightPin("127.0.0.3", kCashier), "locked");

    const CommandOutcome unlock = command("account unlock " + std::string(kCashier));
    ASSERT_EQ(unlock.exitCode, 0) << unlock.output;
    EXPECT_EQ(tryRightPin("127.0.0.2", kCashier), "in");
    EXPECT_EQ(tryRightPin("127.0.0.3", kCashier), "in");
    EXPECT_EQ(tryRightPin("127.0.0.2", kClerk), "locked");
    // A phone number that is none is refused.
    const CommandOutcome wrong = command("account unlock 1380000");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.output.find("11 digits"), std::string::npos) << wrong.output;
}
