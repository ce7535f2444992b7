// How the server reads the bytes of a request: query and form values, where one request
// ends and the next begins on a kept-alive connection, and what the Keep-Alive header
// promises.
#include "RawClient.h"
#include "ShopServerFixture.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {
// The answers in the bytes a connection received, one text each (status line to body).
std::vector<std::string> answersIn(const std::string& bytes)
{
    std::vector<std::string> out;
    for (std::size_t at = bytes.find("HTTP/1.1 "); at != std::string::npos;) {
        const std::size_t next = bytes.find("HTTP/1.1 ", at + 1);
        out.push_back(bytes.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return out;
}

// The value of a header of one answer; "(none)" when it has no such header.
std::string headerOf(const std::string& answer, const std::string& name)
{
    const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
    const std::string key = "\r\n" + name + ": ";
    const std::size_t at = head.find(key);
    if (at == std::string::npos)
        return "(none)";
    const std::size_t start = at + key.size();
    return head.substr(start, head.find("\r\n", start) - start);
}
}

class RequestParsingTest : public ShopServerTest { };

TEST_F(RequestParsingTest, QueryValuesRunFromTheFirstEqualsSignToTheNextAmpersand)
{
    const std::string session = sessionOf(kBoss);
    struct Case {
        std::string code, rawName, stored;
    };
    const Case cases[] = {
        { "eq1", "1+1=2", "1 1=2" },
        { "eq2", "=y", "=y" },
        { "eq3", "a=", "a=" },
        { "eq4", "a%3Db=c%2B", "a=b=c+" },
        { "eq5", "%E6%B0%B4=%E6%B0%B4", "水=水" },
        { "eq6", "100%25", "100%" },
    };
    auto addGoodsRaw = [&](const std::string& code, const std::string& rawName) {
        const std::string head = "GET /pcAddGoods?phone=" + std::string(kBoss) + "&&shop_id=1&name=" + rawName
            + "&TypeId=11&in_price=1&price=2&unit=%E4%B8%AA&stock=1&bar_code=" + code
            + " HTTP/1.1\r\nAuthorization: Bearer " + session;
        return json::parse(bodyOf(RawClient::request(m_port, "127.0.0.1", head)), nullptr, false);
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.rawName);
        const json added = addGoodsRaw(tc.code, tc.rawName);
        ASSERT_EQ(statusOf(added), "200") << added.dump();
        EXPECT_EQ(call("pcBarSearch", kBoss, { { "bar_code", tc.code } })["data"]["name"], tc.stored);
    }
    // A pair without "=" is its key with an empty value.
    const json keyOnly = addGoodsRaw("eq7", "x&is_vip");
    EXPECT_EQ(statusOf(keyOnly), "400");
    EXPECT_NE(keyOnly.value("msg", "").find("is_vip"), std::string::npos) << keyOnly.dump();
}

TEST_F(RequestParsingTest, LoginPageAndFormValuesKeepTheirEqualsSigns)
{
    // The token on the page is the whole value: with "=" in it, it is no token at all.
    const std::string page = RawClient::request(m_port, "127.0.0.1", "GET /pcLogin?token=Abc=Defgh12345 HTTP/1.1");
    ASSERT_EQ(httpStatusOf(page), 200);
    EXPECT_EQ(bodyOf(page).find("name=\"pin\""), std::string::npos) << bodyOf(page);
    EXPECT_EQ(bodyOf(page).find("Defgh12345"), std::string::npos) << bodyOf(page);

    const std::string token = "FormToken123";
    ASSERT_EQ(statusOf(get("pcIsLogin", { { "token", token } })), "401");
    auto submit = [&](const std::string& pin) {
        return bodyOf(RawClient::request(m_port, "127.0.0.1", "POST /pcLogin HTTP/1.1",
            "token=" + token + "&phone=" + std::string(kCashier) + "&pin=" + pin));
    };
    // Only the PIN as typed counts, not what follows its last "=".
    for (const std::string pin : { "0000=5678", "=5678" }) {
        SCOPED_TRACE(pin);
        EXPECT_NE(submit(pin).find("不正确"), std::string::npos);
        EXPECT_EQ(statusOf(get("pcIsLogin", { { "token", token } })), "401");
    }
    EXPECT_NE(submit(pinOf(kCashier)).find("登录成功"), std::string::npos);
    EXPECT_EQ(statusOf(get("pcIsLogin", { { "token", token } })), "200");
}

