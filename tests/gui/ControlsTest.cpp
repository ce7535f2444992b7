/*
 * Sends hand-built Qt events straight to widgets with QApplication::sendEvent and checks the
 * resulting text, signals and properties, so no event loop is needed. KeyFilter is the main
 * subject. Attached to a QLineEdit under a FieldPolicy, it decides which typed keys change the
 * text and runs the hooks chained onto it: Enter, Backspace, before and after typing, an
 * open-while gate, and pastes. For Digits and Amount it also shuts out input methods, drops and
 * the context menu. The clipboard is global, so each paste case sets it first. clickOnEnter,
 * centreOnScreen and the member-naming macro get small checks of their own.
 */
#include "gui/Controls.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QDialog>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// A key as a display sends it: QTest sends no text for some keys (Delete), so the
// events are built here with the text an X11 display gives them.
struct Key {
    // The Qt key code travels with the text, so a key such as Left, which has a code but empty
    // text, can be told apart from one that types.
    int code;
    QString text;
    // Only the keypad Enter and the Ctrl shortcuts set modifiers; every other key is sent bare.
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// Sends the press and then the release synchronously, so the field's text and any hook counters
// are final when this returns.
void press(QLineEdit* field, const Key& key)
{
    QKeyEvent down(QEvent::KeyPress, key.code, key.modifiers, key.text);
    QApplication::sendEvent(field, &down);
    QKeyEvent up(QEvent::KeyRelease, key.code, key.modifiers, key.text);
    QApplication::sendEvent(field, &up);
}

// Each text is what an X11 display attaches to the key: printable keys carry their character,
// Backspace, Delete and Return carry control characters, the Ctrl shortcuts carry a control
// character rather than their letter, and Left carries none.
const Key kDigit { Qt::Key_7, QStringLiteral("7") };
const Key kLetter { Qt::Key_A, QStringLiteral("a") };
const Key kSpace { Qt::Key_Space, QStringLiteral(" ") };
const Key kPoint { Qt::Key_Period, QStringLiteral(".") };
const Key kMinus { Qt::Key_Minus, QStringLiteral("-") };
const Key kBackspace { Qt::Key_Backspace, QStringLiteral("\b") };
const Key kX11Delete { Qt::Key_Delete, QStringLiteral("\x7f") };
const Key kReturn { Qt::Key_Return, QStringLiteral("\r") };
const Key kKeypadEnter { Qt::Key_Enter, QStringLiteral("\r"), Qt::KeypadModifier };
const Key kLeft { Qt::Key_Left, QString() };
const Key kPaste { Qt::Key_V, QStringLiteral("\x16"), Qt::ControlModifier };
// Shares Qt::Key_A with kLetter and differs only by Control and its text; the table expects it to
// change nothing in a Digits field.
const Key kSelectAll { Qt::Key_A, QStringLiteral("\x01"), Qt::ControlModifier };

// One row of the parameterised test: the policy, the text before the key, the key, and the
// expected text and Enter count after it.
struct PolicyCase {
    const char* what;
    FieldPolicy policy;
    QString before; // the cursor stands after the first character
    Key key;
    QString after;
    int enters; // runs of the Enter handler
};

class KeyFilterPolicy : public ::testing::TestWithParam<PolicyCase> { };

// Each row builds a fresh field, so no row's text or cursor leaks into the next; only the
// clipboard is shared, set to "45" for the paste rows.
TEST_P(KeyFilterPolicy, LetsThroughWhatThePolicyAdmits)
{
    const PolicyCase& c = GetParam();
    QApplication::clipboard()->setText(QStringLiteral("45"));
    QLineEdit field;
    // Counts Enter-handler runs; the rows expect 1 only for Return and keypad Enter.
    int enters = 0;
    (new KeyFilter(&field, c.policy))->onEnter([&] { ++enters; });
    field.setText(c.before);
    // With the cursor after the first character, an insertion lands between the first two
    // characters and Backspace removes the first: "12" with 7 gives "172", "12" with Backspace
    // gives "2", and "123" with Delete gives "13".
    field.setCursorPosition(1);
    press(&field, c.key);
    EXPECT_EQ(field.text(), c.after);
    EXPECT_EQ(enters, c.enters);
}

// Amount takes one point, so "12" becomes "1.2" but "1.2" refuses a second point. Digits refuses
// letters, space, point, minus, Ctrl+V and Ctrl+A alike. FreeText takes every character and the
// paste, so "ab" with clipboard "45" becomes "a45b". Every policy keeps its text on Return and
// counts one Enter.
const PolicyCase kPolicyCases[] = {
    { "digit in digits", FieldPolicy::Digits, "12", kDigit, "172", 0 },
    { "letter in digits", FieldPolicy::Digits, "12", kLetter, "12", 0 },
    { "space in digits", FieldPolicy::Digits, "12", kSpace, "12", 0 },
    { "point in digits", FieldPolicy::Digits, "12", kPoint, "12", 0 },
    { "minus in digits", FieldPolicy::Digits, "12", kMinus, "12", 0 },
    { "backspace in digits", FieldPolicy::Digits, "12", kBackspace, "2", 0 },
    { "X11 delete in digits", FieldPolicy::Digits, "123", kX11Delete, "13", 0 },
    { "arrow in digits", FieldPolicy::Digits, "12", kLeft, "12", 0 },
    { "return in digits", FieldPolicy::Digits, "12", kReturn, "12", 1 },
    { "keypad enter in digits", FieldPolicy::Digits, "12", kKeypadEnter, "12", 1 },
    { "paste shortcut in digits", FieldPolicy::Digits, "12", kPaste, "12", 0 },
    { "select all in digits", FieldPolicy::Digits, "12", kSelectAll, "12", 0 },
    { "first point in amount", FieldPolicy::Amount, "12", kPoint, "1.2", 0 },
    { "second point in amount", FieldPolicy::Amount, "1.2", kPoint, "1.2", 0 },
    { "digit in amount", FieldPolicy::Amount, "12", kDigit, "172", 0 },
    { "letter in amount", FieldPolicy::Amount, "12", kLetter, "12", 0 },
    { "X11 delete in amount", FieldPolicy::Amount, "1.5", kX11Delete, "15", 0 },
    { "return in amount", FieldPolicy::Amount, "1.5", kReturn, "1.5", 1 },
    { "letter in free text", FieldPolicy::FreeText, "ab", kLetter, "aab", 0 },
    { "space in free text", FieldPolicy::FreeText, "ab", kSpace, "a b", 0 },
    { "point in free text", FieldPolicy::FreeText, "a.b", kPoint, "a..b", 0 },
    { "X11 delete in free text", FieldPolicy::FreeText, "abc", kX11Delete, "ac", 0 },
    { "paste in free text", FieldPolicy::FreeText, "ab", kPaste, "a45b", 0 },
    { "return in free text", FieldPolicy::FreeText, "ab", kReturn, "ab", 1 },
};

// Builds each test name from the row's text with spaces turned to underscores, since GoogleTest
// names take only letters, digits and underscores: "X11 delete in digits" becomes
// X11_delete_in_digits.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyFilterPolicy, ::testing::ValuesIn(kPolicyCases), [](const ::testing::TestParamInfo<PolicyCase>& info) {
        QString name = QString::fromLatin1(info.param.what);
        name.replace(u' ', u'_');
        return name.toStdString();
    });

