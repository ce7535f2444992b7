/*
 * Builds the attendance window by hand on a fixed 910 by 398 dialog, placing every control at an
 * absolute geometry. The owner-only staff controls start disabled until prepare enables them. The
 * tab order runs along the top strip and ends in the records list.
 */
#include "attendance/UnitExchange.h"

#include "attendance/AttendanceMessages.h"
#include "core/UiFont.h"
#include "gui/Controls.h"
#include "gui/ReportList.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

// The attendance window's controls: the buttons, the clock-in label and the staff
// combo in a strip along the top, the records list filling the lower part.

namespace {

// Every button is made non-auto-default. Pressing Enter, for example in the editable combo, then
// does not click a button of this dialog.
QPushButton* button(QWidget* parent, const char* name, const QString& text, const QRect& geometry)
{
    auto* b = named(new QPushButton(text, parent), name);
    b->setAutoDefault(false);
    b->setGeometry(geometry);
    return b;
}

} // namespace

void TFormExchange::buildControls()
{
    setObjectName(QStringLiteral("FormExchange"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("交换班"));
    setFixedSize(910, 398);

    Button_daka = button(this, "Button_daka", QStringLiteral("今日上班打卡"), QRect(10, 14, 110, 40));
    // The label is created with the not-signed-in text. setClockLabel then applies its colour and
    // size, the same path every later state change takes.
    TALLYO_NAMED(Label_daka, clockLabelText(ClockLabel::NotSignedIn), this);
    Label_daka->setFont(yaheiFont(13, true));
    Label_daka->move(128, 26);
    setClockLabel(ClockLabel::NotSignedIn);

    Button_exit = button(this, "Button_exit", QStringLiteral("今日下班打卡"), QRect(262, 14, 110, 40));
    Button_chaxun = button(this, "Button_chaxun", QStringLiteral("开始查询打卡记录"), QRect(382, 14, 140, 40));
    TALLYO_NAMED(Label19, QStringLiteral("查询人员名单:"), this);
    Label19->setGeometry(534, 8, 96, 24);
    TALLYO_NAMED(cbb_chaxun, this);
    cbb_chaxun->setEditable(true);
    // NoInsert keeps typed phones out of the item list, so the items are only those fetched with
    // Button_mingdan.
    cbb_chaxun->setInsertPolicy(QComboBox::NoInsert);
    cbb_chaxun->setGeometry(632, 8, 150, 24);
    Label19->setBuddy(cbb_chaxun);
    Button_mingdan = button(this, "Button_mingdan", QStringLiteral("获取工作人员名单"), QRect(632, 36, 150, 28));
    Button_kaishichaxun = button(this, "Button_kaishichaxun", QStringLiteral("开始查询"), QRect(792, 14, 108, 40));
    Button_jiaoban = button(this, "Button_jiaoban", QStringLiteral("交班结算"), QRect(534, 36, 92, 28));
    // All three stay disabled here. Only prepare enables them, and only for the owner.
    cbb_chaxun->setEnabled(false);
    Button_kaishichaxun->setEnabled(false);
    Button_mingdan->setEnabled(false);

    const QList<ReportList::Column> columns { { QStringLiteral("序号"), 50 },
        { QStringLiteral("日期"), 250, Qt::AlignCenter }, { QStringLiteral("上班时间"), 200, Qt::AlignCenter },
        { QStringLiteral("下班时间"), 200, Qt::AlignCenter } };
    TALLYO_NAMED(lv_old_date, columns, this);
    // The list is anchored to the bottom edge. Its y is 398 - 329 = 69, just below the strip,
    // whose lowest buttons end at 36 + 28 = 64.
    lv_old_date->setGeometry(0, 398 - 329, 910, 329);

    // The tab order follows the strip left to right. The combo comes before Button_mingdan, which
    // sits under it, and the list comes last.
    setTabOrder(Button_daka, Button_exit);
    setTabOrder(Button_exit, Button_chaxun);
    setTabOrder(Button_chaxun, cbb_chaxun);
    setTabOrder(cbb_chaxun, Button_mingdan);
    setTabOrder(Button_mingdan, Button_kaishichaxun);
    setTabOrder(Button_kaishichaxun, Button_jiaoban);
    setTabOrder(Button_jiaoban, lv_old_date);
}
