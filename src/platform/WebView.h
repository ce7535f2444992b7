#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedLayout;

// An embedded web page. With Qt WebEngine built in, the page is shown in a browser
// engine that is only started when the first page is navigated to; without it, a
// plain page names the address and offers to open it in the default browser.
class WebView : public QWidget {
    Q_OBJECT
public:
    explicit WebView(QWidget* parent = nullptr);

    void navigate(const QString& url);
    QString url() const { return m_url; }
    // True when pages are shown by the embedded engine, false for the fallback page.
    static bool hasEngine();

private:
    QString m_url;
    QStackedLayout* m_stack;
    QWidget* m_fallback = nullptr;
    QLabel* m_address = nullptr;
    QWidget* m_engineView = nullptr;
};
