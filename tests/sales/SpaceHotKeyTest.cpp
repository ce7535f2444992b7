#include "TestEnv.h"

#include "platform/GlobalHotKey.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <dlfcn.h>

#if QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#endif

class HotKey : public TestEnv { };

TEST_F(HotKey, WithoutAGlobalGrabTheSpaceBarIsTakenFromEveryWindowOfTheProgram)
{
    GlobalHotKey::setSystemWideAllowed(false);
    QLineEdit edit;
    {
        GlobalHotKey key;
        QSignalSpy spy(&key, &GlobalHotKey::activated);
        ASSERT_TRUE(key.registerSpace());
        EXPECT_EQ(key.mode(), GlobalHotKey::Mode::ApplicationWide);

        // One holder at a time.
        GlobalHotKey second;
        EXPECT_FALSE(second.registerSpace());

        QTest::keyClicks(&edit, "1 2");
        EXPECT_EQ(edit.text(), "12");
        EXPECT_EQ(spy.count(), 1);
        // With a modifier it is not the hot key.
        QTest::keyClick(&edit, Qt::Key_Space, Qt::ShiftModifier);
        EXPECT_EQ(spy.count(), 1);

        key.unregister();
        EXPECT_TRUE(second.registerSpace());
        second.unregister();
    }
    QTest::keyClicks(&edit, " 3");
    EXPECT_EQ(edit.text(), "12  3");
    GlobalHotKey::setSystemWideAllowed(true);
}

// Runs on an X11 display only (QT_QPA_PLATFORM=xcb, for instance under xvfb-run):
// the grab takes the space bar from the whole display. Key presses are faked through
// the XTEST extension, as a real keyboard would send them.
TEST_F(HotKey, OnX11TheSpaceBarIsGrabbedForTheWholeDisplay)
{
#if QT_CONFIG(xcb)
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "not on an X11 display";
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_TRUE(x11 && x11->display());
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    void* xlib = dlopen("libX11.so.6", RTLD_NOW);
    if (!xtst || !xlib)
        GTEST_SKIP() << "XTEST library missing";
    using FakeKey = int (*)(void*, unsigned int, int, unsigned long);
    using KeysymToKeycode = unsigned char (*)(void*, unsigned long);
    using Flush = int (*)(void*);
    auto fakeKey = reinterpret_cast<FakeKey>(dlsym(xtst, "XTestFakeKeyEvent"));
    auto toKeycode = reinterpret_cast<KeysymToKeycode>(dlsym(xlib, "XKeysymToKeycode"));
    auto flush = reinterpret_cast<Flush>(dlsym(xlib, "XFlush"));
    ASSERT_TRUE(fakeKey && toKeycode && flush);
    void* display = x11->display();
    const unsigned int space = toKeycode(display, 0x20);
    const unsigned int one = toKeycode(display, 0x31);

    QLineEdit edit;
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    QTRY_VERIFY(edit.hasFocus());
    const auto press = [&](unsigned int code) {
        fakeKey(display, code, 1, 0);
        fakeKey(display, code, 0, 0);
        flush(display);
    };

    GlobalHotKey key;
    QSignalSpy spy(&key, &GlobalHotKey::activated);
    ASSERT_TRUE(key.registerSpace());
    EXPECT_EQ(key.mode(), GlobalHotKey::Mode::SystemWide);
    press(one);
    press(space);
    press(one);
    QTRY_COMPARE(edit.text(), QStringLiteral("11"));
    QTRY_COMPARE(spy.count(), 1);

    key.unregister();
    press(space);
    QTRY_COMPARE(edit.text(), QStringLiteral("11 "));
    EXPECT_EQ(spy.count(), 1);
#else
    GTEST_SKIP() << "built without X11 support";
#endif
}
