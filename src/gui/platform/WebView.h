#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QStackedLayout;

// An embedded web page. Where the browser-engine module (built when Qt WebEngine is
// installed) sits beside the executable, it is loaded at the first navigation and shows
// the page; otherwise a plain page names the address and offers to open it in the
// default browser.
class WebView : public QWidget {
    Q_OBJECT
public:
    explicit WebView(QWidget* parent = nullptr);

    void navigate(const QString& url);
    QString url() const { return m_url; }
    // True once the page is shown by the embedded engine, false for the plain page.
    bool usesEngine() const { return m_engineView != nullptr; }

private:
    using LoadFn = void (*)(QWidget*, const QString&);
    void loadEngine();

    QString m_url;
    QStackedLayout* m_stack;
    QLabel* m_address = nullptr;
    QWidget* m_engineView = nullptr;
    LoadFn m_load = nullptr;
    bool m_engineTried = false;
};
