#pragma once

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class ReportList;

// The staff ranking window: a query type, a fetch button and a ranking of salespersons.
// The shop server has no ranking of salespersons yet, so nothing fills the list.
class TFormSell : public QDialog {
    Q_OBJECT
public:
    explicit TFormSell(QWidget* owner = nullptr);

    QGroupBox* grp1;
    QLabel* lbl1;
    QComboBox* ComboBox_type;
    QPushButton* Button_paiming;
    ReportList* lv_top_date;

private:
    // The window's controls and their layout (UnitSellLayout.cpp).
    void buildControls();
};

// The stock-in window's "绩效考核" for the owner: modal, centred, freed afterwards.
void openStaffRanking(QWidget* owner);
