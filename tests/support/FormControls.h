#pragma once

#include "QtPrinters.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QMetaObject>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <initializer_list>

// One control a window's description names: its class (or a base of it), its
// objectName, and the caption it carries at design time when it has one (a button's or
// label's text, a group's title).
struct NamedControl {
    const QMetaObject* type;
    const char* name;
    const char* caption = nullptr;
};

// Finds each control (a widget, or a timer) by its name with findChild and checks its
// class and caption.
inline void expectControls(const QObject* window, std::initializer_list<NamedControl> controls)
{
    for (const NamedControl& c : controls) {
        SCOPED_TRACE(c.name);
        const QObject* w = window->findChild<QObject*>(QString::fromLatin1(c.name));
        ASSERT_NE(w, nullptr) << "no control named " << c.name;
        EXPECT_TRUE(w->inherits(c.type->className()))
            << w->metaObject()->className() << " is no " << c.type->className();
        if (!c.caption)
            continue;
        QString caption;
        if (const auto* b = qobject_cast<const QAbstractButton*>(w))
            caption = b->text();
        else if (const auto* l = qobject_cast<const QLabel*>(w))
            caption = l->text();
        else if (const auto* g = qobject_cast<const QGroupBox*>(w))
            caption = g->title();
        else
            ADD_FAILURE() << c.name << " carries no caption";
        EXPECT_EQ(caption, QString::fromUtf8(c.caption));
    }
}
