#include "attendance/UnitExchange.h"

#include "attendance/AttendanceMessages.h"
#include "gui/Controls.h"
#include "core/UiFont.h"
#include "gui/MessageBox.h"
#include "core/Session.h"
#include "gui/TallyoApplication.h"
#include "core/UDm.h"
#include "gui/ReportList.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace {

const QString kSignedIn = QStringLiteral("打卡状态:已打卡");
const QString kNotSignedIn = QStringLiteral("打卡状态:未打卡");

QPushButton* button(QWidget* parent, const char* name, const QString& text, const QRect& geometry)
{
    auto* b = named(new QPushButton(text, parent), name);
    b->setAutoDefault(false);
    b->setGeometry(geometry);
    return b;
}

} // namespace

TFormExchange::TFormExchange(QWidget* owner)
    : QDialog(owner)
    , m_client(session().user)
{
    setObjectName(QStringLiteral("FormExchange"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("交换班"));
    setFixedSize(910, 398);

    Button_daka = button(this, "Button_daka", QStringLiteral("今日上班打卡"), QRect(10, 14, 110, 40));
    TALLYO_NAMED(Label_daka, kNotSignedIn, this);
    Label_daka->setFont(yaheiFont(13, true));
    Label_daka->move(128, 26);
    setClockLabel(kNotSignedIn, Qt::black);

    Button_exit = button(this, "Button_exit", QStringLiteral("今日下班打卡"), QRect(262, 14, 110, 40));
    Button_chaxun = button(this, "Button_chaxun", QStringLiteral("开始查询打卡记录"), QRect(382, 14, 140, 40));
    TALLYO_NAMED(Label19, QStringLiteral("查询人员名单:"), this);
    Label19->setGeometry(534, 8, 96, 24);
    TALLYO_NAMED(cbb_chaxun, this);
    cbb_chaxun->setEditable(true);
    cbb_chaxun->setInsertPolicy(QComboBox::NoInsert);
    cbb_chaxun->setGeometry(632, 8, 150, 24);
    Label19->setBuddy(cbb_chaxun);
    Button_mingdan = button(this, "Button_mingdan", QStringLiteral("获取工作人员名单"), QRect(632, 36, 150, 28));
    Button_kaishichaxun = button(this, "Button_kaishichaxun", QStringLiteral("开始查询"), QRect(792, 14, 108, 40));
    cbb_chaxun->setEnabled(false);
    Button_kaishichaxun->setEnabled(false);
    Button_mingdan->setEnabled(false);

    const QList<ReportList::Column> columns { { QStringLiteral("序号"), 50 },
        { QStringLiteral("日期"), 250, Qt::AlignCenter }, { QStringLiteral("上班时间"), 200, Qt::AlignCenter },
        { QStringLiteral("下班时间"), 200, Qt::AlignCenter } };
    TALLYO_NAMED(lv_old_date, columns, this);
    lv_old_date->setGeometry(0, 398 - 329, 910, 329);

    setTabOrder(Button_daka, Button_exit);
    setTabOrder(Button_exit, Button_chaxun);
    setTabOrder(Button_chaxun, cbb_chaxun);
    setTabOrder(cbb_chaxun, Button_mingdan);
    setTabOrder(Button_mingdan, Button_kaishichaxun);
    setTabOrder(Button_kaishichaxun, lv_old_date);

    connect(Button_daka, &QPushButton::clicked, this, guarded([this] { Button_dakaClick(); }));
    connect(Button_exit, &QPushButton::clicked, this, guarded([this] { Button_exitClick(); }));
    connect(Button_chaxun, &QPushButton::clicked, this, guarded([this] { Button_chaxunClick(); }));
    connect(Button_kaishichaxun, &QPushButton::clicked, this, guarded([this] { Button_kaishichaxunClick(); }));
    connect(Button_mingdan, &QPushButton::clicked, this, guarded([this] { Button_mingdanClick(); }));
}

void TFormExchange::setClockLabel(const QString& text, const QColor& colour)
{
    QPalette p = Label_daka->palette();
    p.setColor(QPalette::WindowText, colour);
    Label_daka->setPalette(p);
    Label_daka->setText(text);
    Label_daka->adjustSize();
}

void TFormExchange::prepare(const QString& role)
{
    const bool owner = role == u"boss";
    cbb_chaxun->setEnabled(owner);
    Button_kaishichaxun->setEnabled(owner);
    Button_mingdan->setEnabled(owner);

    const AttendanceClient::ClockState state = m_client.clockState();
    MessageBox::show(attendanceMessage(AttendanceOperation::ClockState, state.outcome));
    if (state.outcome != AttendanceOutcome::Done)
        return;
    if (state.signedIn)
        setClockLabel(kSignedIn, Qt::red);
    else
        setClockLabel(kNotSignedIn, Qt::black);
}

void TFormExchange::Button_dakaClick()
{
    const AttendanceClient::Status s = m_client.clockIn();
    if (s.outcome == AttendanceOutcome::Done)
        setClockLabel(kSignedIn, Qt::red);
    else if (s.outcome == AttendanceOutcome::Failed)
        setClockLabel(QStringLiteral("打卡状态:打卡错误"), Qt::black);
    MessageBox::show(attendanceMessage(AttendanceOperation::ClockIn, s.outcome));
}

void TFormExchange::Button_exitClick()
{
    const AttendanceClient::Status s = m_client.clockOut();
    MessageBox::show(attendanceMessage(AttendanceOperation::ClockOut, s.outcome));
    if (s.outcome != AttendanceOutcome::Done)
        return;
    // The shift is over: the program ends through its normal shutdown once this click
    // has returned, closing this window, the main window and its working windows.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void TFormExchange::showRecords(const AttendanceClient::Records& r)
{
    MessageBox::show(attendanceMessage(AttendanceOperation::Records, r.outcome));
    if (r.outcome != AttendanceOutcome::Done)
        return;
    for (const AttendanceRecord& rec : r.records)
        lv_old_date->addRow({ rec.date, rec.loginTime, rec.loginOutTime });
}

void TFormExchange::Button_chaxunClick()
{
    lv_old_date->clearRows();
    showRecords(m_client.records());
}

void TFormExchange::Button_kaishichaxunClick()
{
    const QString phone = cbb_chaxun->currentText();
    if (phone.isEmpty()) {
        MessageBox::show(attendanceMessage(AttendanceOperation::Records, AttendanceOutcome::MissingPhone));
        return;
    }
    lv_old_date->clearRows();
    showRecords(m_client.records(phone));
}

void TFormExchange::Button_mingdanClick()
{
    cbb_chaxun->clear();
    cbb_chaxun->clearEditText();
    const AttendanceClient::Staff s = m_client.staff();
    MessageBox::show(attendanceMessage(AttendanceOperation::Staff, s.outcome));
    if (s.outcome != AttendanceOutcome::Done)
        return;
    cbb_chaxun->addItems(s.phones);
    cbb_chaxun->setCurrentIndex(0);
}

void openShiftHandover(QWidget* owner)
{
    TFormExchange form(owner);
    form.setWindowTitle(QStringLiteral("交换班"));
    centreOnScreen(&form);
    // The clock-in state is asked before the window shows; the window opens whatever
    // the answer.
    runGuarded([&] { form.prepare(session().role); });
    form.exec();
}
