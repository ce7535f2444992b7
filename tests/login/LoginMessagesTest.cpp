/*
 * Checks the pure functions that turn login poll results into what the till shows. refusalStep
 * maps a LoginPoll::Refusal to an operation and outcome, and loginMessage turns that pair into a
 * UserMessage box. loginStatusLine words the line under the code, and LoginPoll::serverAddress
 * gives the host and port those lines name.
 */
#include "login/LoginMessages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    LoginPoll::Refusal refusal;
    const char* caption;
    const char* text;
};

// Shared by NoStatus and RightsRefused, which show the same box.
const char* const kRightsText = "客官您好,您的权限不能登陆软件,请联系店主设置权限!";

} // namespace

TEST(LoginMessages, EveryRefusalAndTheTimeOutShowTheirExactBox)
{
    const Case cases[] = {
        { LoginPoll::Refusal::NoStatus, "权限不足", kRightsText },
        { LoginPoll::Refusal::NoRightsStatus, "等级不足", "客官您好,您的等级不能进入软件,请设置好权限!" },
        { LoginPoll::Refusal::RightsRefused, "权限不足", kRightsText },
    };
    for (const Case& c : cases) {
        const auto [op, outcome] = refusalStep(c.refusal);
        const UserMessage shown = loginMessage(op, outcome);
        // Labels a failing row with the refusal's integer value.
        const std::string row = "refusal " + std::to_string(static_cast<int>(c.refusal));
        EXPECT_EQ(shown.kind, UserMessage::Kind::Information) << row;
        EXPECT_EQ(shown.caption, QString::fromUtf8(c.caption)) << row;
        EXPECT_EQ(shown.text, QString::fromUtf8(c.text)) << row;
    }

    // Built from the operation and outcome directly, since no refusal leads to the time-out.
    const UserMessage timedOut = loginMessage(LoginOperation::Wait, LoginOutcome::TimedOut);
    EXPECT_EQ(timedOut,
        UserMessage::box(QStringLiteral("登陆超时"), QStringLiteral("客官您好,您的登陆已经超时,请重新登陆!")));

    // A poll that was not refused shows nothing.
    const auto [op, outcome] = refusalStep(LoginPoll::Refusal::None);
    EXPECT_EQ(loginMessage(op, outcome).kind, UserMessage::Kind::None);
}

TEST(LoginMessages, LineUnderTheCodeForEachThingThePollMeets)
{
    const struct {
        LoginPoll::Line line;
        const char* text;
    } cases[] = {
        { LoginPoll::Line::Connecting, "正在连接服务器…" },
        { LoginPoll::Line::Waiting, "" },
        { LoginPoll::Line::Unreachable, "无法连接服务器 (192.168.1.10:8080)" },
        { LoginPoll::Line::Untrusted, "服务器证书不受信任,请检查 cafile" },
        { LoginPoll::Line::NotShopServer, "该地址不是 Tallyo 服务器 (HTTP 404),请检查服务器地址 (192.168.1.10:8080)" },
        { LoginPoll::Line::ServerFailing, "服务器出错 (HTTP 404),请稍后再试 (192.168.1.10:8080)" },
        { LoginPoll::Line::Expired, "登录码已失效" },
    };
    // Every line gets the same address and status 404; only the two HTTP lines show the status,
    // and Waiting shows nothing.
    for (const auto& c : cases)
        EXPECT_EQ(loginStatusLine(c.line, QStringLiteral("192.168.1.10:8080"), 404), QString::fromUtf8(c.text))
            << static_cast<int>(c.line);
}

TEST(LoginMessages, ServerAddressIsTheBaseUrlsHostAndPort)
{
    const struct {
        const char* baseUrl;
        const char* address;
    } cases[] = {
        { "http://192.168.1.10:8080/", "192.168.1.10:8080" },
        { "http://shop.local/tallyo/", "shop.local:80" },
        { "https://shop.local/", "shop.local:443" },
        { "https://[fd00::1]:8443/", "[fd00::1]:8443" },
    };
    // A missing port comes from the scheme, 80 for http and 443 for https; the path is dropped and
    // an IPv6 host keeps its brackets.
    for (const auto& c : cases)
        EXPECT_EQ(LoginPoll::serverAddress(QString::fromUtf8(c.baseUrl)), QString::fromUtf8(c.address)) << c.baseUrl;
}
