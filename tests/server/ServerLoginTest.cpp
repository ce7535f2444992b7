// Login pairing: the page a phone opens from the QR code, and the desktop's poll.
#include "ShopServerFixture.h"

#include "LoginPage.h"
#include "LoginPairing.h"
#include "LoginStore.h"
#include "PinHash.h"
#include "ShopStorage.h"

#include <cctype>
#include <functional>

using nlohmann::json;

namespace {
struct PageResult {
    int status = 0;
    std::string body;
};
}

class LoginPairingTest : public ShopServerTest {
protected:
    // Posts the form as a phone would; when no response arrives it returns a default PageResult
    // (status 0, empty body), so every find on the body gives npos and any check for a success
    // text fails.
    PageResult submit(const std::string& token, const std::string& phone, const std::string& pin)
    {
        httplib::Client client("127.0.0.1", m_port);
        httplib::Params form { { "token", token }, { "phone", phone }, { "pin", pin } };
        auto res = client.Post("/pcLogin", form);
        if (!res)
            return {};
        return { res->status, res->body };
    }
    // The tests treat this poll as the till's own: it is the one that collects the session once
    // the token is paired.
    json poll(const std::string& token) { return get("pcIsLogin", { { "token", token } }); }
};

// One token's whole path: the till polls and gets 401, the phone opens the HTML form that echoes
// the token, a wrong PIN leaves it unpaired, the right PIN pairs it, and the next poll alone
// collects the phone and a session.
TEST_F(LoginPairingTest, APhonePairsTheTokenAndTheDesktopCollectsItOnce)
{
    const std::string token = "Ab3dE5gH9kL";
    EXPECT_EQ(statusOf(poll(token)), "401");

    auto page = raw("/pcLogin?token=" + token);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->get_header_value("Content-Type").find("text/html"), std::string::npos);
    EXPECT_NE(page->body.find("name=\"phone\""), std::string::npos);
    EXPECT_NE(page->body.find("name=\"pin\""), std::string::npos);
    EXPECT_NE(page->body.find("value=\"" + token + "\""), std::string::npos);

    PageResult wrong = submit(token, kCashier, "0000");
    EXPECT_NE(wrong.body.find("不正确"), std::string::npos);
    EXPECT_EQ(statusOf(poll(token)), "401");

    PageResult right = submit(token, kCashier, "5678");
    EXPECT_NE(right.body.find("登录成功"), std::string::npos);
    const json first = poll(token);
    ASSERT_EQ(statusOf(first), "200");
    EXPECT_EQ(first["data"]["phone"], kCashier);
    EXPECT_EQ(first["msg"], "登录成功");
    EXPECT_EQ(first.size(), 4u) << first.dump(); // status, msg, data and the session
    ASSERT_TRUE(first["session"].is_string());
    const std::string session = first["session"];
    // A session is 64 lowercase hex characters; find_first_not_of returning npos proves no other
    // character appears.
    EXPECT_EQ(session.size(), 64u);
    EXPECT_EQ(session.find_first_not_of("0123456789abcdef"), std::string::npos) << session;
    // Single use: neither the poll nor the page works a second time.
    EXPECT_EQ(statusOf(poll(token)), "401");
    // Even a correct PIN for another account does not reuse the spent token.
    EXPECT_EQ(submit(token, kBoss, "1234").body.find("登录成功"), std::string::npos);
    EXPECT_EQ(statusOf(poll(token)), "401");

    // The collected session authorises later calls; the cashier's rights are sell only, without
    // admin or purchase.
    const json rights = getWith(session, "pcGetAccess", { { "phone", kCashier } });
    ASSERT_EQ(statusOf(rights), "200");
    EXPECT_EQ(rights["data"]["admin"], 0);
    EXPECT_EQ(rights["data"]["sell"], 1);
    EXPECT_EQ(rights["data"]["purchase"], 0);
}

TEST_F(LoginPairingTest, TokensExpireAndWrongPinsBurnThem)
{
    const std::string old = "OldToken123";
    EXPECT_EQ(statusOf(poll(old)), "401");
    // One millisecond past the five-minute lifetime: the right PIN no longer pairs this token.
    advance(5 * 60 * 1000 + 1);
    EXPECT_EQ(submit(old, kCashier, "5678").body.find("登录成功"), std::string::npos);
    EXPECT_EQ(statusOf(poll(old)), "401");

    const std::string guessed = "Guessed1234";
    EXPECT_EQ(statusOf(poll(guessed)), "401");
    // Five wrong PINs on one token use it up, so the right PIN afterwards fails too.
    for (int i = 0; i < 5; ++i)
        submit(guessed, kCashier, "000" + std::to_string(i));
    EXPECT_EQ(submit(guessed, kCashier, "5678").body.find("登录成功"), std::string::npos);
    EXPECT_EQ(statusOf(poll(guessed)), "401");

    // A token with a space and "!" is refused as malformed (400), not merely unpaired (401).
    EXPECT_EQ(statusOf(poll("bad token!")), "400");
}