TEST_F(RequestParsingTest, ARequestTheServerCannotFrameIsAnsweredOnceAndItsConnectionCloses)
{
    m_http.idleTimeoutMs = 8000; // longer than the wait for the answers below
    restart();
    // Bytes that follow the request on the same connection: a request of their own, to be
    // answered only when the server took the request before them as it should.
    const std::string smuggled = "GET /pcSmuggled HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string smuggledLength = std::to_string(smuggled.size());
    const std::string next = "GET /pcNotice HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    const std::string form = "POST /pcLogin HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n";
    const std::string formBody = "token=Abcdef123&phone=1&pin=1";
    const std::string formLength = std::to_string(formBody.size());
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<int> statuses; // one refusal closes; otherwise `next` is answered too
    };
    const std::vector<Case> cases {
        { "GET with a body",
            "GET /pcNotice HTTP/1.1\r\nHost: x\r\nContent-Length: " + smuggledLength + "\r\n\r\n" + smuggled, { 400 } },
        { "OPTIONS with a body",
            "OPTIONS /pcNotice HTTP/1.1\r\nHost: x\r\nContent-Length: " + smuggledLength + "\r\n\r\n" + smuggled,
            { 400 } },
        { "lengths that disagree",
            form + "Content-Length: " + formLength + "\r\ncontent-length: "
                + std::to_string(formBody.size() + smuggled.size()) + "\r\n\r\n" + formBody + smuggled,
            { 400 } },
        { "not HTTP", "GARBAGE\r\n\r\n", { 400 } },
        { "an unknown HTTP version", "GET /pcNotice HTTP/9.9\r\nHost: x\r\n\r\n", { 400 } },
        { "a request line too long", "GET /pcNotice?x=" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
            { 414 } },
        { "a header line too long",
            "GET /pcNotice HTTP/1.1\r\nHost: x\r\nX-Filler: " + std::string(9000, 'f') + "\r\n\r\n", { 431 } },
        { "a long header line within the limit",
            "GET /pcNotice HTTP/1.1\r\nHost: x\r\nX-Filler: " + std::string(8000, 'f') + "\r\n\r\n", { 200, 200 } },
        { "GET with an empty body", "GET /pcNotice HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", { 200, 200 } },
        { "a form with its length twice",
            form + "Content-Length: " + formLength + "\r\nContent-Length: " + formLength + "\r\n\r\n" + formBody,
            { 200, 200 } },
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        RawClient c(m_port);
        ASSERT_TRUE(c.send(tc.bytes + next));
        const std::vector<std::string> answers = answersIn(c.readAll(kAnswerWait));
        EXPECT_TRUE(c.closedWithin(100ms)) << "the connection stays open";
        EXPECT_EQ(answers.size(), tc.statuses.size()) << (answers.empty() ? "" : answers.back());
        if (answers.size() != tc.statuses.size())
            continue;
        for (std::size_t i = 0; i < answers.size(); ++i)
            EXPECT_EQ(httpStatusOf(answers[i]), tc.statuses[i]) << answers[i];
        const std::string& first = answers.front();
        if (tc.statuses.size() == 1) {
            const json body = json::parse(bodyOf(first), nullptr, false);
            EXPECT_EQ(statusOf(body), std::to_string(tc.statuses[0]));
            if (tc.statuses[0] == 400) {
                EXPECT_EQ(body.value("msg", ""), "请求无效");
            }
            if (tc.statuses[0] == 431) {
                EXPECT_EQ(body.value("msg", ""), "请求头过长");
            }
            EXPECT_EQ(headerOf(first, "Connection"), "close");
            EXPECT_EQ(headerOf(first, "Keep-Alive"), "(none)");
        }
    }
    // The server goes on.
    EXPECT_EQ(statusOf(get("pcNotice", {})), "200");
}

TEST_F(RequestParsingTest, KeepAliveTellsTheIdleTimeAndTheRequestsLeft)
{
    struct Case {
        int idleTimeoutMs;
        std::string timeout; // what the header says of it, "" for nothing
    };
    for (const Case& tc : { Case { 2500, "timeout=2, " }, Case { 1000, "timeout=1, " }, Case { 999, "" } }) {
        SCOPED_TRACE(tc.idleTimeoutMs);
        m_http.idleTimeoutMs = tc.idleTimeoutMs;
        m_http.maxRequestsPerConnection = 4;
        restart();
        RawClient c(m_port);
        std::string requests;
        for (int i = 0; i < 5; ++i)
            requests += "GET /pcNotice HTTP/1.1\r\nHost: x\r\n\r\n";
        ASSERT_TRUE(c.send(requests));
        const std::vector<std::string> answers = answersIn(c.readAll(kAnswerWait));
        ASSERT_EQ(answers.size(), 4u) << "the connection serves its four requests, then closes";
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(headerOf(answers[i], "Keep-Alive"), tc.timeout + "max=" + std::to_string(3 - i)) << i;
            EXPECT_EQ(headerOf(answers[i], "Connection"), "(none)") << i;
        }
        EXPECT_EQ(headerOf(answers[3], "Keep-Alive"), "(none)");
        EXPECT_EQ(headerOf(answers[3], "Connection"), "close");
    }
    // A client that asks for the connection to close is told so, without Keep-Alive.
    const std::string answer = RawClient::request(m_port, "127.0.0.1", "GET /pcNotice HTTP/1.1");
    EXPECT_EQ(headerOf(answer, "Connection"), "close");
    EXPECT_EQ(headerOf(answer, "Keep-Alive"), "(none)");
    // So is an HTTP/1.0 client, whose connection closes after its request.
    RawClient old(m_port);
    ASSERT_TRUE(old.send("GET /pcNotice HTTP/1.0\r\n\r\n"));
    const std::vector<std::string> answers = answersIn(old.readAll(kAnswerWait));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(headerOf(answers[0], "Connection"), "close");
    EXPECT_EQ(headerOf(answers[0], "Keep-Alive"), "(none)");
}
