#include "gui/TipManager.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

// The text label of the newest tip on screen.
QLabel* newestTipText()
{
    QLabel* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("AlertTip") && w->isVisible())
            found = w->findChild<QLabel*>(QStringLiteral("text"));
    return found;
}

TEST(Tips, ServerTextsAreShownAsTextNeverAsMarkup)
{
    // A refusal's message comes from the shop server: it must not restyle the tip.
    TipManager::instance()->showTip(QStringLiteral("提示"), QStringLiteral("大"));
    QLabel* plain = newestTipText();
    ASSERT_TRUE(plain);
    const QSize plainSize = plain->sizeHint();
    TipManager::instance()->closeAll();
    const QString markup = QStringLiteral("<font size=7>大</font>");
    TipManager::instance()->showTip(QStringLiteral("提示"), markup);
    QLabel* shown = newestTipText();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text(), markup);
    EXPECT_EQ(shown->sizeHint().height(), plainSize.height());
    TipManager::instance()->closeAll();
}

} // namespace
