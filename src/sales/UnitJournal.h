#pragma once

#include "sales/SaleJournalService.h"
#include "sales/SalesMessages.h"

#include <QWidget>

#include <memory>
#include <vector>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// The sales journal "销售记录": the sales and refunds of a day (today first), newest
// first and paged; a sale found by its number (typed or scanned from its receipt), its
// member's phone or its amount; the selected sale's lines; "重打小票" and "退货". A tab
// of the main window, opened from the cashier window; it deletes itself when closed.
// Local sales or the shop server's: the service of the session's mode decides.
class TFormJournal : public QWidget {
    Q_OBJECT
public:
    explicit TFormJournal(QWidget* parent = nullptr);
    ~TFormJournal() override;

    QLabel* lbl_riqi;
    QDateEdit* dtp_riqi;
    QLabel* lbl_chazhao;
    QLineEdit* edt_chazhao;
    QPushButton* btn_chazhao;
    QTreeWidget* lv_xiaoshou;
    QPushButton* btn_shangye;
    QLabel* lbl_yeshu;
    QPushButton* btn_xiaye;
    QTreeWidget* lv_mingxi;
    QPushButton* btn_chongda;
    QPushButton* btn_tuihuo;

    // The day's list from its first page.
    void showDay();
    void btn_chazhaoClick();
    void btn_chongdaClick();
    void btn_tuihuoClick();
    // The sale (or a refund's sale) of the selected row, or empty.
    QString selectedSale() const;

    enum Column { ColNumber, ColTime, ColCashier, ColMember, ColAmount, ColPayment, ColStatus, ColCount };

private:
    void buildControls();
    void showRows(const std::vector<JournalRow>& rows);
    void showPage(int page);
    void showLines();
    void showMessage(SalesOperation op, SalesOutcome outcome, const QStringList& args = {});
    // A look that did not end with Done: its message. False then.
    bool shown(SalesOperation op, JournalOutcome outcome, const QString& why);

    std::unique_ptr<SaleJournalService> m_journal;
    int m_page = 0;
};
