#include "TestEnv.h"

#include "core/Convert.h"
#include "core/ReplyEnvelope.h"
#include "core/Session.h"
#include "core/uGetDataThread.h"

#include <QElapsedTimer>

class Request : public TestEnv { };

TEST_F(Request, JoinsTheBaseUrl)
{
    server->setReply("pcNotice", R"({"status":200,"data":{"text":"hi"}})");
    QStringList list;
    {
        TGetDataThread worker("pcNotice", &list, 1);
        EXPECT_EQ(worker.GetUrl, server->baseUrl() + "pcNotice");
        worker.wait();
    }
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(server->targets(), QStringList({ "/pcNotice" }));
    const ReplyEnvelope e = ReplyEnvelope::parse(list.join("\r\n"));
    EXPECT_EQ(e.status(), "200");
    EXPECT_EQ(jsonText(e.data(), "text"), "hi");
}

TEST_F(Request, ValuesArriveWholeAndDecodedExactly)
{
    server->setReply("pcAddGoods", R"({"status":"200"})");
    const QString name = QStringLiteral("可口可乐 & 雪碧=2#1+1 100%");
    const QString reply
        = fetchReplyText(requestText("pcAddGoods", "13800000000", { { "name", name }, { "unit", "瓶" } }));
    EXPECT_FALSE(isEmptyReply(reply));
    const auto params = server->lastParams("pcAddGoods");
    EXPECT_EQ(QString::fromStdString(params.at("name")), name);
    EXPECT_EQ(QString::fromStdString(params.at("unit")), QStringLiteral("瓶"));
    EXPECT_EQ(params.at("phone"), "13800000000");
    EXPECT_EQ(params.at("shop_id"), "1");
    EXPECT_TRUE(server->targets().at(0).startsWith("/pcAddGoods?phone=13800000000&shop_id=1&name="));
}

TEST_F(Request, PlainTextWithChineseIsEncodedAsUtf8)
{
    server->setReply("pcList", R"({"status":"200"})");
    fetchReplyText(QStringLiteral("pcList?phone=单机用户&shop_id=1"));
    EXPECT_EQ(server->targets().at(0), "/pcList?phone=%E5%8D%95%E6%9C%BA%E7%94%A8%E6%88%B7&shop_id=1");
    EXPECT_EQ(QString::fromStdString(server->lastParams("pcList").at("phone")), kLocalUser);
}

TEST_F(Request, EveryFailureIsTheEmptyReplyWithinTheBound)
{
    // Unreachable: a port nobody listens on.
    ServerConfig::setBaseUrl("http://127.0.0.1:1/");
    EXPECT_EQ(fetchReplyText("pcNotice"), "\r\n");

    ServerConfig::setBaseUrl(server->baseUrl());
    server->setMode(FakeShopServer::Mode::Http500);
    EXPECT_TRUE(isEmptyReply(fetchReplyText("pcNotice")));

    server->setMode(FakeShopServer::Mode::Normal);
    server->setReply("pcBlank", "  \r\n\t ");
    EXPECT_TRUE(isEmptyReply(fetchReplyText("pcBlank")));
    EXPECT_TRUE(isEmptyReply(fetchReplyText("pcUnscripted")));

    server->setMode(FakeShopServer::Mode::NeverAnswer);
    ServerConfig::setTimeouts(500, 800);
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(isEmptyReply(fetchReplyText("pcNotice")));
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_GE(t.elapsed(), 700);
}

TEST(ReplyEnvelopeTest, ReadsMembersByTheTextRules)
{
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

    const ReplyEnvelope bare = ReplyEnvelope::parse(R"({"status":"401"})");
    EXPECT_EQ(bare.status(), "401");
    EXPECT_TRUE(bare.data().empty());
    EXPECT_EQ(jsonText(bare.data(), "name"), "");
    EXPECT_EQ(ReplyEnvelope::parse("{}").status(), "");
}

TEST(ReplyEnvelopeTest, NotAnObjectIsAnError)
{
    EXPECT_THROW(ReplyEnvelope::parse("<html>502 Bad Gateway</html>"), TallyoError);
    EXPECT_THROW(ReplyEnvelope::parse(R"([{"status":"200"}])"), TallyoError);
}
