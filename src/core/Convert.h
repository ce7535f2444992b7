#pragma once

#include <QString>

#include <stdexcept>

// An error whose message is shown to the user by the application-wide error handler.
class TallyoError : public std::runtime_error {
public:
    explicit TallyoError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// Ends a handler whose failure the user has already been told of (by a tip): the
// application-wide handler shows nothing more.
class ShownError : public TallyoError {
public:
    using TallyoError::TallyoError;
};

// A text that should have held a number did not.
class ConversionError : public TallyoError {
public:
    using TallyoError::TallyoError;
};

// Money beyond what an Amount holds (about ±922 trillion): a sum, a product or a
// typed number. Raised instead of giving a wrapped-around, wrong value.
class AmountRangeError : public ConversionError {
public:
    using ConversionError::ConversionError;
};

// Strict text-to-integer conversion of a 32-bit signed integer: surrounding blanks are
// allowed, anything else that is not a whole number raises ConversionError.
int toInt32(const QString& text);
// Same for 64-bit values.
qint64 toInt64(const QString& text);
