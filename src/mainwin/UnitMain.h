#pragma once

#include "core/Session.h"

#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include <functional>

// The main window. Its unit holds the session values (see core/Session.h: session()).
class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormMain(QWidget* parent = nullptr);

    // The session start: configuration file, token, login, size, notice, role.
    // Returns false when the login ended without OK: the program then terminates.
    bool FormCreate();

    // Shows the login window modally and fixes the session's user and rights;
    // true for OK. Until the login window exists, the session is a local one.
    std::function<bool()> login;

    QLabel* statusPanel(int index) const { return m_panels[index]; }
    QTimer* Timer1;

private:
    QLabel* m_panels[4];
};
