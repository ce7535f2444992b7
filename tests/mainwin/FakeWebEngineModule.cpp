// Stands in for the browser-engine module in tests: same two entry points, a label
// that shows the address it was asked to load.
#include <QLabel>
#include <QString>

extern "C" {
Q_DECL_EXPORT QWidget* tallyoCreateWebEngineView(QWidget* parent)
{
    auto* view = new QLabel(parent);
    view->setObjectName(QStringLiteral("fakeEngineView"));
    return view;
}

Q_DECL_EXPORT void tallyoWebEngineLoad(QWidget* view, const QString& url)
{
    static_cast<QLabel*>(view)->setText(url);
}
}
