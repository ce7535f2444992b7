#include "core/Amount.h"

#include "core/Convert.h"

#include <limits>

namespace {

std::int64_t divRoundHalfEven(__int128 num, std::int64_t den)
{
    __int128 q = num / den;
    __int128 r = num % den;
    __int128 twice = (r < 0 ? -r : r) * 2;
    if (twice > den || (twice == den && (q % 2 != 0)))
        q += (num < 0) ? -1 : 1;
    return static_cast<std::int64_t>(q);
}

} // namespace

std::optional<Amount> Amount::tryParse(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    int i = 0;
    bool negative = false;
    if (t[0] == u'-' || t[0] == u'+') {
        negative = t[0] == u'-';
        i = 1;
    }
    __int128 intPart = 0;
    int intDigits = 0;
    for (; i < t.size() && t[i].isDigit() && t[i].unicode() < 128; ++i) {
        intPart = intPart * 10 + (t[i].unicode() - '0');
        if (intPart > std::numeric_limits<std::int64_t>::max() / kScale)
            return std::nullopt;
        ++intDigits;
    }
    __int128 frac = 0; // in units of 10^-fracDigits
    int fracDigits = 0;
    if (i < t.size() && t[i] == u'.') {
        ++i;
        for (; i < t.size() && t[i].isDigit() && t[i].unicode() < 128; ++i) {
            if (fracDigits < 18) {
                frac = frac * 10 + (t[i].unicode() - '0');
                ++fracDigits;
            }
        }
    }
    if (i != t.size() || (intDigits == 0 && fracDigits == 0))
        return std::nullopt;
    __int128 pow = 1;
    for (int k = 0; k < fracDigits; ++k)
        pow *= 10;
    // value = intPart + frac / pow, in ten-thousandths
    __int128 scaled = intPart * kScale * pow + frac * kScale;
    std::int64_t raw = divRoundHalfEven(scaled, static_cast<std::int64_t>(pow));
    return fromRaw(negative ? -raw : raw);
}

Amount Amount::parse(const QString& text)
{
    if (auto a = tryParse(text))
        return *a;
    throw ConversionError(QStringLiteral("'%1' is not a valid number").arg(text));
}

QString Amount::toString() const
{
    const bool negative = m_raw < 0;
    const unsigned long long abs
        = negative ? 0ULL - static_cast<unsigned long long>(m_raw) : static_cast<unsigned long long>(m_raw);
    QString s = QString::number(abs / kScale);
    unsigned long long frac = abs % kScale;
    if (frac != 0) {
        QString f = QStringLiteral("%1").arg(frac, 4, 10, QLatin1Char('0'));
        while (f.endsWith(u'0'))
            f.chop(1);
        s += u'.' + f;
    }
    return negative ? u'-' + s : s;
}

std::int64_t Amount::roundedUnits() const
{
    return divRoundHalfEven(m_raw, kScale);
}

Amount Amount::operator*(Amount o) const
{
    return fromRaw(divRoundHalfEven(static_cast<__int128>(m_raw) * o.m_raw, kScale));
}
