/*
 * Builds the small HTML pages a phone shows during login pairing. Every caller text, whether
 * token, error, title or message, goes through escape before it enters the markup. page wraps a
 * title and an already-built body in one styled document. form and message build that body, and
 * closed picks a message for each pairing state. lockedOut turns a remaining lock time into the
 * text shown to staff.
 */
#include "LoginPage.h"

#include <algorithm>

namespace loginpage {

// Only the five ASCII characters that end content or a quoted attribute are replaced; every other
// byte, UTF-8 Chinese included, is copied unchanged. For example, a"b<c becomes a&quot;b&lt;c.
std::string escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The title is escaped at both places it appears, but the body is inserted as it is, so callers
// must escape anything inside it.
static std::string page(const std::string& title, const std::string& body)
{
    return "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>Tallyo "
        + escape(title)
        + "</title>"
          "<style>body{font-family:sans-serif;max-width:22em;margin:2em auto;padding:0 1em}"
          "label{display:block;margin:1em 0 .3em}input{width:100%;font-size:1.3em;padding:.3em;box-sizing:border-box}"
          "button{margin-top:1.5em;width:100%;font-size:1.3em;padding:.5em;background:#3447a0;color:#fff;border:0}"
          ".error{color:#c00}</style></head><body><h1>"
        + escape(title) + "</h1>" + body + "</body></html>\n";
}

std::string form(const std::string& token, const std::string& error)
{
    std::string body;
    if (!error.empty())
        body += "<p class=\"error\">" + escape(error) + "</p>";
    // The hidden token tells the post which pairing this PIN answers.
    body += "<form method=\"post\" action=\"pcLogin\">"
            "<input type=\"hidden\" name=\"token\" value=\""
        + escape(token)
        + "\">"
          "<label for=\"phone\">手机号</label>"
          "<input id=\"phone\" name=\"phone\" type=\"tel\" inputmode=\"numeric\" maxlength=\"11\" "
          "autocomplete=\"username\" required>"
          "<label for=\"pin\">PIN</label>"
          "<input id=\"pin\" name=\"pin\" type=\"password\" inputmode=\"numeric\" maxlength=\"12\" "
          "autocomplete=\"current-password\" required>"
          "<button type=\"submit\">登录收银电脑</button></form>";
    return page("登录 Tallyo", body);
}

std::string closed(LoginPairing::State state)
{
    // Paired and Claimed get the same already-used page, and Invalid and any other state fall to
    // the default.
    switch (state) {
    case LoginPairing::State::Paired:
    case LoginPairing::State::Claimed:
        return message("登录码已使用", "这个登录码已经用过了。请在收银电脑上重新打开登录窗口。");
    case LoginPairing::State::Expired:
        return message("登录码已失效", "登录码已过期或输错次数过多。请在收银电脑上重新打开登录窗口。");
    case LoginPairing::State::Full:
        return message("服务器繁忙", "请稍后再试。");
    case LoginPairing::State::Limited:
        return message("请求过于频繁", "请稍后再试。");
    default:
        return message("无效的登录码", "请扫描收银电脑上显示的二维码。");
    }
}

std::string lockedOut(std::int64_t lockedForMs)
{
    // Rounds up to whole minutes, at least one. For example, 60001 ms gives (60001+59999)/60000 =
    // 2, and 0 ms gives 0, raised to 1.
    const std::int64_t minutes = std::max<std::int64_t>(1, (lockedForMs + 59999) / 60000);
    return "PIN 错误次数过多,请 " + std::to_string(minutes) + " 分钟后再试";
}

std::string message(const std::string& title, const std::string& text)
{
    return page(title, "<p>" + escape(text) + "</p>");
}

}
