#pragma once

#include "stock/CategoryService.h"
#include "stock/LabelReport.h"
#include "stock/StockMessages.h"
#include "stock/StockEntryService.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

// The stock-in window "入库数据管理": lookup, categories, barcode generation and
// submission of incoming goods, and price labels. A child window that frees itself
// when closed.
class TFormEnter : public QWidget {
    Q_OBJECT
public:
    explicit TFormEnter(QWidget* parent = nullptr);
    ~TFormEnter() override;

    // What the workbench does once it has created and shown the window: the label
    // design from section "barcode" of the configuration file, focus in the barcode
    // field, caption, and the category lists of the session's mode (account mode
    // requests "pconeList" and "pctwoList").
    void OpenByWorkbench();

    // Bar
    QToolButton* dxBarLargeButton1; // "商品入库"
    QToolButton* dxBarLargeButton2; // "经营数据分析"
    QToolButton* dxBarLargeButton5; // "绩效考核"

    // Left panel: entry
    QGroupBox* pnl_left;
    QComboBox* cbb_yijifenlei;
    QComboBox* cbb_fenlei;
    QLineEdit* edt_mingcheng;
    QLineEdit* edt_tiaoma;
    QPushButton* btn_tiaoma;
    QLineEdit* edt_kucun;
    QLineEdit* edt_xinzeng;
    QComboBox* cbb_danwei;
    QLineEdit* edt_jinjia;
    QLineEdit* edt_shoujia;
    QCheckBox* chk_zhekou;
    QLineEdit* edt_zhekou;
    QPushButton* btn_tijiao;
    QLabel* lbl_tijiao;

    // Left panel: small labels
    QRadioButton* RadioButton_xiao;
    QComboBox* ComboBox_xiao;
    QLineEdit* Edit_xiaodayinshu;
    QPushButton* Button_xiaoyulan;
    QPushButton* Button_xiaodayin;

    // Right panel: 90*30 label design
    QGroupBox* pnl_right;
    QLineEdit* Edit_title;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLineEdit* Edit3;
    QLineEdit* Edit4;
    QLineEdit* Edit5;
    QLineEdit* Edit6;
    QLineEdit* Edit7;
    QLineEdit* Edit8;
    QLineEdit* Edit9;
    QLineEdit* Edit10;
    QLineEdit* Edit11;
    QLineEdit* Edit_lingshoujia;
    QLineEdit* Edit_barcode;
    QLineEdit* edt_dadayinshu;
    QRadioButton* RadioButton_da;
    QPushButton* Button_dayulan;
    QPushButton* Button_dadayin;

    // The report object used for every label.
    LabelReport frxrprt1;

    // Handlers
    void btn_tiaomaClick();
    void btn_tijiaoClick();
    void cbb_yijifenleiChange();
    void yijifenleiChange();
    void cbb_fenleiChange();
    void dxBarLargeButton2Click();
    void dxBarLargeButton5Click();
    void RadioButton_daClick();
    void RadioButton_xiaoClick();
    void Button_dadayinClick();
    void Button_dayulanClick();
    void Button_xiaodayinClick();
    void Button_xiaoyulanClick();
    void frxrprt1BeforePrint(LabelObject& object);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The window's controls, their layout, key policies and tab order (UnitEnterLayout.cpp).
    void buildControls();
    // Edit1 .. Edit11 by line number (1-based).
    QLineEdit* lineEdit(int line) const;
    void lookupBarcode();
    void applyLookup(const LookupResult& r);
    void walkCategories(const QString& barcode);
    // Fills the combo when the step brought its entries, then shows the step's message.
    void showCategories(StockOperation op, QComboBox* combo, const CategoryList& list);
    void report(StockOperation op, StockOutcome outcome, const std::optional<QString>& detail = std::nullopt);
    EntryFields entryFields() const;
    bool largeLabelFieldsFilled();
    bool smallLabelFieldsFilled();
    // True for a small label size with a template; otherwise tells the user the sizes.
    bool smallSizeKnown(const QString& size);
    // A label count within LabelPrinter::kMaxCopies; otherwise the tip, and the field to fix.
    bool copiesAllowed(int copies, QLineEdit* field);
    // Checks of a large-label print or preview; on success the design is saved.
    bool largeLabelChecked(int* copies);
    void loadTemplate(const QString& fileName);
    void printReport(int copies);
    void previewReport();
    void tellBarcodeProblem(const std::optional<LabelTemplate>& page);

    std::unique_ptr<StockEntryService> m_service;
    std::unique_ptr<CategoryService> m_categories;
};
