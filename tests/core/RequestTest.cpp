/*
 * Tests the till's HTTP request path against the fake shop server from TestEnv. A request text
 * becomes a URL with percent-encoded UTF-8 values, and every failure becomes the same empty reply:
 * no connection, a non-2xx status, a blank body, a timeout, an oversized body or an untrusted
 * certificate. Other tests cover how ReplyEnvelope and the json helpers read members, and how the
 * session secret travels as a bearer header while a 401 is reported through SessionWatch.
 * RepeatKey keeps one key per request text per day until an answer comes.
 */
#include "TestEnv.h"

#include "core/Clock.h"
#include "core/Errors.h"
#include "core/RepeatKey.h"
#include "core/ReplyEnvelope.h"
#include "core/RequestText.h"
#include "core/ServerConfig.h"
#include "core/Session.h"
#include "core/SessionWatch.h"
#include "core/uGetDataThread.h"

#include "core/UDm.h"

#include <QCoreApplication>

#include <httplib.h>

#include <thread>
#include <QElapsedTimer>

class Request : public TestEnv { };

TEST_F(Request, JoinsTheBaseUrl)
{
    server->setReply("pcNotice", R"({"status":200,"data":{"text":"hi"}})");
    QStringList list;
    {
        // GetUrl is checked before wait(), so the constructor must already have joined the base
        // URL and the request text; the inner scope destroys the worker before list is read.
        TGetDataThread worker("pcNotice", &list, 1);
        EXPECT_EQ(worker.GetUrl, server->baseUrl() + "pcNotice");
        worker.wait();
    }
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(server->targets(), QStringList({ "/pcNotice" }));
    // The worker's lines are joined back with CRLF, the separator the empty reply "\r\n" also
    // uses, before parsing.
    const ReplyEnvelope e = ReplyEnvelope::parse(list.join("\r\n"));
    EXPECT_EQ(e.status(), "200");
    EXPECT_EQ(jsonText(e.data(), "text"), "hi");
}

TEST_F(Request, ValuesArriveWholeAndDecodedExactly)
{
    server->setReply("pcAddGoods", R"({"status":"200"})");
    // The value mixes non-ASCII text with &, =, #, + and %, each of which would split, cut off or
    // alter a query value unless percent-encoded.
    const QString name = QStringLiteral("可口可乐 & 雪碧=2#1+1 100%");
    const QString reply
        = fetchReplyText(requestText("pcAddGoods", "13800000000", { { "name", name }, { "unit", "瓶" } }));
    EXPECT_FALSE(isEmptyReply(reply));
    const auto params = server->lastParams("pcAddGoods");
    EXPECT_EQ(QString::fromStdString(params.at("name")), name);
    EXPECT_EQ(QString::fromStdString(params.at("unit")), QStringLiteral("瓶"));
    EXPECT_EQ(params.at("phone"), "13800000000");
    EXPECT_EQ(params.at("shop_id"), "1");
    // Parameters go out in order: phone, then shop_id (1 here), then the given ones.
    EXPECT_TRUE(server->targets().at(0).startsWith("/pcAddGoods?phone=13800000000&shop_id=1&name="));
}

TEST_F(Request, PlainTextWithChineseIsEncodedAsUtf8)
{
    server->setReply("pcList", R"({"status":"200"})");
    // A request text that already holds raw non-ASCII characters is sent with them as
    // percent-encoded UTF-8, while its ASCII parts stay as written.
    fetchReplyText(QStringLiteral("pcList?phone=单机用户&shop_id=1"));
    EXPECT_EQ(server->targets().at(0), "/pcList?phone=%E5%8D%95%E6%9C%BA%E7%94%A8%E6%88%B7&shop_id=1");
    // The server decodes the phone back to exactly kLocalUser.
    EXPECT_EQ(QString::fromStdString(server->lastParams("pcList").at("phone")), kLocalUser);
}

