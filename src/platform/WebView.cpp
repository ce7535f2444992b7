/*
 * Shows a web page either in a browser engine loaded from a separate module or, failing that, on a
 * fallback page that shows the address and offers a button to open it in the default browser. The
 * fallback is built first and stays the stack's current page. The first navigate tries the module
 * once; when both of its functions resolve, the engine's view is added and made current, and every
 * later navigate hands the address to it.
 */
#include "platform/WebView.h"

#include "core/Paths.h"
#include "platform/OpenUrl.h"

#include <QLabel>
#include <QLibrary>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

WebView::WebView(QWidget* parent)
    : QWidget(parent)
    , m_stack(new QStackedLayout(this))
{
    auto* fallback = new QWidget(this);
    fallback->setObjectName(QStringLiteral("webFallback"));
    fallback->setAttribute(Qt::WA_StyledBackground);
    fallback->setStyleSheet(QStringLiteral("#webFallback { background: white; }"));
    auto* layout = new QVBoxLayout(fallback);
    layout->addStretch(1);
    auto* note = new QLabel(QStringLiteral("本机未安装内嵌浏览器组件,请在默认浏览器中打开以下网页:"), fallback);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    layout->addWidget(note);
    m_address = new QLabel(fallback);
    m_address->setObjectName(QStringLiteral("webAddress"));
    m_address->setAlignment(Qt::AlignCenter);
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_address->setStyleSheet(QStringLiteral("color: #34479f; font-weight: bold;"));
    layout->addWidget(m_address);
    auto* open = new QPushButton(QStringLiteral("在浏览器中打开"), fallback);
    open->setObjectName(QStringLiteral("webOpenInBrowser"));
    open->setMinimumSize(160, 36);
    connect(open, &QPushButton::clicked, this, [this] {
        // Before any navigate there is no address, so the button does nothing.
        if (!m_url.isEmpty())
            OpenUrl::open(m_url);
    });
    layout->addWidget(open, 0, Qt::AlignHCenter);
    layout->addStretch(2);
    m_stack->addWidget(fallback);
}

void WebView::loadEngine()
{
    m_engineTried = true;
    QLibrary module(Paths::appDir() + QStringLiteral("/tallyo_webengine"));
    using CreateFn = QWidget* (*)(QWidget*);
    // The resolved functions are still used after module goes out of scope, because QLibrary's
    // destructor does not unload the library.
    auto create = reinterpret_cast<CreateFn>(module.resolve("tallyoCreateWebEngineView"));
    auto load = reinterpret_cast<LoadFn>(module.resolve("tallyoWebEngineLoad"));
    if (!create || !load)
        return; // no engine: the plain page stays
    m_engineView = create(this);
    m_load = load;
    m_stack->addWidget(m_engineView);
    m_stack->setCurrentWidget(m_engineView);
}

void WebView::navigate(const QString& url)
{
    m_url = url;
    // The label is updated even while the engine is shown, so it always names the last address.
    m_address->setText(url);
    if (!m_engineTried)
        loadEngine();
    if (m_engineView)
        m_load(m_engineView, url);
}
