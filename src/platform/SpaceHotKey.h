#pragma once

#include <QObject>

#include <functional>

// The space bar as the cashier's checkout key, inside this program only. A press of
// the bare space bar is taken (and `activated` emitted) only while `wanted()` holds
// when it arrives; at any other time it goes on to the focused control like any key,
// and other programs get theirs as ever: nothing is grabbed from the display. Caps
// Lock and Num Lock do not change the key; with Shift, Ctrl, Alt or Meta it is not the
// checkout key. A held space bar starts one checkout: its repeats and its release go
// where its first press went. Only one holder at a time in the process.
class SpaceHotKey : public QObject {
    Q_OBJECT
public:
    explicit SpaceHotKey(std::function<bool()> wanted, QObject* parent = nullptr);
    ~SpaceHotKey() override;

    // Watches the space bar; false when another holder has it.
    bool registerSpace();
    void unregister();
    bool isRegistered() const { return m_registered; }

signals:
    // The space bar was pressed while wanted (not its repeats).
    void activated();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool()> m_wanted;
    bool m_registered = false;
    // A press was taken and its release has not come yet: the repeats are taken too.
    bool m_held = false;
};
