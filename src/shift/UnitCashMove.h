#pragma once

#include "sales/HotKeyPause.h"
#include "shift/ShiftService.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// "存取款": cash put into the drawer or taken out of it, with the amount and a reason,
// recorded in the open shift (a shift opens at once when none is).
class TFormCashMove : public QDialog {
    Q_OBJECT
public:
    TFormCashMove(std::unique_ptr<ShiftService> service, QWidget* owner = nullptr);

    QRadioButton* rb_cunru;
    QRadioButton* rb_quchu;
    QLabel* lbl_jine;
    QLineEdit* edt_jine;
    QLabel* lbl_yuanyin;
    QComboBox* cbb_yuanyin;
    QPushButton* btn_queding;
    QPushButton* btn_quxiao;

    void btn_quedingClick();

private:
    void buildControls();

    std::unique_ptr<ShiftService> m_service;
    HotKeyPause m_pause;
};

// The cashier's "存取款": modal and centred; a tip when the session keeps no shifts on
// this till.
void openCashMove(QWidget* owner);
// The cashier's "开钱箱": the drawer opened without a sale, counted in the shift, and
// kicked open on the ESC/POS receipt printer when the drawer is set up there.
void openDrawerWithoutSale();
