#pragma once

#include "core/SessionMode.h"
#include "core/UserMessage.h"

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
