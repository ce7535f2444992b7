// The embedded browser engine, built as a module of its own (only where Qt WebEngine is
// installed) so that the program loads the engine when a web page is first shown, not
// at start-up. WebView finds it beside the executable (installed: in ../lib/tallyo).
#include <QCoreApplication>
#include <QFileInfo>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>

#include <unistd.h>

namespace {
QString g_storage;
}

extern "C" {
// Where the engine keeps its profile; empty: the engine's default profile.
Q_DECL_EXPORT void tallyoWebEngineUseStorage(const QString& dir)
{
    g_storage = dir;
}

Q_DECL_EXPORT QWidget* tallyoCreateWebEngineView(QWidget* parent)
{
    // The engine refuses to start its sandbox as root: switched off for root only.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    auto* view = new QWebEngineView(parent);
    if (!g_storage.isEmpty()) {
        static QWebEngineProfile* profile = [] {
            // A new profile writes its preferences at once, into the application's data
            // location ($XDG_DATA_HOME/<application name>), before its storage path can
            // be set: under the data directory's own name, they land in it as well.
            const QString name = QCoreApplication::applicationName();
            QCoreApplication::setApplicationName(QFileInfo(QFileInfo(g_storage).absolutePath()).fileName());
            auto* p = new QWebEngineProfile(QStringLiteral("tallyo"), QCoreApplication::instance());
            QCoreApplication::setApplicationName(name);
            p->setPersistentStoragePath(g_storage);
            p->setCachePath(g_storage + QStringLiteral("/cache"));
            return p;
        }();
        view->setPage(new QWebEnginePage(profile, view));
    }
    return view;
}

Q_DECL_EXPORT void tallyoWebEngineLoad(QWidget* view, const QString& url)
{
    static_cast<QWebEngineView*>(view)->load(QUrl(url));
}
}
