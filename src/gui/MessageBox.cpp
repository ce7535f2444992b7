/*
 * Routes every modal box through one function, show(kind, …), which first logs the caption and
 * text under lcShown. In answering mode no QMessageBox is built: each box is appended to g_shown
 * and answered from g_answers in FIFO order. When the queue is empty, a box offering Yes gets Yes
 * and any other box gets Ok. The state lives in file-level globals shared by all callers, so tests
 * switch the mode on before the boxes appear, queue answers in the order the boxes will come, and
 * call clearShown between cases.
 */
#include "gui/MessageBox.h"

#include "core/ShownLog.h"
#include "core/UDm.h"
#include "core/UserMessage.h"

#include <QQueue>

namespace {
bool g_answering = false;
// A queued answer is used even when the box does not offer that button.
QQueue<QMessageBox::StandardButton> g_answers;
QList<MessageBox::Shown> g_shown;
} // namespace

QMessageBox::StandardButton MessageBox::show(
    Kind kind, const QString& caption, const QString& text, QMessageBox::StandardButtons buttons)
{
    qCDebug(lcShown).noquote() << QStringLiteral("box: %1 / %2").arg(caption, text);
    if (g_answering) {
        g_shown.append({ kind, caption, text });
        if (!g_answers.isEmpty())
            return g_answers.dequeue();
        // Default answers: a Yes/No question gets Yes, an OK box gets Ok.
        return buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    }
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (kind) {
    case Kind::Warning:
        icon = QMessageBox::Warning;
        break;
    case Kind::Error:
        icon = QMessageBox::Critical;
        break;
    case Kind::Question:
        icon = QMessageBox::Question;
        break;
    case Kind::Information:
        break;
    }
    QMessageBox box(icon, caption, text, buttons);
    // Texts may come from the shop server or from what staff typed: never read as markup.
    box.setTextFormat(Qt::PlainText);
    // exec() returns the pressed button as an int, which is cast back to its enum.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void MessageBox::information(const QString& caption, const QString& text)
{
    show(Kind::Information, caption, text, QMessageBox::Ok);
}

void MessageBox::warning(const QString& caption, const QString& text)
{
    show(Kind::Warning, caption, text, QMessageBox::Ok);
}

void MessageBox::error(const QString& caption, const QString& text)
{
    show(Kind::Error, caption, text, QMessageBox::Ok);
}

bool MessageBox::question(const QString& caption, const QString& text)
{
    // Any other result, including a queued Ok in answering mode, gives false.
    return show(Kind::Question, caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void MessageBox::setAnsweringMode(bool on)
{
    g_answering = on;
}
void MessageBox::setNextAnswer(QMessageBox::StandardButton answer)
{
    g_answers.enqueue(answer);
}
const QList<MessageBox::Shown>& MessageBox::shown()
{
    return g_shown;
}
void MessageBox::clearShown()
{
    g_shown.clear();
    // Unused queued answers are dropped too, so they cannot answer a later test's boxes.
    g_answers.clear();
}

void MessageBox::show(const UserMessage& message)
{
    // None shows nothing and logs nothing; Tip bypasses show(kind, …), so it never appears in
    // shown().
    switch (message.kind) {
    case UserMessage::Kind::None:
        return;
    case UserMessage::Kind::Information:
        information(message.caption, message.text);
        return;
    case UserMessage::Kind::Warning:
        warning(message.caption, message.text);
        return;
    case UserMessage::Kind::Error:
        error(message.caption, message.text);
        return;
    case UserMessage::Kind::Tip:
        ShowTip(message.caption, message.text);
        return;
    case UserMessage::Kind::Question:
        // The answer is discarded here; ask() is the path that returns it.
        question(message.caption, message.text);
        return;
    }
}

bool MessageBox::ask(const UserMessage& message)
{
    if (message.kind == UserMessage::Kind::Question)
        return question(message.caption, message.text);
    show(message);
    // A message that is not a question counts as confirmed once it has been shown.
    return true;
}
