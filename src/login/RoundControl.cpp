/*
 * Masks a widget to a rounded rectangle of its size at the time of the call. A later resize keeps
 * the old mask.
 */
#include "login/RoundControl.h"

#include <QPainterPath>
#include <QRegion>
#include <QWidget>

void RoundControl(QWidget* control, int arc1, int arc2)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(control->rect()), arc1 / 2.0, arc2 / 2.0);
    control->setMask(QRegion(path.toFillPolygon().toPolygon()));
    control->update();
}
