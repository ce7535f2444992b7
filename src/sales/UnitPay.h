#pragma once

// The cashier window's unit. It owns the sales hand-over values (vipPhone, saleTotal,
// vipTotal, hotkeyOn, saleClosed), declared in SaleHandOver.h.
#include "sales/Cart.h"
#include "sales/SaleHandOver.h"
#include "sales/SalesMessages.h"

#include <optional>

#include <QWidget>

class SpaceHotKey;
class QCloseEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;
class QTreeWidget;

// The cashier window: scan goods into the cart, enter goods without a code, change
// and delete lines, and start checkout by "结算" or the space bar. A borderless,
// yellow child window of the main window; it deletes itself when closed.
class TFormPay : public QWidget {
    Q_OBJECT
public:
    explicit TFormPay(QWidget* parent = nullptr);
    ~TFormPay() override;

    // Bar.
    QToolButton* dxBarLargeButton1;
    QToolButton* dxBarLargeButton2;
    QToolButton* dxBarLargeButton3;
    // "销售记录": the sales journal, a tab of the main window.
    QToolButton* dxBarLargeButton4;
    // "存取款" and "开钱箱": cash in or out of the drawer, the drawer opened without a sale.
    QToolButton* dxBarLargeButton_cunqu;
    QToolButton* dxBarLargeButton_qianxiang;
    // Cart list, totals and line buttons.
    QFrame* pnl1;
    QTreeWidget* lv_old_date;
    QLabel* lbl_gshl;
    QLabel* lbl_zlsh;
    QLabel* lbl_zje;
    QPushButton* btn_quanbu;
    QPushButton* btn_delete;
    QPushButton* btn_add;
    QPushButton* btn_flow;
    // Entry.
    QLabel* lbl_tiaoma;
    QLineEdit* edt_tiaoma;
    QLabel* lbl_tiaoma_tip;
    QLabel* lbl_wuma;
    QLineEdit* edt_wuma;
    QLabel* lbl_wuma_tip;
    QLabel* lbl10;
    QPushButton* btn1;
    QTimer* tmr1;

    // Empties the cart, refreshes the list and puts the focus into the barcode field.
    void delete_all();
    // Rebuilds the list and the totals from the cart table.
    void Pay_Refresh();
    // Each of the six list columns gets (width of pnl1 - 60) / 6.
    void FormResize();

    void btn_addClick();
    void btn_flowClick();
    void btn_deleteClick();
    void btn_quanbuClick();
    void btn1Click();
    // The space hot key: checkout while hotkeyOn is 1.
    void hotkey();
    // Whether a press of the space bar is the checkout key now: a window of this program
    // is active, this window is its current window (the main window's current tab), no
    // message box, modal window or popup is open, and hotkeyOn is 1. Else a space is a space.
    bool spaceIsCheckout() const;
    void tmr1Timer();
    void dxBarLargeButton2Click();
    void dxBarLargeButton3Click();

    SpaceHotKey* hotKey() const { return m_hotKey; }

signals:
    // "销售记录" was pressed: the main window opens the journal's tab.
    void journalRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // List columns: position, then the line's code, name, price, quantity, subtotal.
    enum Column { ColNo, ColCode, ColName, ColPrice, ColQty, ColSubtotal, ColCount };

    // Creates and places the controls (the window's layout file).
    void buildControls();
    void FormCreate();
    void FormClose();
    void tiaomaEnter();
    void wumaEnter();
    void showMessage(SalesOperation op, SalesOutcome outcome, const QStringList& args = {});
    // The cart line of the selected list row, or null.
    const CartLine* selectedLine() const;
    // The code of the selected line, or nothing (with the box) when it is a no-code
    // line, which can only be deleted.
    std::optional<QString> selectedCode();

    Cart m_cart;
    // The lines the list shows, to leave an unchanged list alone, and the cart's change
    // stamp when they were read: a key that wrote nothing need not read the cart again.
    std::vector<CartLine> m_shownLines;
    qint64 m_shownStamp = -1;
    SpaceHotKey* m_hotKey;
};
