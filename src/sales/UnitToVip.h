#pragma once

#include "sales/HotKeyPause.h"
#include "sales/SaleHandOver.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The member step of checkout: asks for the customer's member phone, works out the
// cart's totals at sale and member prices, identifies the member and opens the
// payment window with the amount due.
class TFormToVip : public QDialog {
    Q_OBJECT
public:
    explicit TFormToVip(QWidget* owner = nullptr);
    ~TFormToVip() override;

    QLabel* lbl1;
    QLineEdit* edt_vip;
    QLabel* lbl2;
    QPushButton* scGPButton1;

    void scGPButton1Click();
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Creates and places the controls (the window's layout file).
    void buildControls();
    void FormCloseQuery();
    void FormClose();
    void vipEnter();
    // Shows the payment window modally (at member prices for a member), then a tip,
    // then closes this step.
    void openPayment(bool member);

    // No checkout by the space bar while the step exists.
    HotKeyPause m_hotKeyPause;
};