// A Digits field whose validator keeps the rest out may take pastes.
TEST(KeyFilter, LetPasteHandsThePasteToTheValidator)
{
    // Without letPaste the Digits filter refuses Ctrl+V, as the table shows; here the paste is
    // passed on and the regular-expression validator accepts or rejects the whole result.
    QLineEdit field;
    (new KeyFilter(&field, FieldPolicy::Digits))->letPaste();
    field.setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), &field));
    // setText leaves the cursor at the end, so the paste appends: "12" plus "45" gives "1245".
    field.setText(QStringLiteral("12"));
    QApplication::clipboard()->setText(QStringLiteral("45"));
    press(&field, kPaste);
    EXPECT_EQ(field.text(), QStringLiteral("1245"));
    // "4x" would make "12454x", which the digits-only validator rejects, so the text stays "1245".
    QApplication::clipboard()->setText(QStringLiteral("4x"));
    press(&field, kPaste);
    EXPECT_EQ(field.text(), QStringLiteral("1245"));
}

// A Digits or Amount field takes text only as typed keys, which the filter judges: no input
// method (it would commit a Chinese input method's full-width digits or a word past the
// filter), no drop, no context menu, no X11 middle-button paste. Free text takes them all.
TEST(KeyFilter, FilteredFieldsTakeNoTextButTypedKeys)
{
    // Set before the loop so any paste route left open would have known text; the loop itself
    // checks the input method, the context menu and drops.
    QApplication::clipboard()->setText(QStringLiteral("45"));
    const struct {
        const char* what;
        FieldPolicy policy;
        bool others; // an input method, a drop and the context menu reach the field
    } cases[] = {
        { "digits", FieldPolicy::Digits, false },
        { "amount", FieldPolicy::Amount, false },
        { "free text", FieldPolicy::FreeText, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QLineEdit field;
        new KeyFilter(&field, c.policy);
        field.setText(QStringLiteral("12"));
        // Asks the field whether it takes an input method; filtered fields must answer false, so
        // the platform input method does not attach to them.
        QInputMethodQueryEvent query(Qt::ImEnabled);
        QApplication::sendEvent(&field, &query);
        EXPECT_EQ(query.value(Qt::ImEnabled).toBool(), c.others);
        // Commits full-width digits as an input method would, bypassing key events; only the
        // free-text field appends them, after "12", because setText left the cursor at the end.
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("１２"));
        QApplication::sendEvent(&field, &commit);
        EXPECT_EQ(field.text(), c.others ? QStringLiteral("12１２") : QStringLiteral("12"));
        EXPECT_EQ(field.contextMenuPolicy() != Qt::NoContextMenu, c.others);
        EXPECT_EQ(field.acceptDrops(), c.others);
    }
    // A filter that lets pastes through keeps the context menu: its validator judges.
    QLineEdit cash;
    (new KeyFilter(&cash, FieldPolicy::Digits))->letPaste();
    // Any policy other than Qt::NoContextMenu leaves the menu's Paste reachable, which is allowed
    // here because the validator judges what is pasted.
    EXPECT_NE(cash.contextMenuPolicy(), Qt::NoContextMenu);
}

