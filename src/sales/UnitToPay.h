#pragma once

#include "sales/HotKeyPause.h"
#include "sales/ReceiptBuilder.h"
#include "sales/SaleHandOver.h"
#include "sales/SalePosting.h"
#include "sales/SalesMessages.h"

#include <QDialog>

#include <functional>

#include <memory>
#include <vector>

class SaleCheckout;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QFrame;
class QKeyEvent;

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

    // Readies the window for the checkout that the member step has worked out from the
    // hand-over values: caption ("结算付款" for a member, else "结算收款"), amount due
    // (vipTotal for a member, else saleTotal), change cleared, the WeChat field enabled
    // and focused where codes are taken (else off, and the cash field focused), the
    // receipt button disabled, centred on the screen. The window is not shown yet.
    void prepare();

    // Every way the window closes (close box, a handler calling close/accept) ends here.
    void done(int result) override;

    void scGPButton_fukuanClick();
    void scGPButton_xiaopiaoClick();
    // Posts the sale; false when the server did not take it (the cashier may retry).
    bool pay_pay();
    // Prints the till receipt; `printed` runs once it is out. Every printer is sent to
    // from the printing thread: the window goes on meanwhile, and a second receipt is not
    // started while one is on its way.
    void pay_new_print(const std::function<void()>& printed = {});

    // How this window's sale is posted, charged and printed: decided by the session
    // mode once, when first asked.
    SaleCheckout& checkout();

    // The lines of the last receipt printed by this window.
    const std::vector<ReceiptLine>& lastReceipt() const { return m_lastReceipt; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showMessage(SalesOperation op, SalesOutcome outcome, const QStringList& args = {});
    // Creates and places the controls (the window's layout file).
    void buildControls();
    void FormCloseQuery();
    void FormClose();
    void shishouEnter();
    void weixinEnter();
    // After the customer's code was charged: post, print and close.
    void finishWeChatSale();
    bool paid() const;
    // The sale as posted; in account mode with its sale id, made once per window.
    SaleFacts saleFacts();
    // Hands a WeChat charge of this sale back to the outbox worker.
    void releaseCharge();
    // No checkout by the space bar while the window exists.
    HotKeyPause m_hotKeyPause;
    bool m_closed = false;
    // Account mode: the id of this window's sale, made when it is first posted or charged.
    QString m_saleId;
    // The outbox worker leaves this sale's WeChat charge to the window.
    bool m_chargeHeld = false;
    // A code of this sale was charged and the outcome is not known: "确认收款" cancels
    // the charge before it takes cash.
    bool m_chargeOpen = false;
    // The sale being posted is paid in cash over such a charge: the outbox undoes it.
    bool m_undoCharge = false;
    // The posted sale's number, printed on its receipt.
    QString m_saleNumber;
    std::vector<ReceiptLine> m_lastReceipt;
    bool m_printing = false;
    std::unique_ptr<SaleCheckout> m_checkout;
};
