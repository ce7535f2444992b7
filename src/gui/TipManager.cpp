/*
 * AlertTip is a frameless, always-on-top window that never takes focus. It closes on a click or
 * after displayMs, and deletes itself when closed. TipManager is a single shared instance: each
 * showTip records the tip, creates an AlertTip and restacks all open tips. m_tips holds QPointers,
 * so a deleted tip reads as null and is skipped.
 */
#include "gui/TipManager.h"

#include "core/ShownLog.h"
#include "core/UiFont.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

AlertTip::AlertTip(const QString& caption, const QString& text, int displayMs)
    : QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    , m_caption(caption)
    , m_text(text)
{
    setObjectName(QStringLiteral("AlertTip"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Once closed, the tip frees itself, whether a click or the timer closed it.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::Box);
    setStyleSheet(QStringLiteral("#AlertTip { background: #ffffff; border: 1px solid #9aa4c4; } "
                                 "QLabel { color: black; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 12);
    layout->setSpacing(6);
    // Texts may come from the shop server or from what staff typed: never read as markup.
    auto* cap = new QLabel(caption, this);
    cap->setTextFormat(Qt::PlainText);
    cap->setObjectName(QStringLiteral("caption"));
    cap->setFont(yaheiFont(12, true));
    auto* body = new QLabel(text, this);
    body->setTextFormat(Qt::PlainText);
    body->setObjectName(QStringLiteral("text"));
    body->setFont(yaheiFont(12));
    body->setWordWrap(true);
    layout->addWidget(cap);
    layout->addWidget(body);
    setFixedWidth(260);
    // With the width fixed at 260, the height follows the wrapped text.
    adjustSize();
    QTimer::singleShot(displayMs, this, &QWidget::close);
}

void AlertTip::mousePressEvent(QMouseEvent*)
{
    close();
}

void AlertTip::closeEvent(QCloseEvent* event)
{
    // Emitted before the base close, so the manager drops the tip and restacks the others.
    emit closed(this);
    QFrame::closeEvent(event);
}

TipManager* TipManager::instance()
{
    // Created on first use with no parent and never deleted.
    static TipManager* manager = new TipManager;
    return manager;
}

void TipManager::showTip(const QString& caption, const QString& text)
{
    // The history keeps every tip even after it has closed, until clearHistory().
    m_history.append({ caption, text });
    qCDebug(lcShown).noquote() << QStringLiteral("tip: %1 / %2").arg(caption, text);
    auto* tip = new AlertTip(caption, text, m_displayMs);
    connect(tip, &AlertTip::closed, this, [this](AlertTip* closedTip) {
        m_tips.removeAll(closedTip);
        relayout();
    });
    m_tips.append(tip);
    relayout();
    tip->show();
}

QList<TipManager::Tip> TipManager::visibleTips() const
{
    QList<Tip> tips;
    for (const auto& tip : m_tips)
        if (tip && tip->isVisible())
            tips.append({ tip->caption(), tip->text() });
    return tips;
}

void TipManager::closeAll()
{
    // This loop iterates over a copy, because each close() emits closed, whose handler removes the
    // tip from m_tips.
    const auto tips = m_tips;
    for (const auto& tip : tips)
        if (tip)
            tip->close();
    m_tips.clear();
}

void TipManager::relayout()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen, a 1024×768 area is assumed.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    int bottom = area.bottom() - 12;
    for (const auto& tip : m_tips) {
        if (!tip)
            continue;
        // The oldest tip sits lowest and newer ones stack upwards. With a 1024×768 area, bottom
        // starts at 767−12=755; an 80 px tip goes to y 675 and x 1023−260−12=751, and the next
        // tip's bottom is 755−88=667.
        tip->move(area.right() - tip->width() - 12, bottom - tip->height());
        bottom -= tip->height() + 8;
    }
}
