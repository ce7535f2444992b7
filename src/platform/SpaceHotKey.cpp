#include "platform/GlobalHotKey.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>

#if defined(TALLYO_HAVE_XCB) && QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#define TALLYO_X11_HOTKEY 1
#endif

#include <cstdlib>

namespace {
GlobalHotKey* g_holder = nullptr;
bool g_systemWideAllowed = true;

#ifdef TALLYO_X11_HOTKEY
constexpr quint32 kSpaceKeysym = 0x20;
// The grab is for the bare key; Caps Lock and Num Lock must not defeat it.
constexpr quint16 kLockCombos[] = { 0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2 };

xcb_connection_t* x11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}
#endif
} // namespace

GlobalHotKey::GlobalHotKey(QObject* parent)
    : QObject(parent)
{
}

GlobalHotKey::~GlobalHotKey()
{
    unregister();
}

void GlobalHotKey::setSystemWideAllowed(bool allowed)
{
    g_systemWideAllowed = allowed;
}

bool GlobalHotKey::registerSpace()
{
    if (m_mode != Mode::None)
        return true;
    if (g_holder)
        return false;
    if (g_systemWideAllowed && grabOnX11()) {
        m_mode = Mode::SystemWide;
        QCoreApplication::instance()->installNativeEventFilter(this);
    } else if (QCoreApplication::instance()) {
        m_mode = Mode::ApplicationWide;
        QCoreApplication::instance()->installEventFilter(this);
    } else {
        return false;
    }
    g_holder = this;
    return true;
}

void GlobalHotKey::unregister()
{
    if (m_mode == Mode::SystemWide) {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
        ungrabOnX11();
    } else if (m_mode == Mode::ApplicationWide) {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeEventFilter(this);
    }
    m_mode = Mode::None;
    if (g_holder == this)
        g_holder = nullptr;
}

bool GlobalHotKey::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Space || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return QObject::eventFilter(watched, event);
    if (type == QEvent::KeyPress)
        emit activated();
    return true;
}

bool GlobalHotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result)
{
    Q_UNUSED(result);
#ifdef TALLYO_X11_HOTKEY
    if (eventType != "xcb_generic_event_t" || m_mode != Mode::SystemWide)
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const quint8 type = event->response_type & ~0x80;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    if (key->detail != m_keycode || key->event != m_root)
        return false;
    // Checkout opens modal windows; their event loops must not run inside the
    // platform's own event reading, so the press is handed on from the event queue.
    if (type == XCB_KEY_PRESS)
        QMetaObject::invokeMethod(this, &GlobalHotKey::activated, Qt::QueuedConnection);
    return true;
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
    return false;
#endif
}

bool GlobalHotKey::grabOnX11()
{
#ifdef TALLYO_X11_HOTKEY
    xcb_connection_t* c = x11Connection();
    if (!c)
        return false;
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    if (!screen)
        return false;

    // The keycode that carries the space keysym in the current keyboard map.
    const quint8 first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* map
        = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr);
    if (!map)
        return false;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    const int perCode = map->keysyms_per_keycode;
    quint8 keycode = 0;
    for (int i = 0; i < count && !keycode; ++i)
        for (int j = 0; j < perCode; ++j)
            if (syms[i * perCode + j] == kSpaceKeysym) {
                keycode = static_cast<quint8>(first + i);
                break;
            }
    std::free(map);
    if (!keycode)
        return false;

    m_root = screen->root;
    m_keycode = keycode;
    bool ok = true;
    for (quint16 mods : kLockCombos) {
        xcb_generic_error_t* error = xcb_request_check(
            c, xcb_grab_key_checked(c, 0, m_root, mods, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (error) {
            std::free(error);
            ok = false;
        }
    }
    if (!ok) {
        ungrabOnX11();
        return false;
    }
    return true;
#else
    return false;
#endif
}

void GlobalHotKey::ungrabOnX11()
{
#ifdef TALLYO_X11_HOTKEY
    xcb_connection_t* c = x11Connection();
    if (!c || !m_keycode)
        return;
    for (quint16 mods : kLockCombos)
        xcb_ungrab_key(c, m_keycode, m_root, mods);
    xcb_flush(c);
    m_keycode = 0;
#endif
}
