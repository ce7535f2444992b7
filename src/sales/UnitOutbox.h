#pragma once

#include "sales/HotKeyPause.h"
#include "sales/KeptSales.h"

#include <QDialog>

class Database;
class OutboxWorker;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// The window "待上传销售": the sales the till keeps (time, what it is - a sale, a refund,
// cash put in or taken out, a drawer opening -, amount, state, attempts and the server's
// last answer), brought up to date whenever the outbox worker has been at
// work. The owner may send a refused sale again ("重新上传") or mark it handled with a
// note ("标记已处理"); for any other session both buttons stay disabled.
class TFormOutbox : public QDialog {
    Q_OBJECT
public:
    TFormOutbox(Database& db, OutboxWorker* worker, QWidget* owner = nullptr);

    QLabel* lbl_tishi;
    QTreeWidget* lv_xiaoshou;
    QLineEdit* edt_beizhu;
    QPushButton* btn_chongchuan;
    QPushButton* btn_chuli;
    QPushButton* btn_guanbi;

    enum Column { ColTime, ColAmount, ColState, ColAttempts, ColAnswer, ColNote, ColKind, ColCount };

    // Reads the outbox again; the selected sale stays selected.
    void Refresh();
    void btn_chongchuanClick();
    void btn_chuliClick();
    // The sale id of the selected row; empty when none is selected.
    QString selectedSaleId() const;
    void selectSale(const QString& saleId);

private:
    void buildControls();
    void showButtons();
    void showResult(OutboxOperation op, const KeptSales::ActionResult& r);

    KeptSales m_sales;
    HotKeyPause m_hotKeyPause;
};
