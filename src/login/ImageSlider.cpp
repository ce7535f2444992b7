/*
 * Keeps a list of pictures and an index, and cross-fades from the previous picture to the current
 * one in vertical strips. goTo keeps the old index in m_previous and either starts the animation,
 * whose valueChanged slot moves m_progress from 0 to 1 and repaints, or jumps straight to progress
 * 1. paintEvent draws only the current picture while m_previous is -1 or progress has reached 1,
 * and otherwise lays the fading strips over the previous picture.
 */
#include "login/ImageSlider.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace {
// Number of vertical strips that fade in one after another.
constexpr int kSegments = 8;
}

ImageSlider::ImageSlider(QWidget* parent)
    : QWidget(parent)
    , m_animation(new QVariantAnimation(this))
{
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_progress = v.toDouble();
        update();
    });
    // Resetting m_previous to -1 sends later paints down the single-picture path.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        m_progress = 1.0;
        m_previous = -1;
        update();
    });
}

void ImageSlider::addImage(const QPixmap& image)
{
    m_images.append(image);
    update();
}

void ImageSlider::goNext()
{
    if (canGoNext())
        goTo(m_current + 1);
}

void ImageSlider::goTo(int index)
{
    // An out-of-range or unchanged index is ignored, so goTo on an empty slider does nothing.
    if (index < 0 || index >= count() || index == m_current)
        return;
    m_animation->stop();
    m_previous = m_current;
    m_current = index;
    // A hidden widget would not paint the fade, so it changes at once, like a zero duration.
    if (m_fadeMs > 0 && isVisible()) {
        m_progress = 0.0;
        m_animation->setDuration(m_fadeMs);
        m_animation->start();
    } else {
        m_progress = 1.0;
        m_previous = -1;
    }
    update();
}

bool ImageSlider::isFading() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

// The picture is always scaled to the whole widget and only clipped, so the strips line up with
// the picture beneath.
void ImageSlider::drawFilled(QPainter& painter, const QPixmap& image, const QRect& clip)
{
    painter.save();
    painter.setClipRect(clip);
    painter.drawPixmap(rect(), image);
    painter.restore();
}

void ImageSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_images.isEmpty()) {
        painter.fillRect(rect(), palette().window());
        return;
    }
    if (m_previous < 0 || m_progress >= 1.0) {
        drawFilled(painter, m_images[m_current], rect());
        return;
    }
    drawFilled(painter, m_images[m_previous], rect());
    // Each strip starts its fade a little after the one on its left.
    const double stagger = 0.5;
    for (int i = 0; i < kSegments; ++i) {
        // Multiplying before dividing makes the strips tile without gaps: with width 313, strip 1
        // spans 39 to 78.
        const int x0 = width() * i / kSegments;
        const int x1 = width() * (i + 1) / kSegments;
        // Strip i starts at 0.5*i/7 of the progress and needs 0.5 more to become opaque: strip 0
        // is opaque at 0.5, and strip 7 starts at 0.5 and is opaque at 1.0.
        const double start = stagger * i / (kSegments - 1);
        const double opacity = std::clamp((m_progress - start) / (1.0 - stagger), 0.0, 1.0);
        if (opacity <= 0.0)
            continue;
        painter.setOpacity(opacity);
        drawFilled(painter, m_images[m_current], QRect(x0, 0, x1 - x0, height()));
    }
    painter.setOpacity(1.0);
}
