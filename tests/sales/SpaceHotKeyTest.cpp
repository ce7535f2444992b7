#include "TestEnv.h"

#include "core/Session.h"
#include "mainwin/UnitMain.h"
#include "platform/SpaceHotKey.h"
#include "sales/UnitPay.h"
#include "stock/UnitEnter.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <dlfcn.h>

#include <cstdlib>

#if QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#endif
#if defined(TALLYO_HAVE_XCB)
#include <poll.h>
#include <xcb/xcb.h>
#endif

class HotKey : public TestEnv { };

// Qt's own key events (any platform): the key is taken only while it is wanted.
TEST_F(HotKey, TheSpaceBarIsTakenOnlyWhileWanted)
{
    QLineEdit edit;
    bool wanted = false;
    SpaceHotKey key([&] { return wanted; });
    QSignalSpy spy(&key, &SpaceHotKey::activated);
    ASSERT_TRUE(key.registerSpace());
    // One holder at a time.
    SpaceHotKey second([] { return true; });
    EXPECT_FALSE(second.registerSpace());

    QTest::keyClicks(&edit, "1 2");
    EXPECT_EQ(edit.text(), "1 2");
    EXPECT_EQ(spy.count(), 0);

    wanted = true;
    QTest::keyClicks(&edit, "3 4");
    EXPECT_EQ(edit.text(), "1 234");
    EXPECT_EQ(spy.count(), 1);
    // With a modifier it is not the checkout key.
    QTest::keyClick(&edit, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(spy.count(), 1);
    // A held space bar: one checkout; its repeats are no spaces either.
    QTest::keyPress(&edit, Qt::Key_Space);
    wanted = false; // e.g. the member step is open now
    for (int i = 0; i < 2; ++i) {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
        QApplication::sendEvent(&edit, &repeat);
    }
    QTest::keyRelease(&edit, Qt::Key_Space);
    EXPECT_EQ(spy.count(), 2);
    QTest::keyClick(&edit, Qt::Key_Space);
    EXPECT_EQ(edit.text(), "1 234  ");

    key.unregister();
    EXPECT_TRUE(second.registerSpace());
}

#if QT_CONFIG(xcb) && defined(TALLYO_HAVE_XCB)
namespace {
// Keys as a keyboard sends them: through the XTEST extension of the X server.
class XKeys {
public:
    bool open()
    {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        m_display = x11 ? x11->display() : nullptr;
        void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
        void* xlib = dlopen("libX11.so.6", RTLD_NOW);
        if (!m_display || !xtst || !xlib)
            return false;
        m_fake = reinterpret_cast<FakeKey>(dlsym(xtst, "XTestFakeKeyEvent"));
        m_toKeycode = reinterpret_cast<ToKeycode>(dlsym(xlib, "XKeysymToKeycode"));
        m_flush = reinterpret_cast<Flush>(dlsym(xlib, "XFlush"));
        return m_fake && m_toKeycode && m_flush;
    }
    unsigned int code(unsigned long keysym) const { return m_toKeycode(m_display, keysym); }
    void down(unsigned long keysym) { send(keysym, true); }
    void up(unsigned long keysym) { send(keysym, false); }
    void tap(unsigned long keysym)
    {
        down(keysym);
        up(keysym);
    }
    // Letters and blanks; capitals with Shift.
    void type(const QString& text)
    {
        for (const QChar c : text) {
            const bool shift = c.isUpper();
            if (shift)
                down(kShift);
            tap(c.toLower().unicode());
            if (shift)
                up(kShift);
        }
    }

    static constexpr unsigned long kSpace = 0x20;
    static constexpr unsigned long kShift = 0xffe1;
    static constexpr unsigned long kNumLock = 0xff7f;
    static constexpr unsigned long kCapsLock = 0xffe5;

private:
    void send(unsigned long keysym, bool press)
    {
        m_fake(m_display, code(keysym), press ? 1 : 0, 0);
        m_flush(m_display);
    }
    using FakeKey = int (*)(void*, unsigned int, int, unsigned long);
    using ToKeycode = unsigned char (*)(void*, unsigned long);
    using Flush = int (*)(void*);
    void* m_display = nullptr;
    FakeKey m_fake = nullptr;
    ToKeycode m_toKeycode = nullptr;
    Flush m_flush = nullptr;
};

// Another X client: a window of its own on its own connection to the display.
class OtherProgram {
public:
    OtherProgram()
    {
        m_c = xcb_connect(qgetenv("DISPLAY").constData(), nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        const uint32_t mask[] = { XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_EXPOSURE
            | XCB_EVENT_MASK_STRUCTURE_NOTIFY };
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 200, 100, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, mask);
        xcb_map_window(m_c, m_window);
        xcb_flush(m_c);
        next(XCB_MAP_NOTIFY);
        xcb_set_input_focus(m_c, XCB_INPUT_FOCUS_POINTER_ROOT, m_window, XCB_CURRENT_TIME);
        xcb_flush(m_c);
    }
    ~OtherProgram() { xcb_disconnect(m_c); }

    // The keycode of the next key press its window gets; 0 when none came in `ms`.
    unsigned int nextKeyPress(int ms = 5000) { return next(XCB_KEY_PRESS, ms); }

private:
    unsigned int next(uint8_t type, int ms = 5000)
    {
        for (;;) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
                const uint8_t t = e->response_type & ~0x80;
                const unsigned int detail
                    = t == XCB_KEY_PRESS ? reinterpret_cast<xcb_key_press_event_t*>(e)->detail : 1;
                std::free(e);
                if (t == type)
                    return detail;
            }
            pollfd p { xcb_get_file_descriptor(m_c), POLLIN, 0 };
            if (::poll(&p, 1, ms) <= 0)
                return 0;
        }
    }
    xcb_connection_t* m_c;
    xcb_window_t m_window;
};

