/*
 * Turns query texts and form bodies into ShopParams: it splits the text on "&", splits each pair
 * at its first "=", and URL-decodes both halves.
 */
#include "FormParsing.h"

#include "Text.h"

#include <set>

namespace shophttp {

namespace {
    int hexDigit(char ch)
    {
        if (ch >= '0' && ch <= '9')
            return ch - '0';
        if (ch >= 'a' && ch <= 'f')
            return ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F')
            return ch - 'A' + 10;
        return -1;
    }
}

std::string urlDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '+') {
            out += ' ';
        } else if (ch == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            out += ch;
        }
    }
    return out;
}

ShopParams parseParams(std::string_view text)
{
    ShopParams params;
    // seen holds views into the raw text, so pairs are compared before decoding: "a=1&a=1" gives
    // one entry, and "a=1&a=%31" gives two.
    std::set<std::string_view> seen;
    for (const std::string_view pair : shoptext::split(text, '&')) {
        const std::size_t eq = pair.find('=');
        if (pair.empty() || eq == 0 || !seen.insert(pair).second)
            continue;
        if (eq == std::string_view::npos)
            params.emplace(urlDecoded(pair), std::string());
        else
            params.emplace(urlDecoded(pair.substr(0, eq)), urlDecoded(pair.substr(eq + 1)));
    }
    return params;
}

ShopParams queryOf(std::string_view target)
{
    const std::size_t at = target.find('?');
    return at == std::string_view::npos ? ShopParams() : parseParams(target.substr(at + 1));
}

}
