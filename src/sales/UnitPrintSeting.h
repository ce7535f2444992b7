#pragma once

#include "sales/HotKeyPause.h"
#include "sales/SalesMessages.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Receipt settings: heading, closing line and the QR picture of the till receipt, the
// receipt printer with its paper width and the cash drawer, kept in the section
// "Receipt" of the configuration file.
class TFormPrintSetting : public QDialog {
    Q_OBJECT
public:
    explicit TFormPrintSetting(QWidget* owner = nullptr);
    ~TFormPrintSetting() override;

    // Creates the window owned by `owner`, fills it from the configuration file, shows
    // it modally and frees it when it returns.
    static void showSettings(QWidget* owner);

    // Fills the fields from the configuration file; a picture file that has gone
    // missing is switched off and its path emptied in the file.
    void LoadSettings();

    void Button_imgClick();
    void btn_savaClick();
    void Button_mianbanClick();

    // The address or program that shows the system's printer settings.
    static QString printerSettingsTarget();

    QLabel* scGPLabel1;
    QLineEdit* scGPEdit_title;
    QLabel* scGPLabel2;
    QLineEdit* scGPEdit_tip;
    QCheckBox* CheckBox1;
    QLineEdit* scGPEdit_imgpath;
    QPushButton* Button_img;
    QLabel* img;
    QPushButton* btn_sava;
    QPushButton* Button_mianban;
    // The receipt printer (empty: the default printer), its paper width and the drawer.
    QLabel* lbl_printer;
    QLineEdit* edt_printer;
    QLabel* lbl_paperwidth;
    QComboBox* cbb_paperwidth;
    QLabel* lbl_cashdrawer;
    QCheckBox* CheckBox_cashdrawer;

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int r) override;

private:
    void showMessage(SalesOperation op, SalesOutcome outcome, const QStringList& args = {});
    // Creates and places the controls (the window's layout file).
    void buildControls();
    void FormClose();
    bool loadPreview(const QString& path);

    // No checkout by the space bar while the window exists.
    HotKeyPause m_hotKeyPause;
};