TEST_F(Request, EveryFailureIsTheEmptyReplyWithinTheBound)
{
    // Unreachable: a port nobody listens on.
    ServerConfig::setBaseUrl("http://127.0.0.1:1/");
    // An unreachable server gives exactly "\r\n", the form isEmptyReply recognizes.
    EXPECT_EQ(fetchReplyText("pcNotice"), "\r\n");

    ServerConfig::setBaseUrl(server->baseUrl());
    server->setMode(FakeShopServer::Mode::Http500);
    // A 500 status, a whitespace-only body and an endpoint with no scripted reply must all land on
    // the same empty reply.
    EXPECT_TRUE(isEmptyReply(fetchReplyText("pcNotice")));

    server->setMode(FakeShopServer::Mode::Normal);
    server->setReply("pcBlank", "  \r\n\t ");
    EXPECT_TRUE(isEmptyReply(fetchReplyText("pcBlank")));
    EXPECT_TRUE(isEmptyReply(fetchReplyText("pcUnscripted")));

    server->setMode(FakeShopServer::Mode::NeverAnswer);
    // With a server that never answers, the total wait must fall between 700 ms and 15 s: the
    // lower end shows the request did wait on the bounds set here instead of failing at once.
    ServerConfig::setTimeouts(500, 800);
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(isEmptyReply(fetchReplyText("pcNotice")));
    // Ended by the bound set, not by the default one (20 s), however busy the machine.
    EXPECT_LT(t.elapsed(), 15000);
    EXPECT_GE(t.elapsed(), 700);
}

// Only a 2xx reply is an answer: a redirect with a body (a captive portal, a proxy) is
// a failed request, not a reply to judge by its members.
TEST_F(Request, OnlyA2xxReplyIsAnAnswer)
{
    const std::string body = R"({"status":"200","data":{"phone":"13912345678"}})";
    server->setReply("pcIsLogin", body);
    const struct {
        int status;
        bool answer;
    } cases[] = { { 200, true }, { 201, true }, { 203, true }, { 300, false }, { 301, false }, { 302, false },
        { 303, false }, { 307, false }, { 308, false }, { 404, false } };
    for (const auto& c : cases) {
        server->setHttpStatus(c.status);
        const QString reply = fetchReplyText("pcIsLogin?token=AbC123xyZ09");
        EXPECT_EQ(isEmptyReply(reply), !c.answer) << c.status;
        if (c.answer) {
            // trimmed() drops the CRLF that ends the reply text.
            EXPECT_EQ(reply.trimmed(), QString::fromStdString(body)) << c.status;
        }
    }
}

TEST(ReplyEnvelopeTest, ReadsWholeNumbersAsIntegers)
{
    const auto data = nlohmann::json::parse(
        R"({"a":1.0,"b":0.0,"c":"1","d":7,"e":-2.0,"f":1.5,"g":"1.0","h":"","i":1e10,"j":true})");
    // -99 marks values jsonInt32 must refuse with ConversionError: a fraction, the strings "1.0"
    // and "", 1e10 (beyond 32 bits), a boolean and a missing key; whole doubles such as 1.0 and
    // -2.0 and the string "1" are accepted.
    const struct {
        const char* key;
        int value; // -99: not an integer
    } cases[] = { { "a", 1 }, { "b", 0 }, { "c", 1 }, { "d", 7 }, { "e", -2 }, { "f", -99 }, { "g", -99 }, { "h", -99 },
        { "i", -99 }, { "j", -99 }, { "missing", -99 } };
    for (const auto& c : cases) {
        if (c.value == -99)
            EXPECT_THROW(jsonInt32(data, c.key), ConversionError) << c.key;
        else
            EXPECT_EQ(jsonInt32(data, c.key), c.value) << c.key;
    }
}

TEST(ReplyEnvelopeTest, ReadsMoneyOrRefusesWhatIsNoAmount)
{
    const auto data = nlohmann::json::parse(R"({"a":"12.5","b":-1.5,"c":"","d":null,"e":"12,5","f":"abc",)"
                                            R"("g":true,"h":"1e400","i":"99999999999999999999","j":" 3 "})");
    // nullptr marks values jsonMoney refuses: a comma decimal, letters, a boolean, "1e400" and a
    // 20-digit integer; empty, null and missing read as 0, and " 3 " is trimmed to 3.
    const struct {
        const char* key;
        const char* amount; // nullptr: refused
    } cases[] = { { "a", "12.5" }, { "b", "-1.5" }, { "c", "0" }, { "d", "0" }, { "missing", "0" }, { "e", nullptr },
        { "f", nullptr }, { "g", nullptr }, { "h", nullptr }, { "i", nullptr }, { "j", "3" } };
    for (const auto& c : cases) {
        if (!c.amount)
            EXPECT_THROW(jsonMoney(data, c.key), ConversionError) << c.key;
        else
            EXPECT_EQ(jsonMoney(data, c.key).toString(), QString::fromLatin1(c.amount)) << c.key;
    }
}

