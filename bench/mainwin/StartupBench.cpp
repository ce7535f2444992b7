// Runs the real start of the program several times, each in its own process:
//   - time from process start (exec, as the kernel records it) to the login window
//     being on screen;
//   - resident memory after local-mode login with the cashier and the stock-in tabs
//     open, and after the alliance window has been opened as well.
// Usage: bench_mainwin_startup [runs]        (default 7; prints medians; --tiny: one run)
//        bench_mainwin_startup --once        (one measured run, prints one line)
// TALLYO_BENCH_HOLD_LOGIN_MS / TALLYO_BENCH_HOLD_MAIN_MS / TALLYO_BENCH_HOLD_ALLIANCE_MS
// keep the login window, the main window with both tabs, or the alliance tab on screen
// for that long (for screenshots);
// TALLYO_BENCH_BASEURL points the run at a shop server (default: none).
#include "../support/Timing.h"
#include "gui/TallyoApplication.h"
#include "gui/TipManager.h"
#include "core/UDm.h"
#include "login/UnitLogin.h"
#include "mainwin/UnitMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {
// Milliseconds since this process was started (from /proc, so it includes loading
// the program and its libraries).
double msSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = stat.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble(); // field 22 of the stat line
    const double up = uptime.readAll().split(' ').value(0).toDouble();
    return (up - startTicks / sysconf(_SC_CLK_TCK)) * 1000.0;
}

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

int holdMs(const char* name)
{
    return qEnvironmentVariableIntValue(name);
}

void waitMs(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

int runOnce(int argc, char** argv)
{
    // Beside a temporary working directory, as a shop's till would start the program.
    QTemporaryDir work;
    QDir(work.path()).mkpath(QStringLiteral("src"));
    QDir::setCurrent(work.path());
    // No shop server: the notice request fails at once and the start goes on.
    WriteIniString(work.path() + QStringLiteral("/src/cofing.ini"), QStringLiteral("server"), QStringLiteral("baseurl"),
        qEnvironmentVariable("TALLYO_BENCH_BASEURL", QStringLiteral("http://127.0.0.1:1/")));

    TallyoApplication app(argc, argv);
    TFormMain mainWindow;
    double loginShownMs = -1;
    auto* watcher = new QTimer(&app);
    watcher->setInterval(1);
    QObject::connect(watcher, &QTimer::timeout, [&] {
        auto* login = qobject_cast<TFormLogin*>(QApplication::activeModalWidget());
        if (!login || !login->isVisible() || !login->windowHandle() || !login->windowHandle()->isExposed())
            return;
        if (loginShownMs < 0) {
            loginShownMs = msSinceProcessStart();
            if (int ms = holdMs("TALLYO_BENCH_HOLD_LOGIN_MS"))
                QTimer::singleShot(ms, login->btn1, &QPushButton::click);
            else
                login->btn1->click();
        }
    });
    watcher->start();
    if (!mainWindow.FormCreate())
        return 1;
    watcher->stop();
    if (qEnvironmentVariableIsSet("TALLYO_BENCH_VERBOSE"))
        std::fprintf(stderr, "notice: %s\n", qPrintable(mainWindow.statusPanel(3)->text()));

    TDM dataModule(TipManager::instance());
    DM = &dataModule;
    dataModule.DataModuleCreate();
    mainWindow.show();
    waitMs(300);
    const double beforeTabs = residentMb();
    mainWindow.Button1Click();
    waitMs(300);
    const double withTabs = residentMb();
    if (int ms = holdMs("TALLYO_BENCH_HOLD_MAIN_MS")) {
        if (qEnvironmentVariableIsSet("TALLYO_BENCH_SHOW_CASHIER"))
            mainWindow.dxTabbedMDIManager1->activateNextSubWindow();
        waitMs(ms);
    }
    mainWindow.dxBarLargeButton3Click();
    waitMs(300);
    const double withAlliance = residentMb();
    if (int ms = holdMs("TALLYO_BENCH_HOLD_ALLIANCE_MS"))
        waitMs(ms);
    std::printf("%.1f %.1f %.1f %.1f %d\n", loginShownMs, beforeTabs, withTabs, withAlliance,
        static_cast<int>(mainWindow.childWindows().size()));
    TipManager::instance()->closeAll();
    for (QWidget* w : mainWindow.childWindows())
        delete w;
    DM = nullptr;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Timing::init(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--once")
        return runOnce(argc, argv);

    const int runs = Timing::runs(argc > 1 ? std::max(1, atoi(argv[1])) : 7);
    Timing::Samples login;
    std::vector<double> before, tabs, alliance;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QString::fromLocal8Bit(argv[0]), { QStringLiteral("--once") });
        p.waitForFinished(60000);
        const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
        if (p.exitCode() != 0 || f.size() < 5) {
            std::fprintf(stderr, "run %d failed\n", i);
            continue;
        }
        login.add(f[0].toDouble());
        before.push_back(f[1].toDouble());
        tabs.push_back(f[2].toDouble());
        alliance.push_back(f[3].toDouble());
        if (f[4].toInt() != 3)
            std::fprintf(stderr, "run %d: %s child windows instead of 3\n", i, f[4].constData());
    }
    Timing::print("process start -> login window shown", login);
    std::printf("resident memory, main window after login:         median %.1f MB\n", Timing::median(before));
    std::printf("resident memory, cashier + stock-in tabs open:     median %.1f MB\n", Timing::median(tabs));
    std::printf("resident memory, + alliance window:                median %.1f MB\n", Timing::median(alliance));
    return login.ms.empty() ? 1 : 0;
}