// The hooks see the field as the key leaves it (after) or finds it (before), and keys
// that type nothing reach neither.
TEST(KeyFilter, HooksSeeTheFieldAroundEachTypedKey)
{
    QLineEdit field;
    QStringList before;
    QStringList after;
    int enters = 0;
    (new KeyFilter(&field, FieldPolicy::Digits))
        ->onEnter([&] { ++enters; })
        ->beforeTyped([&] { before << field.text(); })
        ->afterTyped([&] { after << field.text(); });
    // The digit types, the letter is refused, Delete at the end of "7" removes nothing, and Left
    // and Return type nothing. The field ends at "7", the before hook records three snapshots and
    // the after hook two, and Return runs Enter once.
    press(&field, kDigit);
    press(&field, kLetter);
    press(&field, kX11Delete);
    press(&field, kLeft);
    press(&field, kReturn);
    EXPECT_EQ(before, (QStringList { "", "7", "7" }));
    EXPECT_EQ(after, (QStringList { "7", "7" }));
    EXPECT_EQ(enters, 1);
}

TEST(KeyFilter, BackspaceHandlerReplacesTheDeletion)
{
    // The handler clears the field, so "123" ends empty rather than "12", which a plain Backspace
    // at the end would leave.
    QLineEdit field;
    (new KeyFilter(&field, FieldPolicy::Digits))->onBackspace([&] { field.clear(); });
    field.setText(QStringLiteral("123"));
    press(&field, kBackspace);
    EXPECT_EQ(field.text(), QString());
}

