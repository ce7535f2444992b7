#include "gui/platform/WebView.h"

#include "core/Paths.h"
#include "platform/OpenUrl.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLibrary>
#include <QOpenGLContext>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

// Qt's own setter of the context that all OpenGL contexts share with (exported by Qt
// GUI; its header is private).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {
// The engine draws through OpenGL contexts shared with one global context, which Qt
// makes while it makes the application object when Qt::AA_ShareOpenGLContexts is set
// before. Set for the whole program, that would load OpenGL at every start (about
// 55 MB and 150 ms on a till without a GPU), web page or not; so the context is made
// here, before the engine's library is loaded: the engine checks for it at that moment
// and fails to start (and crashes) without it.
void shareOpenGLContexts()
{
    if (QOpenGLContext::globalShareContext())
        return;
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    if (!context->create()) {
        delete context; // no OpenGL here: the engine reports that itself
        return;
    }
    qt_gl_set_global_share_context(context);
}
} // namespace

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
    const QString path = Paths::webEngineModule();
    if (!QFileInfo::exists(path + QStringLiteral(".so")))
        return; // no engine: the plain page stays
    shareOpenGLContexts();
    QLibrary module(path);
    using CreateFn = QWidget* (*)(QWidget*);
    auto create = reinterpret_cast<CreateFn>(module.resolve("tallyoCreateWebEngineView"));
    auto load = reinterpret_cast<LoadFn>(module.resolve("tallyoWebEngineLoad"));
    if (!create || !load)
        return; // no engine: the plain page stays
    // Installed, the engine keeps its profile (cookies, cache) in the user's data directory.
    using StorageFn = void (*)(const QString&);
    if (auto useStorage = reinterpret_cast<StorageFn>(module.resolve("tallyoWebEngineUseStorage")))
        useStorage(Paths::webEngineProfileDir());
    m_engineView = create(this);
    m_load = load;
    m_stack->addWidget(m_engineView);
    m_stack->setCurrentWidget(m_engineView);
}

void WebView::navigate(const QString& url)
{
    m_url = url;
    m_address->setText(url);
    if (!m_engineTried)
        loadEngine();
    if (m_engineView)
        m_load(m_engineView, url);
}
