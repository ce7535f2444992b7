#pragma once

class QWidget;

// Clips a widget to a rounded rectangle: corner ellipses arc1 wide and arc2 high.
void RoundControl(QWidget* control, int arc1, int arc2);
