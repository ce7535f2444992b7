#pragma once

#include <QFont>

// The program's face, Microsoft YaHei ("微软雅黑"), with the CJK sans faces of a
// Linux desktop as fallbacks, at a size in pixels.
QFont yaheiFont(int pixelSize, bool bold = false);
