#include "gui/Controls.h"

#include "gui/TallyoApplication.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QToolTip>
#include <QWidget>

void centreOnScreen(QWidget* window)
{
    if (!window)
        return;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

bool fitsOnScreen(const QSize& size)
{
    // Room for the window manager's title bar and frame, which are not known before the
    // window is shown.
    constexpr int kFrame = 40;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return true;
    const QRect free = screen->availableGeometry();
    return size.width() <= free.width() && size.height() + kFrame <= free.height();
}

KeyKind classifyKey(const QKeyEvent* key)
{
    if (key->key() == Qt::Key_Backspace)
        return KeyKind::Backspace;
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        return KeyKind::Enter;
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
        return KeyKind::Other; // moves the focus on
    // X11 sends Delete with the text U+007F: it edits the field like the arrows move in
    // it, and is not a typed character to filter.
    if (key->key() == Qt::Key_Delete)
        return KeyKind::Other;
    if (key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Undo)
        || key->matches(QKeySequence::Redo))
        return KeyKind::Paste;
    const QString text = key->text();
    if (text.isEmpty())
        return KeyKind::Other; // arrows, Home, a lone Shift...
    // X11 sends Escape with the text U+001B (and other keys with control characters): it
    // closes a dialog, it is no character to type.
    if (text.size() == 1 && (text[0] < u' ' || text[0] == u'\x7f'))
        return KeyKind::Other;
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return KeyKind::Other; // shortcuts such as select all or copy
    if (text.size() == 1 && text[0] >= u'0' && text[0] <= u'9')
        return KeyKind::Digit;
    if (text == u" ")
        return KeyKind::Space;
    if (text == u".")
        return KeyKind::Point;
    return KeyKind::Char;
}

bool admitsKey(FieldPolicy policy, KeyKind kind, const QString& text)
{
    switch (kind) {
    case KeyKind::Other:
        return true;
    case KeyKind::Backspace:
    case KeyKind::Digit:
        return true;
    case KeyKind::Point:
        return policy == FieldPolicy::FreeText || (policy == FieldPolicy::Amount && !text.contains(u'.'));
    case KeyKind::Enter:
    case KeyKind::Space:
    case KeyKind::Char:
    case KeyKind::Paste:
        return policy == FieldPolicy::FreeText;
    }
    return false;
}

KeyFilter::KeyFilter(QLineEdit* field, FieldPolicy policy)
    : QObject(field)
    , m_field(field)
    , m_policy(policy)
{
    field->installEventFilter(this);
    if (policy == FieldPolicy::FreeText)
        return;
    // Text that does not come as keys would pass the filter by: an input method's (a
    // Chinese input method's full-width digits, a word in the making), a drop, the context
    // menu's paste. Keys then come as keys, also while an input method runs.
    field->setAttribute(Qt::WA_InputMethodEnabled, false);
    field->setAcceptDrops(false);
    field->setContextMenuPolicy(Qt::NoContextMenu);
}

bool KeyFilter::takesOnlyKeys() const
{
    return m_policy != FieldPolicy::FreeText && !m_paste;
}

KeyFilter* KeyFilter::onEnter(Handler handler)
{
    m_enter = std::move(handler);
    return this;
}

KeyFilter* KeyFilter::onBackspace(Handler handler)
{
    m_backspace = std::move(handler);
    return this;
}

KeyFilter* KeyFilter::beforeTyped(Handler handler)
{
    m_before = std::move(handler);
    return this;
}

KeyFilter* KeyFilter::afterTyped(Handler handler)
{
    m_after = std::move(handler);
    return this;
}

KeyFilter* KeyFilter::letPaste()
{
    m_paste = true;
    m_field->setContextMenuPolicy(Qt::DefaultContextMenu);
    return this;
}

KeyFilter* KeyFilter::openWhile(std::function<bool()> open, Handler refused)
{
    m_open = std::move(open);
    m_refused = std::move(refused);
    return this;
}

bool KeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_field)
        return QObject::eventFilter(watched, event);
    // A line edit tells input methods it takes their text whatever its attribute says:
    // the answer is made here.
    if (event->type() == QEvent::InputMethodQuery && m_policy != FieldPolicy::FreeText) {
        auto* query = static_cast<QInputMethodQueryEvent*>(event);
        static_cast<QObject*>(m_field)->event(query);
        if (query->queries() & Qt::ImEnabled)
            query->setValue(Qt::ImEnabled, false);
        return true;
    }
    // An input method's text (should one come all the same), and X11's paste of the
    // selection with the middle button.
    if (takesOnlyKeys()
        && (event->type() == QEvent::InputMethod
            || ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)
                && static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton)))
        return true;
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    bool taken = true;
    runGuarded([&] { taken = keyPress(static_cast<QKeyEvent*>(event)); });
    return taken;
}

bool KeyFilter::keyPress(QKeyEvent* key)
{
    const KeyKind kind = classifyKey(key);
    if (kind == KeyKind::Other)
        return false;
    if (m_open && !m_open()) {
        if (m_refused)
            m_refused();
        return true;
    }
    bool taken = true;
    if (kind == KeyKind::Enter && m_enter)
        m_enter();
    else if (kind == KeyKind::Backspace && m_backspace)
        m_backspace();
    else
        taken = !(admitsKey(m_policy, kind, m_field->text()) || (kind == KeyKind::Paste && m_paste));
    if (m_before)
        m_before();
    if (kind == KeyKind::Enter || !m_after)
        return taken;
    // The field takes the key now, so that the handler sees what it did.
    if (!taken)
        static_cast<QObject*>(m_field)->event(key);
    m_after();
    return true;
}

namespace {
class EnterClicks : public QObject {
public:
    explicit EnterClicks(QAbstractButton* button)
        : QObject(button)
    {
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return QObject::eventFilter(watched, event);
        auto* button = static_cast<QAbstractButton*>(parent());
        if (button->isEnabled())
            button->click();
        return true;
    }
};
} // namespace

void clickOnEnter(QAbstractButton* button)
{
    new EnterClicks(button);
}

QSize ElidedLabel::minimumSizeHint() const
{
    return { 0, QLabel::minimumSizeHint().height() };
}

QString ElidedLabel::shownText() const
{
    QString oneLine = text();
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return fontMetrics().elidedText(oneLine, Qt::ElideRight, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
        isEnabled(), shownText(), foregroundRole());
}

bool ElidedLabel::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip && toolTip().isEmpty() && shownText() != text()) {
        QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), text(), this);
        return true;
    }
    return QLabel::event(e);
}
