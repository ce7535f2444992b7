#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// Money and points: a signed 64-bit count of ten-thousandths. Never a double on
// the way to the database, a receipt or the server.
class Amount {
public:
    static constexpr std::int64_t kScale = 10000;

    constexpr Amount() = default;
    static constexpr Amount fromRaw(std::int64_t raw)
    {
        Amount a;
        a.m_raw = raw;
        return a;
    }
    static constexpr Amount fromInt(std::int64_t units) { return fromRaw(units * kScale); }

    // Parses "12.5", "-3", " 0.35 ", ".5"; at most four decimals are kept (banker's
    // rounding beyond). Returns nothing for empty text, "." alone, letters, and for a
    // number beyond the range (then *outOfRange is set when given).
    static std::optional<Amount> tryParse(const QString& text, bool* outOfRange = nullptr);
    // Same as tryParse, but raises ConversionError with a readable message, and
    // AmountRangeError for a number beyond the range.
    static Amount parse(const QString& text);

    std::int64_t raw() const { return m_raw; }
    // General format: no thousands separator, no trailing zeros (12.5, 3, 0.35, -0.1).
    QString toString() const;
    // Rounds to whole units, halves to even (2.5 -> 2, 3.5 -> 4).
    std::int64_t roundedUnits() const;

    // Arithmetic raises AmountRangeError when the result does not fit: never a value
    // that has wrapped around.
    Amount operator+(Amount o) const;
    Amount operator-(Amount o) const;
    Amount operator-() const;
    Amount& operator+=(Amount o) { return *this = *this + o; }
    Amount& operator-=(Amount o) { return *this = *this - o; }
    Amount operator*(std::int64_t n) const;
    // Product of two amounts, rounded half to even at four decimals.
    Amount operator*(Amount o) const;
    auto operator<=>(const Amount&) const = default;

private:
    std::int64_t m_raw = 0;
};
