#pragma once

#include <QObject>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

// One control a window's description names: its type and its objectName.
struct NamedControl {
    const char* type;
    const char* name;
    std::function<bool(const QObject& window)> found;
};

// A row of a window's control table: the control is found by findChild<T*>(name).
template <typename T> NamedControl control(const char* name)
{
    return { T::staticMetaObject.className(), name,
        [name](const QObject& window) { return window.findChild<T*>(QString::fromLatin1(name)) != nullptr; } };
}

// Checks that the window holds every control of the table, each of its type.
inline void expectControls(const QObject& window, std::initializer_list<NamedControl> table)
{
    for (const NamedControl& c : table)
        EXPECT_TRUE(c.found(window)) << c.type << " " << c.name;
}
