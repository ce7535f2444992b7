#pragma once

#include "sales/SaleHandOver.h"

#include <QDialog>

class QCloseEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QFrame;

// The payment window: amount due, cash received and change, WeChat payment code,
// "确认收款" and "打印小票". The member step prepares it (caption, amount due, which
// field is enabled and focused, receipt button disabled) and shows it modally.
class TFormToPay : public QDialog {
    Q_OBJECT
public:
    explicit TFormToPay(QWidget* owner = nullptr);
    ~TFormToPay() override;

    QLabel* scGPLabel1;
    QLineEdit* scGPEdit_sale;
    QLabel* scGPLabel2;
    QLineEdit* scGPEdit_shishou;
    QLabel* lbl4;
    QLineEdit* scGPEdit1;
    QLabel* scGPLabel4;
    QLineEdit* scGPEdit_weixin;
    QPushButton* scGPButton_fukuan;
    QPushButton* scGPButton_xiaopiao;
    QLabel* scGPLabel3;
    QFrame* scGPPanel2;
    QLabel* img;

    // Every way the window closes (close box, Escape, a handler calling close/accept)
    // ends here.
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormCloseQuery();
    void FormClose();
    void FormDestroy();

    bool m_closed = false;
};
