#pragma once

#include "FakeShopServer.h"
#include "QtPrinters.h"
#include "ShopSeed.h"

#include "gui/MessageBox.h"
#include "gui/TipManager.h"
#include "core/UDm.h"

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// How long a test waits for what must come (QTRY_VERIFY, QTRY_COMPARE, whenModalShown):
// what comes ends the wait at once, so the time-out only ends a wait for what never
// comes, and is long enough that a busy machine never reaches it.
constexpr int kWaitMs = 60000;

// QtTest's own checking macros record a failure in QtTest's log, which these gtest
// programs never read: a QTRY_VERIFY that timed out just ended the test, reported as
// passed. These wait the same way and fail the gtest test.
#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_VERIFY
#undef QTRY_COMPARE_WITH_TIMEOUT
#undef QTRY_COMPARE
#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout)                                                                        \
    ASSERT_TRUE(QTest::qWaitFor([&]() { return static_cast<bool>(expr); }, timeout))                                   \
        << "waited " << (timeout) << " ms for: " #expr
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, kWaitMs)
#define QTRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout)                                                           \
    do {                                                                                                               \
        (void)QTest::qWaitFor([&]() { return (actual) == (expected); }, timeout);                                      \
        ASSERT_EQ(actual, expected) << "waited " << (timeout) << " ms";                                                \
    } while (false)
#define QTRY_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, kWaitMs)

class TDM;

// A fresh world for one test: a temporary current directory with its own src/
// (configuration file), a temporary "executable" directory with src/ (database,
// label templates), a data module on a new database, empty session values in local
// mode, every print job written to a PDF file (PrinterAccess::printedFiles()), URLs
// recorded instead of opened (OpenUrl::opened()), a fake shop server as the base URL
// (requests bounded by kRequestConnectMs and kRequestTotalMs),
// boxes answered automatically, tip history cleared and the clock unpinned.
class TestEnv : public ::testing::Test {
protected:
    // The request time-outs of a test: they end only a request that gets no answer at
    // all, never one that a busy machine slows down.
    static constexpr int kRequestConnectMs = 10000;
    static constexpr int kRequestTotalMs = 30000;

    void SetUp() override;
    void TearDown() override;

    QString workDir() const { return m_work.path(); }
    QString appDir() const { return m_app.path(); }
    QString configPath() const;

    // Switches the session to account mode with the given phone and role.
    void accountSession(
        const QString& phone = QStringLiteral("13800000000"), const QString& role = QStringLiteral("boss"));
    void localSession(const QString& role = QStringLiteral("boss"));

    // Tips and boxes recorded since the start of the test.
    static QList<TipManager::Tip> tips() { return TipManager::instance()->history(); }
    static bool hasTip(const QString& caption, const QString& text);
    static const QList<MessageBox::Shown>& boxes() { return MessageBox::shown(); }
    static bool hasBox(const QString& text);
    // Error dialogs shown by the application-wide handler.
    static QStringList errors();

    // Rows of the local database (goods, members, cart, sales) for this test.
    ShopSeed seed();

    std::unique_ptr<FakeShopServer> server;
    std::unique_ptr<TDM> dm;

private:
    QTemporaryDir m_work;
    QTemporaryDir m_app;
    QString m_oldCwd;
};

// Runs `action` on QApplication::activeModalWidget() from a timer once a modal window
// (not a MessageBox: those are answered by the answering mode) of the given class is
// showing; any class when className is null. A nested modal loop may run inside the
// action when it opens another window.
void whenModalOf(const char* className, std::function<void(QWidget*)> action, int timeoutMs = kWaitMs);
inline void whenModalShown(std::function<void(QWidget*)> action, int timeoutMs = kWaitMs)
{
    whenModalOf(nullptr, std::move(action), timeoutMs);
}
// Stops every whenModalOf still waiting: its action may refer to what a finished test
// has freed. Run after each test (TestMain installs it).
void cancelPendingModalActions();

// Lets queued events run for a moment (deferred deletes, timers due now).
void processEvents(int ms = 0);

// Makes a self-signed certificate and its key for 127.0.0.1 (openssl), its own authority:
// no till trusts it unless told to.
void makeCertificate(const QString& cert, const QString& key);
