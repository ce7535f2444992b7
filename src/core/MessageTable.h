#pragma once

#include "core/SessionMode.h"
#include "core/UserMessage.h"

#include <QStringList>

#include <iterator>
#include <optional>

// One row of a feature's message table: what the window shows after `op` ended with
// `outcome` in `mode`. `Text` is a UTF-8 literal or a QString; how a row's text is
// filled in (a detail, a balance, arguments) is the feature's own rule.
template <typename Op, typename Outcome, typename Text = const char*> struct MessageRow {
    Op op;
    std::optional<Outcome> outcome; // nothing: every outcome without a row of its own
    std::optional<SessionMode> mode; // nothing: both modes
    UserMessage::Kind kind;
    Text caption;
    Text text;

    bool matches(Op o, Outcome out, SessionMode m) const
    {
        return op == o && (!outcome || *outcome == out) && (!mode || *mode == m);
    }
};

// The first row from the top that matches; nullptr when none does (the window shows nothing).
template <typename Rows, typename Op, typename Outcome>
auto findMessageRow(const Rows& rows, Op op, Outcome outcome, SessionMode mode) -> decltype(&*std::begin(rows))
{
    for (const auto& row : rows)
        if (row.matches(op, outcome, mode))
            return &row;
    return nullptr;
}

// A row's text with its %1 and %2 filled in from `args`, in one call: a value holding
// "%2" is not filled in again. Callers pass what the outcome knows; a text takes only
// the values it has places for.
inline QString filledMessageText(const QString& text, const QStringList& args)
{
    if (text.contains(u"%2") && args.size() >= 2)
        return text.arg(args[0], args[1]);
    if (text.contains(u"%1") && !args.isEmpty())
        return text.arg(args[0]);
    return text;
}
