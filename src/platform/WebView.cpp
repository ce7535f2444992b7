#include "platform/WebView.h"

#include "platform/OpenUrl.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#ifdef TALLYO_HAVE_WEBENGINE
#include <QUrl>
#include <QWebEngineView>
#endif

WebView::WebView(QWidget* parent)
    : QWidget(parent)
    , m_stack(new QStackedLayout(this))
{
    if (hasEngine())
        return;
    m_fallback = new QWidget(this);
    m_fallback->setObjectName(QStringLiteral("webFallback"));
    m_fallback->setAttribute(Qt::WA_StyledBackground);
    m_fallback->setStyleSheet(QStringLiteral("#webFallback { background: white; }"));
    auto* layout = new QVBoxLayout(m_fallback);
    layout->addStretch(1);
    auto* note = new QLabel(QStringLiteral("本机未安装内嵌浏览器组件,请在默认浏览器中打开以下网页:"), m_fallback);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    layout->addWidget(note);
    m_address = new QLabel(m_fallback);
    m_address->setObjectName(QStringLiteral("webAddress"));
    m_address->setAlignment(Qt::AlignCenter);
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_address->setStyleSheet(QStringLiteral("color: #34479f; font-weight: bold;"));
    layout->addWidget(m_address);
    auto* open = new QPushButton(QStringLiteral("在浏览器中打开"), m_fallback);
    open->setObjectName(QStringLiteral("webOpenInBrowser"));
    open->setMinimumSize(160, 36);
    connect(open, &QPushButton::clicked, this, [this] {
        if (!m_url.isEmpty())
            OpenUrl::open(m_url);
    });
    layout->addWidget(open, 0, Qt::AlignHCenter);
    layout->addStretch(2);
    m_stack->addWidget(m_fallback);
}

bool WebView::hasEngine()
{
#ifdef TALLYO_HAVE_WEBENGINE
    return true;
#else
    return false;
#endif
}

void WebView::navigate(const QString& url)
{
    m_url = url;
#ifdef TALLYO_HAVE_WEBENGINE
    if (!m_engineView) {
        auto* view = new QWebEngineView(this);
        m_engineView = view;
        m_stack->addWidget(view);
    }
    static_cast<QWebEngineView*>(m_engineView)->load(QUrl(url));
#else
    m_address->setText(url);
#endif
}
