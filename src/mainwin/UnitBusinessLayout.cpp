/*
 * Builds the alliance window's controls. At the top is a strip of fixed height. A leading stretch
 * pushes the red hint label and the button that opens the site to its right end. Below it, the web
 * view takes all the rest of the window.
 */
#include "mainwin/UnitBusiness.h"

#include "gui/Controls.h"
#include "gui/platform/WebView.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// The controls of the window, their looks and places; the handlers are in UnitBusiness.cpp.
void TFormBusiness::buildControls()
{
    resize(869, 607);

    auto* strip = new QWidget(this);
    strip->setFixedHeight(65);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(12, 0, 16, 0);
    // The stretch comes before both controls, so they stay at the right edge however wide the
    // window is.
    stripLayout->addStretch(1);
    TALLYO_NAMED(lbl_tishi, QStringLiteral("具体详细了解请打开商盟网站"), strip);
    lbl_tishi->setStyleSheet(QStringLiteral("color: red; font-size: 15px; font-weight: bold;"));
    stripLayout->addWidget(lbl_tishi);
    TALLYO_NAMED(scGPButton_fukuan, QStringLiteral("打开网站"), strip);
    scGPButton_fukuan->setMinimumSize(110, 36);
    scGPButton_fukuan->setCursor(Qt::PointingHandCursor);
    scGPButton_fukuan->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: rgb(52, 71, 160); border: none; border-radius: 6px;"
                       " font-size: 14px; font-weight: bold; } QPushButton:hover { background: rgb(65, 88, 189); }"));
    stripLayout->addWidget(scGPButton_fukuan);

    TALLYO_NAMED(WebBrowser1, this);

    auto* layout = new QVBoxLayout(this);
    // With no margins or spacing, the strip and the page meet each other and the window edges.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(strip);
    // Stretch factor 1 gives the page all extra height, while the strip stays at 65 pixels.
    layout->addWidget(WebBrowser1, 1);
}
