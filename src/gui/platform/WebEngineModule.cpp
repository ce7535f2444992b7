// The embedded browser engine, built as a module of its own (only where Qt WebEngine is
// installed) so that the program loads the engine when a web page is first shown, not
// at start-up. WebView finds it beside the executable.
#include <QString>
#include <QUrl>
#include <QWebEngineView>
#include <QWidget>

#include <unistd.h>

extern "C" {
Q_DECL_EXPORT QWidget* tallyoCreateWebEngineView(QWidget* parent)
{
    // The engine refuses to start its sandbox as root: switched off for root only.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return new QWebEngineView(parent);
}

Q_DECL_EXPORT void tallyoWebEngineLoad(QWidget* view, const QString& url)
{
    static_cast<QWebEngineView*>(view)->load(QUrl(url));
}
}