TEST(ReplyEnvelopeTest, ReadsMembersByTheTextRules)
{
    // jsonText turns a number, boolean or null into text (12.5, "true", 13812345678 without an
    // exponent, null as empty) and gives empty for a missing key, but throws for an array or
    // object; msg() throws here because msg is an object, which msgObject() reads instead.
    const ReplyEnvelope e = ReplyEnvelope::parse(
        R"({"status":200,"data":[],"msg":{"inttegral":12.5},"n":null,"b":true,"phone":13812345678,"s":"x"})");
    EXPECT_EQ(e.status(), "200");
    EXPECT_TRUE(e.ok());
    EXPECT_TRUE(e.data().is_array());
    EXPECT_TRUE(e.data().empty());
    EXPECT_EQ(jsonText(e.msgObject(), "inttegral"), "12.5");
    EXPECT_EQ(jsonText(e.root(), "n"), "");
    EXPECT_EQ(jsonText(e.root(), "b"), "true");
    EXPECT_EQ(jsonText(e.root(), "phone"), "13812345678");
    EXPECT_EQ(jsonText(e.root(), "missing"), "");
    EXPECT_THROW(jsonText(e.root(), "data"), TallyoError);
    EXPECT_THROW(e.msg(), TallyoError);

    // A reply with only a status still has an empty data value whose members all read empty; "{}"
    // gives an empty status.
    const ReplyEnvelope bare = ReplyEnvelope::parse(R"({"status":"401"})");
    EXPECT_EQ(bare.status(), "401");
    EXPECT_TRUE(bare.data().empty());
    EXPECT_EQ(jsonText(bare.data(), "name"), "");
    EXPECT_EQ(ReplyEnvelope::parse("{}").status(), "");
}

TEST(ReplyEnvelopeTest, NotAnObjectIsAnError)
{
    // Text that is not JSON and JSON whose top level is an array both throw instead of giving an
    // empty envelope.
    EXPECT_THROW(ReplyEnvelope::parse("<html>502 Bad Gateway</html>"), TallyoError);
    EXPECT_THROW(ReplyEnvelope::parse(R"([{"status":"200"}])"), TallyoError);
}

TEST_F(Request, SessionSecretGoesAlongAndARefusedSessionIsReported)
{
    server->setReply("pcDsale", R"({"status":"200"})");
    QStringList refused;
    // Each refused secret is collected; the connection is made to qApp, so it is undone by hand at
    // the end.
    QObject::connect(
        SessionWatch::instance(), &SessionWatch::refused, qApp, [&](const QString& secret) { refused << secret; });
    fetchReplyText("pcDsale");
    // With no secret set, no Authorization header is sent.
    EXPECT_EQ(server->lastHeader("pcDsale", "Authorization"), "");

    ServerConfig::setSessionSecret(QStringLiteral("0123abcd"));
    fetchReplyText("pcDsale");
    EXPECT_EQ(server->lastHeader("pcDsale", "Authorization"), "Bearer 0123abcd");

    // HTTP 401: the server refused the session. The request failed (empty reply) and
    // the windows are told which session it was; other failures tell nothing.
    server->setHttpStatus(401);
    EXPECT_TRUE(isEmptyReply(fetchReplyText("pcDsale")));
    server->setHttpStatus(403);
    EXPECT_TRUE(isEmptyReply(fetchReplyText("pcDsale")));
    // processEvents lets the refused signal reach the lambda: only the 401 sent with 0123abcd is
    // counted, the 403 adds nothing.
    processEvents(50);
    EXPECT_EQ(refused, QStringList { QStringLiteral("0123abcd") });
    ServerConfig::setSessionSecret(QString());
    server->setHttpStatus(401);
    fetchReplyText("pcDsale");
    processEvents(50);
    // A 401 with no secret set reports nothing, so the count stays at one.
    EXPECT_EQ(refused.size(), 1);
    QObject::disconnect(SessionWatch::instance(), &SessionWatch::refused, qApp, nullptr);
}

