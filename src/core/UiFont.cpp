/*
 * Builds the program's font from a family list tried in order, so a desktop without Microsoft
 * YaHei falls back to the Noto or WenQuanYi CJK faces.
 */
#include "core/UiFont.h"

#include <QStringList>

QFont yaheiFont(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setFamilies({ QStringLiteral("Microsoft YaHei"), QStringLiteral("微软雅黑"),
        QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei") });
    // A pixel size does not scale with the screen's DPI the way a point size would.
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}
