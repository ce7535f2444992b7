#pragma once

#include "attendance/AttendanceClient.h"
#include "attendance/AttendanceMessages.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class ReportList;

// Attendance: clock in and out, own records, a staff member's records and the staff list.
class TFormExchange : public QDialog {
    Q_OBJECT
public:
    explicit TFormExchange(QWidget* owner = nullptr);

    QPushButton* Button_daka;
    QLabel* Label_daka;
    QPushButton* Button_exit;
    QPushButton* Button_chaxun;
    QLabel* Label19;
    QComboBox* cbb_chaxun;
    QPushButton* Button_kaishichaxun;
    QPushButton* Button_mingdan;
    // "交班结算": the shift's cash count and close.
    QPushButton* Button_jiaoban;
    ReportList* lv_old_date;

    // Enables the staff queries when the session is the owner's, then asks the server
    // whether the user has clocked in today and shows the answer; a failed query leaves
    // the label as designed. Runs before the window is shown.
    void prepare();

    void Button_dakaClick();
    void Button_exitClick();
    void Button_chaxunClick();
    void Button_kaishichaxunClick();
    void Button_mingdanClick();
    void Button_jiaobanClick();

private:
    // The window's controls, their layout and tab order (UnitExchangeLayout.cpp).
    void buildControls();
    void setClockLabel(ClockLabel state);
    void showRecords(const AttendanceClient::Records& records);

    AttendanceClient m_client;
};

// The main window's "交 换 班": the attendance window prepared for the session's role,
// shown modally and centred, freed afterwards.
void openShiftHandover(QWidget* owner);