TEST_F(Request, ReplyLargerThanTheCapIsAFailedRequest)
{
    const struct {
        qint64 bytes;
        bool answered;
    } cases[] = { { ServerConfig::kMaxReplyBytes - 1024, true }, { ServerConfig::kMaxReplyBytes + 1024, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string body = R"({"status":"200","msg":")" + std::string(static_cast<size_t>(c.bytes), 'x') + "\"}";
        server->setReply("pcNotice", body);
        EXPECT_EQ(!isEmptyReply(fetchReplyText("pcNotice")), c.answered);
    }
}

TEST_F(Request, HttpsWithTheShopsOwnCertificate)
{
    // A certificate made for this test, its own authority, for 127.0.0.1.
    const QString cert = workDir() + "/cert.pem", key = workDir() + "/key.pem";
    // makeCertificate reports through gtest assertions, so a fatal failure there ends the test
    // before any server starts.
    makeCertificate(cert, key);
    if (HasFatalFailure())
        return;
    httplib::SSLServer tls(cert.toUtf8().constData(), key.toUtf8().constData());
    tls.Get("/pcNotice", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"status":"200","data":[{"text":"tls"}]})", "application/json");
    });
    // bind_to_any_port picks a free port; the loop below waits until the listening thread runs
    // before the first request.
    const int port = tls.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { tls.listen_after_bind(); });
    while (!tls.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const QString ini = configPath();
    WriteIniString(ini, "server", "baseurl", QStringLiteral("https://127.0.0.1:%1/").arg(port));
    // Without the shop's certificate the server is not trusted: the request fails.
    ServerConfig::loadFromConfig(ini);
    EXPECT_TRUE(isEmptyReply(fetchReplyText("pcNotice")));
    WriteIniString(ini, "server", "cafile", cert);
    ServerConfig::loadFromConfig(ini);
    EXPECT_EQ(ServerConfig::caFile(), cert);
    // The reply text is the body followed by CRLF.
    EXPECT_EQ(fetchReplyText("pcNotice"), QStringLiteral("{\"status\":\"200\",\"data\":[{\"text\":\"tls\"}]}\r\n"));
    // stop() makes listen_after_bind return so the thread can be joined.
    tls.stop();
    serving.join();
}

// The key of a write whose reply was lost goes again with the same request that day; the
// same text another day (tomorrow's clock-out) is a write of its own, which the server,
// keeping keys for weeks, would otherwise answer with the old reply and not record.
TEST(RepeatKeyTest, TheSameRequestThatDayKeepsItsKeyAndNotAfterAnAnswerOrTheNextDay)
{
    // Pinned at 21:59, three hours later is 00:59 of the next day.
    Clock::pin(QDateTime(QDate(2026, 12, 14), QTime(21, 59)));
    RepeatKey k;
    const QString first = k.keyFor(QStringLiteral("pcLoginOut?phone=1"));
    EXPECT_EQ(k.keyFor(QStringLiteral("pcLoginOut?phone=1")), first);
    EXPECT_NE(k.keyFor(QStringLiteral("pcAddGoods?stock=2")), first);
    // again equals first: the same text on the same day keeps its key, and the other text in
    // between does not disturb it.
    const QString again = k.keyFor(QStringLiteral("pcLoginOut?phone=1"));
    Clock::advance(3 * 60 * 60 * 1000);
    EXPECT_NE(k.keyFor(QStringLiteral("pcLoginOut?phone=1")), again);
    const QString tomorrow = k.keyFor(QStringLiteral("pcLoginOut?phone=1"));
    // answered() ends the current key, so the next call for the same text makes a fresh one.
    k.answered();
    EXPECT_NE(k.keyFor(QStringLiteral("pcLoginOut?phone=1")), tomorrow);
    // headerFor carries the key as the value of its first header pair, in Latin-1 bytes.
    EXPECT_EQ(k.headerFor(QStringLiteral("pcLoginOut?phone=1")).front().second,
        k.keyFor(QStringLiteral("pcLoginOut?phone=1")).toLatin1());
    // unpin returns Clock to real time for the tests that follow.
    Clock::unpin();
}
