/*
 * Builds the receipt-printing settings window: it creates labelled fields for the receipt title,
 * tip, QR picture path and preview, printer, paper width and cash drawer, then places them in a
 * seven-row grid above a right-aligned row of two buttons and chains the Tab order. Column 0 holds
 * the labels and the check box, and columns 1–2 hold the fields. Nothing here reads or writes
 * settings; it only creates and places the controls.
 */
#include "sales/UnitPrintSeting.h"

#include "gui/Controls.h"
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The controls of the window, their looks and places; the handlers are in UnitPrintSeting.cpp.
void TFormPrintSetting::buildControls()
{
    setObjectName(QStringLiteral("FormPrintSetting"));
    // Qt::Tool makes a tool window that stays above its parent; the two hints ask for a title bar
    // with a close box.
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("小票打印设置"));
    resize(510, 363);

    TALLYO_NAMED(scGPLabel1, QStringLiteral("小票标题:"), this);
    TALLYO_NAMED(scGPEdit_title, this);
    // Pairing each label with its field through setBuddy links the two for focus and for
    // accessibility tools.
    scGPLabel1->setBuddy(scGPEdit_title);
    TALLYO_NAMED(scGPLabel2, QStringLiteral("友情提示:"), this);
    TALLYO_NAMED(scGPEdit_tip, this);
    scGPLabel2->setBuddy(scGPEdit_tip);
    TALLYO_NAMED(CheckBox1, QStringLiteral("二维码"), this);
    TALLYO_NAMED(scGPEdit_imgpath, this);
    // The path field is disabled, so the user cannot type in it, but code can still fill it with
    // setText; it has no label of its own, so the accessible name describes it.
    scGPEdit_imgpath->setEnabled(false);
    scGPEdit_imgpath->setAccessibleName(QStringLiteral("二维码图片路径"));
    TALLYO_NAMED(Button_img, QStringLiteral("选择路径"), this);
    TALLYO_NAMED(img, this);
    // The preview box keeps a fixed 120×115 size, and setScaledContents stretches any picture to
    // fill it exactly, whatever its aspect ratio.
    img->setFixedSize(120, 115);
    img->setScaledContents(true);
    img->setAlignment(Qt::AlignCenter);
    img->setFrameShape(QFrame::StyledPanel);
    TALLYO_NAMED(btn_sava, QStringLiteral("保存当前配置"), this);
    TALLYO_NAMED(Button_mianban, QStringLiteral("打开控制面板"), this);
    // Buttons in a dialog default to autoDefault, which lets Enter in a field press one of them;
    // turning it off on all three prevents that.
    for (QPushButton* b : { Button_img, btn_sava, Button_mianban })
        b->setAutoDefault(false);
    TALLYO_NAMED(lbl_printer, QStringLiteral("小票打印机:"), this);
    TALLYO_NAMED(edt_printer, this);
    // An empty printer field means the system default printer, as the placeholder and tooltip tell
    // the user.
    edt_printer->setPlaceholderText(QStringLiteral("空=默认打印机;escpos://IP:9100"));
    edt_printer->setToolTip(QStringLiteral("留空:系统默认打印机\n"
                                           "escpos://192.168.1.50:9100 网络小票打印机\n"
                                           "escpos:/dev/usb/lp0 USB 小票打印机\n"
                                           "escpos-cups:队列名 CUPS 原始队列"));
    lbl_printer->setBuddy(edt_printer);
    TALLYO_NAMED(lbl_paperwidth, QStringLiteral("纸宽:"), this);
    TALLYO_NAMED(cbb_paperwidth, this);
    // Each entry keeps the bare millimetre figure as item data, separate from the text the user
    // sees.
    cbb_paperwidth->addItem(QStringLiteral("58 毫米"), QStringLiteral("58"));
    cbb_paperwidth->addItem(QStringLiteral("80 毫米"), QStringLiteral("80"));
    lbl_paperwidth->setBuddy(cbb_paperwidth);
    TALLYO_NAMED(lbl_cashdrawer, QStringLiteral("钱箱:"), this);
    TALLYO_NAMED(CheckBox_cashdrawer, QStringLiteral("现金收款后打开钱箱"), this);
    lbl_cashdrawer->setBuddy(CheckBox_cashdrawer);

    // Fields that need the full width span columns 1–2, while row 2 splits them between the path
    // field and its button.
    auto* grid = new QGridLayout;
    grid->addWidget(scGPLabel1, 0, 0);
    grid->addWidget(scGPEdit_title, 0, 1, 1, 2);
    grid->addWidget(scGPLabel2, 1, 0);
    grid->addWidget(scGPEdit_tip, 1, 1, 1, 2);
    grid->addWidget(CheckBox1, 2, 0);
    grid->addWidget(scGPEdit_imgpath, 2, 1);
    grid->addWidget(Button_img, 2, 2);
    // The preview sits alone in row 3, centred under the path field.
    grid->addWidget(img, 3, 1, Qt::AlignCenter);
    grid->addWidget(lbl_printer, 4, 0);
    grid->addWidget(edt_printer, 4, 1, 1, 2);
    grid->addWidget(lbl_paperwidth, 5, 0);
    grid->addWidget(cbb_paperwidth, 5, 1, Qt::AlignLeft);
    grid->addWidget(lbl_cashdrawer, 6, 0);
    grid->addWidget(CheckBox_cashdrawer, 6, 1, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn_sava);
    buttons->addWidget(Button_mianban);
    // Giving the top layout this window as its parent installs it; the stretch pushes the buttons
    // to the bottom when the window grows taller.
    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addStretch();
    top->addLayout(buttons);

    // Only the controls named here are chained; the disabled path field cannot take focus either
    // way.
    setTabOrder(scGPEdit_title, scGPEdit_tip);
    setTabOrder(scGPEdit_tip, CheckBox1);
    setTabOrder(CheckBox1, Button_img);
    setTabOrder(Button_img, edt_printer);
    setTabOrder(edt_printer, cbb_paperwidth);
    setTabOrder(cbb_paperwidth, CheckBox_cashdrawer);
    setTabOrder(CheckBox_cashdrawer, btn_sava);
    setTabOrder(btn_sava, Button_mianban);
}
