#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

struct UserMessage;

// Every modal box of the program goes through here: an OK box with no owner window,
// or a question. Tests switch to answering mode: nothing is shown, each box is
// recorded and answered with the next queued answer (OK / Yes by default).
class MessageBox {
public:
    enum class Kind { Information, Warning, Error, Question };
    struct Shown {
        Kind kind;
        QString caption;
        QString text;
    };

    static void information(const QString& caption, const QString& text);
    static void warning(const QString& caption, const QString& text);
    static void error(const QString& caption, const QString& text);
    // Shows a message of a feature's message table: its box, its tip or nothing.
    static void show(const UserMessage& message);
    // A message of a feature's table that may be a question: true for Yes (and for any
    // other kind, after showing it).
    static bool ask(const UserMessage& message);
    // Yes / No question; true for Yes.
    static bool question(const QString& caption, const QString& text);

    // Tests.
    static void setAnsweringMode(bool on);
    static void setNextAnswer(QMessageBox::StandardButton answer);
    static const QList<Shown>& shown();
    static void clearShown();

private:
    static QMessageBox::StandardButton show(
        Kind kind, const QString& caption, const QString& text, QMessageBox::StandardButtons buttons);
};
