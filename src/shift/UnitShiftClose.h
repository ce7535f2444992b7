#pragma once

#include "shift/ShiftService.h"

#include <QDialog>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class ReportList;

// "交班结算": the open shift's figures and expected cash, its interim report, and the
// close with the counted cash. With no shift open, a shift is opened here with the
// float pre-filled with the cash left at the last close.
class TFormShiftClose : public QDialog {
    Q_OBJECT
public:
    TFormShiftClose(std::unique_ptr<ShiftService> service, QWidget* owner = nullptr);

    QLabel* lbl_banci;
    QLabel* lbl_beiyongjin;
    QLineEdit* edt_beiyongjin;
    QPushButton* btn_kaiban;
    ReportList* lv_report;
    QPushButton* btn_dayin;
    QLabel* lbl_shidian;
    QLineEdit* edt_shidian;
    QLabel* lbl_liucun;
    QLineEdit* edt_liucun;
    QLabel* lbl_chae;
    QLabel* lbl_chae_value;
    QLabel* lbl_beizhu;
    QLineEdit* edt_beizhu;
    QPushButton* btn_queren;

    // Reads the open shift again and shows it, or the opening of a new one; false (told,
    // and every control disabled) when the shop server could not tell.
    bool refresh();
    void btn_kaibanClick();
    void btn_dayinClick();
    void btn_querenClick();

    const std::optional<Shift>& shownShift() const { return m_shift; }
    // The first reading of the shift, when the window was made, succeeded.
    bool readable() const { return m_readable; }

private:
    void buildControls();
    void showVariance();

    std::unique_ptr<ShiftService> m_service;
    std::optional<Shift> m_shift;
    bool m_readable = false;
};

// The attendance window's "交班结算": the window for the session's shifts, modal and
// centred; a tip when the session keeps no shifts on this till.
void openShiftClose(QWidget* owner);
