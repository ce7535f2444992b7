#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

// The space bar as a hot key for the whole desktop. On an X11 display the key is
// grabbed on the root window, so every press of the space bar, in any application,
// comes here and no window receives it. Where no global grab is possible (Wayland,
// the offscreen platform, a key already grabbed by another program) the space bar is
// taken from every window of this application instead. Only one holder at a time in
// the process, as with a system hot key.
class GlobalHotKey : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    enum class Mode { None, SystemWide, ApplicationWide };

    explicit GlobalHotKey(QObject* parent = nullptr);
    ~GlobalHotKey() override;

    // Takes the space bar; true when it is held (in either mode).
    bool registerSpace();
    void unregister();
    Mode mode() const { return m_mode; }

    // Tests and diagnostics: forbids the system-wide grab so the fallback is used.
    static void setSystemWideAllowed(bool allowed);

signals:
    // The space bar was pressed (auto-repeat included, as a system hot key does).
    void activated();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    bool grabOnX11();
    void ungrabOnX11();

    Mode m_mode = Mode::None;
    quint32 m_root = 0;
    quint8 m_keycode = 0;
};
