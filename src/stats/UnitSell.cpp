/*
 * Builds the staff ranking dialog and shows it modally and centred from openStaffRanking.
 */
#include "stats/UnitSell.h"

#include "gui/Controls.h"

TFormSell::TFormSell(QWidget* owner)
    : QDialog(owner)
{
    buildControls();
}

void openStaffRanking(QWidget* owner)
{
    TFormSell form(owner);
    form.setWindowTitle(QStringLiteral("营业分析统计"));
    centreOnScreen(&form);
    form.exec();
}
