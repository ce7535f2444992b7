#include "platform/SpaceHotKey.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>

namespace {
SpaceHotKey* g_holder = nullptr;

bool isBareSpace(const QKeyEvent* key)
{
    // Caps Lock and Num Lock are no modifiers to Qt; the keypad flag is not one either.
    return key->key() == Qt::Key_Space && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}
} // namespace

SpaceHotKey::SpaceHotKey(std::function<bool()> wanted, QObject* parent)
    : QObject(parent)
    , m_wanted(std::move(wanted))
{
}

SpaceHotKey::~SpaceHotKey()
{
    unregister();
}

bool SpaceHotKey::registerSpace()
{
    if (m_registered)
        return true;
    if (g_holder || !QCoreApplication::instance())
        return false;
    QCoreApplication::instance()->installEventFilter(this);
    // A release that goes to another program once this one lost the keyboard is not
    // seen here: the next press is a new one.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive)
                m_held = false;
        });
    g_holder = this;
    m_registered = true;
    m_held = false;
    return true;
}

void SpaceHotKey::unregister()
{
    if (!m_registered)
        return;
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->removeEventFilter(this);
        disconnect(QCoreApplication::instance(), nullptr, this, nullptr);
    }
    m_registered = false;
    m_held = false;
    if (g_holder == this)
        g_holder = nullptr;
}

bool SpaceHotKey::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Space)
        return QObject::eventFilter(watched, event);

    // One press reaches the filter once for each object it is offered to (the window,
    // the focused control, its parents): the first decides, the key goes no further.
    if (type == QEvent::KeyRelease) {
        if (!m_held)
            return QObject::eventFilter(watched, event);
        if (!key->isAutoRepeat())
            m_held = false;
        return true;
    }
    if (m_held)
        return true; // a repeat of the press that started checkout
    if (!isBareSpace(key) || key->isAutoRepeat() || !m_wanted || !m_wanted())
        return QObject::eventFilter(watched, event);
    if (type == QEvent::ShortcutOverride)
        return true; // no shortcut of a control takes the checkout key
    m_held = true;
    emit activated();
    return true;
}