TEST(KeyFilter, ClosedFieldRefusesTypedKeysButNotTheOthers)
{
    QLineEdit field;
    // The gate reads this flag on each key; while it is false, a typed key calls the refusal
    // callback instead of typing or running Enter.
    bool open = false;
    int refused = 0;
    int enters = 0;
    (new KeyFilter(&field, FieldPolicy::Digits))
        ->onEnter([&] { ++enters; })
        ->openWhile([&] { return open; }, [&] { ++refused; });
    field.setText(QStringLiteral("12"));
    field.setCursorPosition(1);
    press(&field, kDigit);
    press(&field, kReturn);
    press(&field, kX11Delete);
    // Delete is not gated, so it still removes the character after the cursor ("12" at position 1
    // becomes "1"); the digit and Return are the two refusals, and Enter never ran.
    EXPECT_EQ(field.text(), QStringLiteral("1"));
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(enters, 0);
    open = true;
    // With the gate open, the digit inserts at the cursor, still at 1, giving "17", and Return now
    // runs Enter once with no new refusal.
    press(&field, kDigit);
    press(&field, kReturn);
    EXPECT_EQ(field.text(), QStringLiteral("17"));
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(enters, 1);
}

// Escape as X11 sends it (with the text U+001B) in a filtered field closes its dialog.
TEST(KeyFilter, EscapeFromX11ClosesTheDialog)
{
    // Repeated for every policy, so that filtering by text never swallows Escape on its way to the
    // dialog.
    for (const FieldPolicy policy : { FieldPolicy::Digits, FieldPolicy::Amount, FieldPolicy::FreeText }) {
        QDialog dialog;
        auto* field = new QLineEdit(&dialog);
        new KeyFilter(field, policy);
        dialog.show();
        field->setFocus();
        press(field, { Qt::Key_Escape, QStringLiteral("\x1b") });
        // The policy is printed as its integer so a failure names the case.
        EXPECT_FALSE(dialog.isVisible()) << int(policy);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(field->text(), QString());
    }
}

TEST(ClickOnEnter, PressesOnlyAnEnabledButton)
{
    QPushButton button;
    clickOnEnter(&button);
    QSignalSpy clicks(&button, &QPushButton::clicked);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(clicks.size(), 1);
    button.setEnabled(false);
    // The disabled button ignores the same Return, so the count stays at one.
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(clicks.size(), 1);
}

TEST(CentreOnScreen, PutsTheWindowsMiddleOnTheScreensMiddle)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    // An odd width and height check rounding: both sizes must land on the same integer centre that
    // QRect::center gives for the available area.
    for (const QSize size : { QSize(200, 100), QSize(201, 99) }) {
        QWidget window;
        window.resize(size);
        centreOnScreen(&window);
        EXPECT_EQ(window.geometry().center(), screen->availableGeometry().center());
    }
}

// A form as the windows write theirs: each control made by the macro in the constructor.
class NamedForm : public QWidget {
public:
    // The macro creates each control with this form as parent and sets both the member and the
    // control's object name; the button's extra argument ends up as its text, as a later test
    // checks.
    NamedForm()
    {
        TALLYO_NAMED(edt_code, this);
        TALLYO_NAMED(btn_ok, QStringLiteral("OK"), this);
    }
    // Start null; the macro calls in the constructor fill them.
    QLineEdit* edt_code = nullptr;
    QPushButton* btn_ok = nullptr;
};

TEST(Named, AFocusedButtonAnswersReturnAndKeypadEnter)
{
    // Outside a dialog Qt buttons take only Space, which the till's hot key owns.
    NamedForm form;
    form.show();
    int clicks = 0;
    QObject::connect(form.btn_ok, &QPushButton::clicked, [&] { ++clicks; });
    // The button holds focus and the keys go to it directly; Return and keypad Enter each click
    // once, for two in all.
    form.btn_ok->setFocus();
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(form.btn_ok, &ret);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r"));
    QApplication::sendEvent(form.btn_ok, &enter);
    EXPECT_EQ(clicks, 2);
}

TEST(Named, ControlTakesItsMembersTypeAndName)
{
    NamedForm form;
    // findChild by name returns the same pointers the members hold, so each object name matches
    // its member's name.
    EXPECT_EQ(form.findChild<QLineEdit*>(QStringLiteral("edt_code")), form.edt_code);
    EXPECT_EQ(form.findChild<QPushButton*>(QStringLiteral("btn_ok")), form.btn_ok);
    EXPECT_EQ(form.btn_ok->text(), QStringLiteral("OK"));
}

} // namespace
