#pragma once

#include <QWidget>

class QLabel;
class WebView;
class QPushButton;

// The merchant alliance window: a child window of the main window with the alliance's
// web page and a button that opens the site in the default browser.
class TFormBusiness : public QWidget {
    Q_OBJECT
public:
    explicit TFormBusiness(QWidget* owner = nullptr);
    ~TFormBusiness() override;

    void scGPButton_fukuanClick();

    // The open alliance window, or nullptr.
    static TFormBusiness* FormBusiness;

    QLabel* lbl_tishi;
    QPushButton* scGPButton_fukuan;
    WebView* WebBrowser1;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Creates and places the controls (the window's layout file).
    void buildControls();
    void FormClose();
};
