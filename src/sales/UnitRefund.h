#pragma once

#include "sales/HotKeyPause.h"
#include "sales/SaleJournalService.h"
#include "sales/SalesMessages.h"

#include <QDialog>

#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;

// The refund window "退货" of one sale: each line with its sold quantity, what was
// returned already and the quantity to return now (at most what is left), and
// "确认退货", which refunds all of it or nothing, gives the money back the way it was
// paid (a cash refund opens the drawer) and prints the "退货单". Money goes back only
// once the refund is made: in account mode after the shop server's answer. At a till
// whose session is not the owner's, the owner types phone and PIN for this one refund.
class TFormRefund : public QDialog {
    Q_OBJECT
public:
    TFormRefund(SaleJournalService& journal, StoredSale sale, QWidget* owner = nullptr);

    QLabel* lbl_danhao;
    QTreeWidget* lv_tuihuo;
    // Shown only when the refund needs the owner's consent.
    QLabel* lbl_dianzhu;
    QLineEdit* edt_dianzhu;
    QLabel* lbl_mima;
    QLineEdit* edt_mima;
    QLabel* lbl_jine;
    QPushButton* btn_queren;
    QPushButton* btn_quxiao;

    enum Column { ColNo, ColName, ColPrice, ColSold, ColRefunded, ColNow, ColCount };

    // The quantity field of a line (row from 0).
    QSpinBox* quantityField(int row) const;
    void btn_querenClick();
    // The refund made by "确认退货", when one was.
    const RefundResult& result() const { return m_result; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void showAmount();
    // Enter in the quantity of a line (index into m_fields).
    void quantityEntered(std::size_t line);
    void showMessage(SalesOperation op, SalesOutcome outcome, const QStringList& args = {});

    // A refund on its way without an answer yet: what was asked for stays as it is.
    void freeze();

    SaleJournalService& m_journal;
    StoredSale m_sale;
    std::vector<QSpinBox*> m_fields;
    RefundResult m_result;
    HotKeyPause m_hotKeyPause;
};
