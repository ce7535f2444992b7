#pragma once

#include <QString>

#include <stdexcept>

// The program's exceptions. What the application-wide error handler does with each:
// TallyoError and its kinds show their message; ShownError shows nothing more.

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