// Ten wrong PINs, each on a new token, still add up against the account, so a fresh token with the
// right PIN is refused with the "too many" text.
TEST_F(LoginPairingTest, ManyWrongPinsOverFreshTokensLockTheAccountForAWhile)
{
    // A guesser takes a new token every few tries.
    for (int i = 0; i < 10; ++i) {
        poll("Guess" + std::to_string(100000 + i));
        submit("Guess" + std::to_string(100000 + i), kCashier, std::to_string(1000 + i));
    }
    const std::string fresh = "FreshToken1";
    poll(fresh);
    const PageResult locked = submit(fresh, kCashier, "5678");
    EXPECT_NE(locked.body.find("次数过多"), std::string::npos) << locked.body;
    EXPECT_EQ(statusOf(poll(fresh)), "401");
    // Other accounts are not affected; the lock ends after its window.
    const std::string other = "OtherToken1";
    poll(other);
    EXPECT_NE(submit(other, kBoss, "1234").body.find("登录成功"), std::string::npos);
    // The lock lasts 15 minutes; one millisecond later the right PIN logs in again.
    advance(15 * 60 * 1000 + 1);
    const std::string later = "LaterToken1";
    poll(later);
    EXPECT_NE(submit(later, kCashier, "5678").body.find("登录成功"), std::string::npos);
    EXPECT_EQ(poll(later)["data"]["phone"], kCashier);
}

TEST_F(LoginPairingTest, ThePageEscapesWhatItEchoes)
{
    // The token arrives URL-encoded as "<script>"; the page must not contain it raw.
    auto page = raw("/pcLogin?token=%3Cscript%3E");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body.find("<script>"), std::string::npos);
}

TEST_F(LoginPairingTest, PinsAreStoredOnlyAsSaltedHashes)
{
    auto db = m_service->storage().db();
    auto q = db->prepare("SELECT pin_hash FROM accounts ORDER BY phone");
    std::vector<std::string> hashes;
    while (q.step())
        hashes.push_back(q.text(0));
    // The fixture seeds three accounts, and each stored value begins with the pbkdf2-sha256
    // prefix.
    ASSERT_EQ(hashes.size(), 3u);
    for (const auto& h : hashes)
        EXPECT_EQ(h.rfind("pbkdf2-sha256$", 0), 0u) << h;
    // Salted: the same PIN gives another hash for another account.
    accounts::set(*db, kCashier, std::string("1234"), std::nullopt, std::nullopt, std::nullopt, m_now);
    auto again = db->prepare("SELECT pin_hash FROM accounts WHERE phone = ?");
    again.bind(1, std::string(kCashier));
    ASSERT_TRUE(again.step());
    EXPECT_NE(again.text(0), hashes[0]);
    // After the reset, both the cashier and the boss pass with 1234, while a longer PIN and the
    // clerk's account fail.
    EXPECT_TRUE(accounts::checkPin(*db, kCashier, "1234"));
    EXPECT_TRUE(accounts::checkPin(*db, kBoss, "1234"));
    EXPECT_FALSE(accounts::checkPin(*db, kBoss, "12345"));
    EXPECT_FALSE(accounts::checkPin(*db, kClerk, "1234"));
}