// The till as the cashier has it: the main window with the cashier and the stock-in
// window as tabs, and real key presses from the X server.
class TillOnX11 : public HotKey {
protected:
    void SetUp() override
    {
        HotKey::SetUp();
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "not on an X11 display";
        if (!keys.open())
            GTEST_SKIP() << "XTEST library missing";
        localSession("boss");
        main = std::make_unique<TFormMain>();
        main->resize(1000, 700);
        main->show();
        main->dxBarLargeButton2->click(); // the workbench: cashier, then stock-in
        cashier = main->findChild<TFormPay*>();
        stockIn = main->findChild<TFormEnter*>();
        ASSERT_TRUE(cashier && stockIn);
        activate(main.get());
    }
    void TearDown() override
    {
        main.reset();
        HotKey::TearDown();
    }

    static void activate(QWidget* w)
    {
        w->activateWindow();
        QTRY_VERIFY(QApplication::activeWindow() == w);
    }
    void showTab(QWidget* child)
    {
        main->dxTabbedMDIManager1->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(child->parentWidget()));
        QTRY_VERIFY(main->dxTabbedMDIManager1->currentSubWindow() == child->parentWidget());
    }
    // How often checkout ran: an empty cart refuses it with this tip.
    static int checkouts()
    {
        int n = 0;
        for (const TipManager::Tip& t : tips())
            n += t.text == QStringLiteral("您的收银台账号为0,不能进行结算");
        return n;
    }
    // Lets the display's events arrive: a digit typed into `field` after the keys under
    // test shows that everything before it was handled, and that no space reached it.
    void settle(QLineEdit* field)
    {
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        keys.tap('0');
        QTRY_COMPARE(field->text(), QStringLiteral("0"));
        field->clear();
    }

    XKeys keys;
    std::unique_ptr<TFormMain> main;
    TFormPay* cashier = nullptr;
    TFormEnter* stockIn = nullptr;
};
} // namespace

TEST_F(TillOnX11, TheStockInWindowGetsItsSpacesWhileTheCashierIsNotTheCurrentTab)
{
    showTab(stockIn);
    stockIn->edt_mingcheng->setFocus();
    QTRY_VERIFY(stockIn->edt_mingcheng->hasFocus());
    keys.type(QStringLiteral("Coca Cola"));
    QTRY_COMPARE(stockIn->edt_mingcheng->text(), QStringLiteral("Coca Cola"));
    EXPECT_EQ(checkouts(), 0);
    EXPECT_EQ(main->dxTabbedMDIManager1->currentSubWindow(), stockIn->parentWidget());
}

TEST_F(TillOnX11, WithTheCashierCurrentTheSpaceBarChecksOutWhateverTheLocks)
{
    showTab(cashier);
    cashier->edt_tiaoma->setFocus();
    QTRY_VERIFY(cashier->edt_tiaoma->hasFocus());
    struct Case {
        const char* name;
        unsigned long lock; // 0: none
    };
    const Case cases[] = { { "plain", 0 }, { "Num Lock on", XKeys::kNumLock }, { "Caps Lock on", XKeys::kCapsLock } };
    int expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.lock)
            keys.tap(c.lock);
        keys.tap(XKeys::kSpace);
        ++expected;
        QTRY_COMPARE(checkouts(), expected);
        if (c.lock)
            keys.tap(c.lock);
    }
}

TEST_F(TillOnX11, AnOpenMessageBoxGetsTheSpaceAndNoCheckoutStarts)
{
    showTab(cashier);
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("会员添加成功!"), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    activate(&box);
    keys.tap(XKeys::kSpace); // presses the box's focused OK button
    QTRY_VERIFY(!box.isVisible());
    EXPECT_EQ(box.result(), QMessageBox::Ok);
    activate(main.get());
    settle(cashier->edt_tiaoma);
    EXPECT_EQ(checkouts(), 0);
}

TEST_F(TillOnX11, AnotherProgramGetsItsSpaces)
{
    showTab(cashier);
    OtherProgram other;
    QTRY_VERIFY(QApplication::activeWindow() == nullptr);
    keys.tap(XKeys::kSpace);
    EXPECT_EQ(other.nextKeyPress(), keys.code(XKeys::kSpace));
}
#endif
