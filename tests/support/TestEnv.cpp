#include "TestEnv.h"

#include "core/Clock.h"
#include "core/Paths.h"
#include "core/ServerConfig.h"
#include "core/ServerLink.h"
#include "core/Session.h"
#include "core/UDm.h"
#include "gui/platform/PrinterAccess.h"
#include "platform/OpenUrl.h"
#include "platform/PrintThread.h"
#include "sales/SaleHandOver.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <utility>

void TestEnv::SetUp()
{
    ASSERT_TRUE(m_work.isValid());
    ASSERT_TRUE(m_app.isValid());
    QDir(m_work.path()).mkpath(QStringLiteral("src"));
    QDir(m_app.path()).mkpath(QStringLiteral("src"));
    m_oldCwd = QDir::currentPath();
    QDir::setCurrent(m_work.path());
    Paths::setAppDirOverride(m_app.path());
    // Label templates built beside the test executable go with the "executable".
    const QDir builtSrc(QCoreApplication::applicationDirPath() + QStringLiteral("/../src"));
    for (const QString& name : builtSrc.entryList({ QStringLiteral("*.fr3") }, QDir::Files))
        QFile::copy(builtSrc.filePath(name), m_app.path() + QStringLiteral("/src/") + name);

    Clock::unpin();
    session() = Session {};
    session().user = kLocalUser;
    session().role = QStringLiteral("boss");
    session().configPath = configPath();
    EnsureFile(session().configPath);
    // The sales hand-over values are process-wide: each test starts from their initial
    // values, not from what an earlier test left behind.
    vipPhone.clear();
    saleTotal = Amount();
    vipTotal = Amount();
    hotkeyOn = 0;
    saleClosed = 0;

    server = std::make_unique<FakeShopServer>();
    ServerConfig::setBaseUrl(server->baseUrl());
    ServerConfig::setTimeouts(kRequestConnectMs, kRequestTotalMs);
    // A scan waits only briefly for the server; a test waits as long as a busy machine
    // needs, unless it tests that wait. Every test starts online.
    ServerConfig::setQuickTimeoutMs(kRequestTotalMs);
    ServerLink::instance()->answered();
    ServerConfig::setSessionSecret(QString());
    ServerConfig::setCaFile(QString());

    MessageBox::setAnsweringMode(true);
    MessageBox::clearShown();
    OpenUrl::setRecording(true);
    OpenUrl::clear();
    QDir(m_app.path()).mkpath(QStringLiteral("printed"));
    PrinterAccess::setPdfOutputDir(m_app.path() + QStringLiteral("/printed"));
    PrinterAccess::clearPrintedFiles();
    TipManager::instance()->closeAll();
    TipManager::instance()->clearHistory();

    dm = std::make_unique<TDM>(TipManager::instance());
    DM = dm.get();
    dm->DataModuleCreate();
    TipManager::instance()->closeAll();
    TipManager::instance()->clearHistory();
}

void TestEnv::TearDown()
{
    cancelPendingModalActions();
    // The test's print jobs end before what they print into and tell goes.
    PrintThread::finish(kWaitMs);
    processEvents();
    // Windows a test left open go before the data module they use.
    // Deleting one may delete others in the list (a combo box's popup is a top-level
    // child of the combo box), so each is checked again before it goes.
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        windows << w;
    for (const QPointer<QWidget>& w : windows)
        if (w && !w->inherits("AlertTip"))
            delete w.data();
    TipManager::instance()->closeAll();
    processEvents();
    dm.reset();
    DM = nullptr;
    server.reset();
    Clock::unpin();
    Paths::setAppDirOverride(QString());
    PrinterAccess::setPdfOutputDir(QString());
    QDir::setCurrent(m_oldCwd);
}

ShopSeed TestEnv::seed()
{
    return ShopSeed(*dm->con_main);
}

QString TestEnv::configPath() const
{
    return m_work.path() + QStringLiteral("/src/cofing.ini");
}

void TestEnv::accountSession(const QString& phone, const QString& role)
{
    session().user = phone;
    session().role = role;
}

void TestEnv::localSession(const QString& role)
{
    session().user = kLocalUser;
    session().role = role;
}

bool TestEnv::hasTip(const QString& caption, const QString& text)
{
    return tips().contains(TipManager::Tip { caption, text });
}

bool TestEnv::hasBox(const QString& text)
{
    for (const auto& b : boxes())
        if (b.text == text)
            return true;
    return false;
}

QStringList TestEnv::errors()
{
    QStringList out;
    for (const auto& b : boxes())
        if (b.kind == MessageBox::Kind::Error)
            out << b.text;
    return out;
}

namespace {
QList<QPointer<QTimer>>& pendingModalTimers()
{
    static QList<QPointer<QTimer>> timers;
    return timers;
}
} // namespace

void cancelPendingModalActions()
{
    for (const QPointer<QTimer>& t : std::exchange(pendingModalTimers(), {}))
        delete t.data();
}

void whenModalOf(const char* className, std::function<void(QWidget*)> action, int timeoutMs)
{
    auto* timer = new QTimer;
    auto& pending = pendingModalTimers();
    pending.removeAll(nullptr);
    pending << timer;
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        const bool match = modal && modal->isVisible() && (!className || modal->inherits(className));
        if (match || elapsed->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            if (match)
                action(modal);
        }
    });
    timer->start();
}

void makeCertificate(const QString& cert, const QString& key)
{
    QProcess openssl;
    openssl.start("openssl",
        { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj",
            "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1" });
    ASSERT_TRUE(openssl.waitForFinished(30000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
}

void processEvents(int ms)
{
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (t.elapsed() < ms);
}
