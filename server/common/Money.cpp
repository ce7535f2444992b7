#include "Money.h"

namespace money {

std::optional<std::int64_t> parse(std::string_view text)
{
    const auto dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view frac = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    if (whole.empty() && frac.empty())
        return std::nullopt;
    if (whole.size() > 12 || frac.size() > 4)
        return std::nullopt;
    std::int64_t units = 0;
    for (char c : whole) {
        if (c < '0' || c > '9')
            return std::nullopt;
        units = units * 10 + (c - '0');
    }
    units *= kUnit;
    std::int64_t scale = kUnit / 10;
    for (char c : frac) {
        if (c < '0' || c > '9')
            return std::nullopt;
        units += (c - '0') * scale;
        scale /= 10;
    }
    return units;
}

std::string format(std::int64_t units)
{
    std::string sign;
    std::uint64_t magnitude = units < 0 ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
    if (units < 0)
        sign = "-";
    std::string out = sign + std::to_string(magnitude / kUnit);
    std::uint64_t frac = magnitude % kUnit;
    if (frac != 0) {
        std::string digits = std::to_string(frac + kUnit).substr(1);
        while (!digits.empty() && digits.back() == '0')
            digits.pop_back();
        out += "." + digits;
    }
    return out;
}

std::string priceText(const std::optional<std::int64_t>& units)
{
    return units ? format(*units) : std::string("no");
}

std::string sumText(std::int64_t yuan, std::int64_t tenThousandths)
{
    __extension__ typedef __int128 Int128;
    __extension__ typedef unsigned __int128 UInt128;
    const Int128 units = static_cast<Int128>(yuan) * kUnit + tenThousandths;
    const bool negative = units < 0;
    UInt128 rest = negative ? -static_cast<UInt128>(units) : units;
    const auto fraction = static_cast<std::int64_t>(rest % kUnit);
    UInt128 whole = rest / kUnit;
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(whole % 10)));
        whole /= 10;
    } while (whole);
    std::string text = (negative ? "-" : "") + digits;
    if (fraction) {
        std::string frac = format(fraction + kUnit); // "1.x": its decimals are the fraction's
        text += frac.substr(1);
    }
    return text;
}

} // namespace money

std::optional<std::int64_t> parseWholeNumber(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}
