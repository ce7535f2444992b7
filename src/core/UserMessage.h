#pragma once

#include <QString>

// What a window shows after an operation: a modal box, an alert tip, or nothing. The
// features' message tables turn an operation's outcome into one of these, so that the
// exact captions and texts are tested without opening a window; the window only shows it.
struct UserMessage {
    // Question: a Yes / No box (MessageBox::ask).
    enum class Kind { None, Information, Warning, Error, Tip, Question };
    Kind kind = Kind::None;
    QString caption;
    QString text;

    static UserMessage none() { return {}; }
    static UserMessage box(const QString& caption, const QString& text) { return { Kind::Information, caption, text }; }
    static UserMessage tip(const QString& caption, const QString& text) { return { Kind::Tip, caption, text }; }

    bool operator==(const UserMessage&) const = default;
};
