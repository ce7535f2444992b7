#pragma once

#include <QList>
#include <QPixmap>
#include <QWidget>

class QVariantAnimation;

// A picture slider: shows one of its pictures filling the widget and changes to another
// with a segmented fade (the new picture fades in strip by strip from left to right).
class ImageSlider : public QWidget {
    Q_OBJECT
public:
    explicit ImageSlider(QWidget* parent = nullptr);

    void addImage(const QPixmap& image);
    int count() const { return static_cast<int>(m_images.size()); }
    int currentIndex() const { return m_current; }
    bool canGoNext() const { return m_current + 1 < count(); }
    void goNext();
    void goTo(int index);
    // Length of the fade, ms (0: pictures change at once).
    void setFadeMs(int ms) { m_fadeMs = ms; }
    bool isFading() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawFilled(QPainter& painter, const QPixmap& image, const QRect& clip);

    QList<QPixmap> m_images;
    int m_current = 0;
    int m_previous = -1;
    int m_fadeMs = 500;
    double m_progress = 1.0;
    QVariantAnimation* m_animation;
};
