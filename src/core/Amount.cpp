/*
 * Implements Amount's parsing, formatting, rounding and checked arithmetic on the raw count of
 * ten-thousandths. Intermediate values are widened to a 128-bit integer, so scaled parses and
 * products cannot overflow before they are range-checked. checked raises AmountRangeError for
 * anything outside 64 bits. Rounding back to the scale goes through divRoundHalfEven.
 */
#include "core/Amount.h"

#include "core/Errors.h"

#include <limits>

namespace {

// GCC's 128-bit integer, for products and quotients beyond 64 bits (__extension__:
// not part of ISO C++, and known to be so).
__extension__ typedef __int128 Int128;

// Division truncates toward zero, so q moves one step away from zero when the remainder is more
// than half of den, or exactly half with q odd. For num 25 and den 10: q is 2, r is 5 and twice
// equals den; q is even, so 2 stays. For 35, q is 3 and odd, so the result is 4. Here den is
// always kScale or a power of ten, and so positive.
Int128 divRoundHalfEven(Int128 num, std::int64_t den)
{
    Int128 q = num / den;
    Int128 r = num % den;
    Int128 twice = (r < 0 ? -r : r) * 2;
    if (twice > den || (twice == den && (q % 2 != 0)))
        q += (num < 0) ? -1 : 1;
    return q;
}

bool fits(Int128 v)
{
    return v >= std::numeric_limits<std::int64_t>::min() && v <= std::numeric_limits<std::int64_t>::max();
}

[[noreturn]] void outOfRange()
{
    throw AmountRangeError(QStringLiteral("金额超出范围"));
}

std::int64_t checked(Int128 v)
{
    if (!fits(v))
        outOfRange();
    return static_cast<std::int64_t>(v);
}

} // namespace

std::optional<Amount> Amount::tryParse(const QString& text, bool* outOfRange)
{
    if (outOfRange)
        *outOfRange = false;
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    int i = 0;
    bool negative = false;
    if (t[0] == u'-' || t[0] == u'+') {
        negative = t[0] == u'-';
        i = 1;
    }
    Int128 intPart = 0;
    int intDigits = 0;
    bool tooLarge = false;
    // Only ASCII digits count. isDigit alone would also accept digits of other scripts, which the
    // subtraction of '0' cannot convert.
    for (; i < t.size() && t[i].isDigit() && t[i].unicode() < 128; ++i) {
        if (!tooLarge)
            intPart = intPart * 10 + (t[i].unicode() - '0');
        // Digits go on being read, so that "1e99999999999999999999" is still no number.
        tooLarge = tooLarge || intPart > std::numeric_limits<std::int64_t>::max() / kScale;
        ++intDigits;
    }
    Int128 frac = 0; // in units of 10^-fracDigits
    int fracDigits = 0;
    if (i < t.size() && t[i] == u'.') {
        ++i;
        for (; i < t.size() && t[i].isDigit() && t[i].unicode() < 128; ++i) {
            // Digits beyond the eighteenth are read but dropped. This keeps pow at most 10^18, and
            // scaled then stays within 128 bits.
            if (fracDigits < 18) {
                frac = frac * 10 + (t[i].unicode() - '0');
                ++fracDigits;
            }
        }
    }
    // Trailing text is rejected, and so is a sign or dot with no digit at all. "-", "." and "1.5x"
    // all give nothing, while "5." and ".5" are accepted.
    if (i != t.size() || (intDigits == 0 && fracDigits == 0))
        return std::nullopt;
    Int128 raw = 0;
    if (!tooLarge) {
        Int128 pow = 1;
        for (int k = 0; k < fracDigits; ++k)
            pow *= 10;
        // value = intPart + frac / pow, in ten-thousandths
        const Int128 scaled = intPart * kScale * pow + frac * kScale;
        raw = divRoundHalfEven(scaled, static_cast<std::int64_t>(pow));
        // The sign is applied only after rounding, so halves round the same way for both signs.
        // The signed value is the one that must fit.
        tooLarge = !fits(negative ? -raw : raw);
    }
    if (tooLarge) {
        if (outOfRange)
            *outOfRange = true;
        return std::nullopt;
    }
    return fromRaw(static_cast<std::int64_t>(negative ? -raw : raw));
}

Amount Amount::parse(const QString& text)
{
    bool tooLarge = false;
    if (auto a = tryParse(text, &tooLarge))
        return *a;
    if (tooLarge)
        throw AmountRangeError(QStringLiteral("金额超出范围: %1").arg(text.trimmed()));
    throw ConversionError(QStringLiteral("'%1' is not a valid number").arg(text));
}

QString Amount::toString() const
{
    const bool negative = m_raw < 0;
    // Negating through unsigned arithmetic gives the magnitude even for the smallest int64, whose
    // positive counterpart does not fit a signed value.
    const unsigned long long abs
        = negative ? 0ULL - static_cast<unsigned long long>(m_raw) : static_cast<unsigned long long>(m_raw);
    QString s = QString::number(abs / kScale);
    unsigned long long frac = abs % kScale;
    if (frac != 0) {
        // The fraction is padded to four digits, then its trailing zeros are dropped. Raw 1000
        // gives "0.1" and raw 50 gives "0.005".
        QString f = QStringLiteral("%1").arg(frac, 4, 10, QLatin1Char('0'));
        while (f.endsWith(u'0'))
            f.chop(1);
        s += u'.' + f;
    }
    return negative ? u'-' + s : s;
}

std::int64_t Amount::roundedUnits() const
{
    // Raw 25000 divided by 10000 gives q 2 with an exact half remainder; q is even, so the result
    // is 2. The quotient is smaller than the raw value, so the cast cannot lose anything.
    return static_cast<std::int64_t>(divRoundHalfEven(m_raw, kScale));
}

Amount Amount::operator+(Amount o) const
{
    return fromRaw(checked(static_cast<Int128>(m_raw) + o.m_raw));
}

Amount Amount::operator-(Amount o) const
{
    return fromRaw(checked(static_cast<Int128>(m_raw) - o.m_raw));
}

Amount Amount::operator-() const
{
    return fromRaw(checked(-static_cast<Int128>(m_raw)));
}

Amount Amount::operator*(std::int64_t n) const
{
    return fromRaw(checked(static_cast<Int128>(m_raw) * n));
}

Amount Amount::operator*(Amount o) const
{
    // The product of two raws is at scale kScale squared, so one rounded division by kScale brings
    // it back. For 1.5 * 2.5: 15000*25000 = 375000000, divided by 10000 gives 37500, which is
    // 3.75.
    return fromRaw(checked(divRoundHalfEven(static_cast<Int128>(m_raw) * o.m_raw, kScale)));
}
