#pragma once

#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QString>

#include <functional>
#include <type_traits>

class QAbstractButton;
class QKeyEvent;
class QLineEdit;
class QWidget;

// Gives a control its objectName (tests and the accessibility tree find controls by it)
// and returns it. A push button pressed from the keyboard answers Return and the
// keypad's Enter as well as Space, in every window: while the till is open, Space
// belongs to its checkout hot key.
template <typename W> W* named(W* control, const char* name)
{
    control->setObjectName(QString::fromLatin1(name));
    if constexpr (std::is_base_of_v<QPushButton, W>)
        control->setAutoDefault(true);
    return control;
}

// Creates the control a member points to, of the member's own type, with the given
// constructor arguments; names it after the member and stores it there:
//   TALLYO_NAMED(edt_code, this);
//   TALLYO_NAMED(lbl_total, QStringLiteral("合计"), this);
#define TALLYO_NAMED(member, ...) (member = ::named(new std::remove_pointer_t<decltype(member)>(__VA_ARGS__), #member))

// Places a window in the middle of the primary screen's free area.
void centreOnScreen(QWidget* window);
// Whether a window of this size, with a title bar, fits in the primary screen's free area.
bool fitsOnScreen(const QSize& size);

// What a key press is to a field that filters keys.
enum class KeyKind {
    Other, // edits or moves without typing: arrows, Home, Delete, Tab, shortcuts such as copy
    Backspace,
    Enter,
    Digit,
    Point,
    Space,
    Char, // any other typed character
    Paste // paste, cut, undo or redo: shortcuts that change the text
};
KeyKind classifyKey(const QKeyEvent* key);

// Which typed keys reach a field. Keys of kind Other always do.
enum class FieldPolicy {
    Digits, // digits and Backspace
    Amount, // digits, Backspace and one decimal point
    FreeText // every key
};
// Whether a key of this kind reaches a field of this policy that holds `text`. Enter
// reaches a Digits or Amount field only through its Enter handler; a paste only a
// FreeText field (or a filter that lets pastes through).
bool admitsKey(FieldPolicy policy, KeyKind kind, const QString& text);

// The key filter of one entry field: lets through what the field's policy admits and
// runs the field's handlers. A handler that raises ends in the error dialog; the key is
// then taken.
//   (new KeyFilter(edt_code, FieldPolicy::Digits))->onEnter([this] { lookUp(); });
class KeyFilter : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void()>;

    // Installs itself on the field and is freed with it.
    KeyFilter(QLineEdit* field, FieldPolicy policy);

    // Enter runs this and goes no further.
    KeyFilter* onEnter(Handler handler);
    // Backspace runs this in place of deleting a character.
    KeyFilter* onBackspace(Handler handler);
    // Runs on each typed key (every kind but Other) after the Enter or Backspace handler,
    // before the field takes the key.
    KeyFilter* beforeTyped(Handler handler);
    // Runs on each typed key but Enter once the field has taken it (or it was refused).
    KeyFilter* afterTyped(Handler handler);
    // Paste, cut, undo and redo reach the field: its validator judges what they leave.
    KeyFilter* letPaste();
    // While `open` says no, the field takes no typed key and no Enter: `refused` runs instead.
    KeyFilter* openWhile(std::function<bool()> open, Handler refused);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool keyPress(QKeyEvent* key);
    // A Digits or Amount field that lets no paste through: only typed keys change it.
    bool takesOnlyKeys() const;

    QLineEdit* m_field;
    FieldPolicy m_policy;
    bool m_paste = false;
    Handler m_enter;
    Handler m_backspace;
    Handler m_before;
    Handler m_after;
    std::function<bool()> m_open;
    Handler m_refused;
};

// A one-line label for text of any length from outside (the shop's notice): it asks for
// no more width than it is given, shows what does not fit as "…", and then shows the
// whole text as its tip. text() stays the whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;
    // The text as it is drawn at the label's present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* e) override;
};

// Enter on the focused button presses it when it is enabled, and goes no further (the
// space bar may belong to a hot key).
void clickOnEnter(QAbstractButton* button);