// Every poll except the till's own, keyed one, must get exactly the JSON a never-scanned token
// gets, both before and after the session is collected, so the answer never tells whether a code
// was used.
TEST_F(LoginPairingTest, OnlyTheTillThatShowsTheCodeReceivesItsSession)
{
    // What an unpaired token's poll gets: the answer every other poll gets too.
    const json unpaired = poll("NeverScanned1");
    ASSERT_EQ(statusOf(unpaired), "401");
    const std::string token = "TillBound123";
    // The till's first poll binds the token to its key yet answers like any unpaired token.
    ASSERT_EQ(poll(token), unpaired); // the till shows the code: the token is its own
    ASSERT_NE(submit(token, kCashier, "5678").body.find("登录成功"), std::string::npos);

    struct Case {
        const char* what;
        httplib::Headers headers;
    };
    const std::string key = kTillKey;
    // Near misses of the till key: absent, empty, a character short or long, a non-hex character,
    // sent twice, or a prefix of its hash; none may collect the session.
    const std::vector<Case> others = {
        { "another till's key", { { "X-Till-Key", "00112233445566778899aabbccddeeff" } } },
        { "no key", {} },
        { "an empty key", { { "X-Till-Key", "" } } },
        { "a key a digit short", { { "X-Till-Key", key.substr(1) } } },
        { "a key a digit long", { { "X-Till-Key", key + "0" } } },
        { "a key that is no hex", { { "X-Till-Key", key.substr(1) + "g" } } },
        { "the key twice", { { "X-Till-Key", key }, { "X-Till-Key", key } } },
        { "the key's hash", { { "X-Till-Key", pinhash::sha256Hex(key).substr(0, 32) } } },
    };
    // The HTTP status is 200 even when the JSON carries 401; a missing response yields a null
    // json, which then differs from the unpaired answer.
    auto pollWith = [&](const httplib::Headers& headers) {
        auto res = raw(target("pcIsLogin", { { "token", token } }), headers);
        EXPECT_TRUE(res);
        EXPECT_EQ(res ? res->status : 0, 200);
        return res ? json::parse(res->body, nullptr, false) : json();
    };
    // Only log lines written after this point are checked.
    const size_t logged = logLines().size();
    for (const Case& c : others)
        EXPECT_EQ(pollWith(c.headers), unpaired) << c.what;
    // The till's own key, in capitals as well, collects the session.
    std::string upper = key;
    // The key is matched without regard to case, so the uppercased key still collects the session.
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const json mine = pollWith({ { "X-Till-Key", upper } });
    ASSERT_EQ(statusOf(mine), "200") << mine.dump();
    EXPECT_EQ(mine["data"]["phone"], kCashier);
    EXPECT_TRUE(mine["session"].is_string());
    // Nor does anyone else learn afterwards that the code was used.
    for (const Case& c : others)
        EXPECT_EQ(pollWith(c.headers), unpaired) << c.what;

    // Each of their polls is in the server's log; no key and no token is.
    const auto log = logLines();
    size_t refusals = 0;
    for (size_t i = logged; i < log.size(); ++i) {
        refusals += log[i].find("/pcIsLogin 401") != std::string::npos;
        for (const Case& c : others)
            for (const auto& [name, value] : c.headers) {
                // Values of eight characters or fewer are not searched for, since short strings
                // such as the empty key would match any line.
                if (value.size() > 8) {
                    EXPECT_EQ(log[i].find(value), std::string::npos) << log[i];
                }
            }
        EXPECT_EQ(log[i].find(key), std::string::npos) << log[i];
        EXPECT_EQ(log[i].find(token), std::string::npos) << log[i];
    }
    // Two passes over the near misses, each poll logging one 401 line.
    EXPECT_EQ(refusals, 2 * others.size());
}

// A phone's submission only counts when a till with its key polled the token within
// kTillWaitingMs; otherwise the page says the code is on no till, counts no failure and pairs
// nothing.
TEST_F(LoginPairingTest, ThePagePairsOnlyACodeThatATillIsShowing)
{
    struct Case {
        const char* what;
        std::function<void(const std::string& token)> before;
        bool tillWaiting;
    };
    // The waiting window is inclusive: a poll exactly kTillWaitingMs ago still counts, one
    // millisecond more does not.
    const std::vector<Case> cases = {
        { "no till polled it", [](const std::string&) {}, false },
        { "polled without a till key",
            [&](const std::string& t) {
                raw(target("pcIsLogin", { { "token", t } }));
            },
            false },
        { "opened only on a phone", [&](const std::string& t) { raw("/pcLogin?token=" + t); }, false },
        { "the till stopped polling over 10 s ago",
            [&](const std::string& t) {
                poll(t);
                advance(LoginPairing::kTillWaitingMs + 1);
            },
            false },
        { "the till polled 10 s ago",
            [&](const std::string& t) {
                poll(t);
                advance(LoginPairing::kTillWaitingMs);
            },
            true },
        { "the till polled just now", [&](const std::string& t) { poll(t); }, true },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string token = "Shown" + std::to_string(100000 + ++n);
        c.before(token);
        // The failure total before submitting, to show whether this PIN was counted.
        const long long failures = scalar("SELECT COALESCE(SUM(count), 0) FROM pin_failures");
        if (!c.tillWaiting) {
            // Neither a wrong nor the right PIN is checked here: both get the not-on-any-till text
            // and the form again.
            for (const std::string& pin : { std::string("0000"), pinOf(kCashier) }) {
                const std::string page = submit(token, kCashier, pin).body;
                EXPECT_NE(page.find(loginpage::kNotOnAnyTill), std::string::npos) << page;
                EXPECT_NE(page.find("name=\"pin\""), std::string::npos) << "the form is offered again";
            }
            // The PIN was not spent: nothing was counted, nothing paired.
            EXPECT_EQ(scalar("SELECT COALESCE(SUM(count), 0) FROM pin_failures"), failures);
            EXPECT_EQ(statusOf(poll(token)), "401");
        } else {
            // With a till waiting, the wrong PIN is really checked and adds to pin_failures.
            EXPECT_NE(submit(token, kCashier, "0000").body.find("不正确"), std::string::npos);
            EXPECT_GT(scalar("SELECT COALESCE(SUM(count), 0) FROM pin_failures"), failures);
        }
        // Once the till shows the code, the same token pairs.
        poll(token);
        EXPECT_NE(submit(token, kCashier, pinOf(kCashier)).body.find("登录成功"), std::string::npos);
        EXPECT_EQ(poll(token)["data"]["phone"], kCashier);
    }
}
