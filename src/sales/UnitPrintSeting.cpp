#include "sales/UnitPrintSeting.h"

#include "gui/Controls.h"
#include "core/Convert.h"
#include "gui/MessageBox.h"
#include "core/Session.h"
#include "gui/TallyoApplication.h"
#include "core/UDm.h"
#include "platform/OpenUrl.h"
#include "platform/PrinterAddress.h"
#include "sales/ReceiptSettings.h"
#include "sales/SaleHandOver.h"
#include "sales/SalesMessages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {
const QString kCupsWebPage = QStringLiteral("http://localhost:631/");
const QString kCupsTool = QStringLiteral("system-config-printer");
} // namespace

TFormPrintSetting::TFormPrintSetting(QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("FormPrintSetting"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("小票打印设置"));
    resize(510, 363);

    TALLYO_NAMED(scGPLabel1, QStringLiteral("小票标题:"), this);
    TALLYO_NAMED(scGPEdit_title, this);
    scGPLabel1->setBuddy(scGPEdit_title);
    TALLYO_NAMED(scGPLabel2, QStringLiteral("友情提示:"), this);
    TALLYO_NAMED(scGPEdit_tip, this);
    scGPLabel2->setBuddy(scGPEdit_tip);
    TALLYO_NAMED(CheckBox1, QStringLiteral("二维码"), this);
    TALLYO_NAMED(scGPEdit_imgpath, this);
    scGPEdit_imgpath->setEnabled(false);
    scGPEdit_imgpath->setAccessibleName(QStringLiteral("二维码图片路径"));
    TALLYO_NAMED(Button_img, QStringLiteral("选择路径"), this);
    TALLYO_NAMED(img, this);
    img->setFixedSize(120, 115);
    img->setScaledContents(true);
    img->setAlignment(Qt::AlignCenter);
    img->setFrameShape(QFrame::StyledPanel);
    TALLYO_NAMED(btn_sava, QStringLiteral("保存当前配置"), this);
    TALLYO_NAMED(Button_mianban, QStringLiteral("打开控制面板"), this);
    for (QPushButton* b : { Button_img, btn_sava, Button_mianban })
        b->setAutoDefault(false);
    TALLYO_NAMED(lbl_printer, QStringLiteral("小票打印机:"), this);
    TALLYO_NAMED(edt_printer, this);
    edt_printer->setPlaceholderText(QStringLiteral("空=默认打印机;escpos://IP:9100"));
    edt_printer->setToolTip(QStringLiteral("留空:系统默认打印机\n"
                                           "escpos://192.168.1.50:9100 网络小票打印机\n"
                                           "escpos:/dev/usb/lp0 USB 小票打印机\n"
                                           "escpos-cups:队列名 CUPS 原始队列"));
    lbl_printer->setBuddy(edt_printer);
    TALLYO_NAMED(lbl_paperwidth, QStringLiteral("纸宽:"), this);
    TALLYO_NAMED(cbb_paperwidth, this);
    cbb_paperwidth->addItem(QStringLiteral("58 毫米"), QStringLiteral("58"));
    cbb_paperwidth->addItem(QStringLiteral("80 毫米"), QStringLiteral("80"));
    lbl_paperwidth->setBuddy(cbb_paperwidth);
    TALLYO_NAMED(lbl_cashdrawer, QStringLiteral("钱箱:"), this);
    TALLYO_NAMED(CheckBox_cashdrawer, QStringLiteral("现金收款后打开钱箱"), this);
    lbl_cashdrawer->setBuddy(CheckBox_cashdrawer);

    auto* grid = new QGridLayout;
    grid->addWidget(scGPLabel1, 0, 0);
    grid->addWidget(scGPEdit_title, 0, 1, 1, 2);
    grid->addWidget(scGPLabel2, 1, 0);
    grid->addWidget(scGPEdit_tip, 1, 1, 1, 2);
    grid->addWidget(CheckBox1, 2, 0);
    grid->addWidget(scGPEdit_imgpath, 2, 1);
    grid->addWidget(Button_img, 2, 2);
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
    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addStretch();
    top->addLayout(buttons);

    setTabOrder(scGPEdit_title, scGPEdit_tip);
    setTabOrder(scGPEdit_tip, CheckBox1);
    setTabOrder(CheckBox1, Button_img);
    setTabOrder(Button_img, edt_printer);
    setTabOrder(edt_printer, cbb_paperwidth);
    setTabOrder(cbb_paperwidth, CheckBox_cashdrawer);
    setTabOrder(CheckBox_cashdrawer, btn_sava);
    setTabOrder(btn_sava, Button_mianban);

    connect(Button_img, &QPushButton::clicked, this, guarded([this] { Button_imgClick(); }));
    connect(btn_sava, &QPushButton::clicked, this, guarded([this] { btn_savaClick(); }));
    connect(Button_mianban, &QPushButton::clicked, this, guarded([this] { Button_mianbanClick(); }));
    FormCreate();
}

TFormPrintSetting::~TFormPrintSetting()
{
    // FormDestroy
    hotkeyOn = 1;
}

void TFormPrintSetting::showSettings(QWidget* owner)
{
    TFormPrintSetting form(owner);
    centreOnScreen(&form);
    form.LoadSettings();
    form.exec();
}

void TFormPrintSetting::FormCreate()
{
    hotkeyOn = 0;
}

void TFormPrintSetting::FormClose()
{
    hotkeyOn = 1;
}

void TFormPrintSetting::closeEvent(QCloseEvent* event)
{
    FormClose();
    QDialog::closeEvent(event);
}

void TFormPrintSetting::done(int r)
{
    FormClose();
    QDialog::done(r);
}

bool TFormPrintSetting::loadPreview(const QString& path)
{
    QImageReader reader(path);
    const QImage picture = reader.read();
    if (picture.isNull())
        return false;
    img->setPixmap(QPixmap::fromImage(picture));
    return true;
}

void TFormPrintSetting::LoadSettings()
{
    const QString config = session().configPath;
    const ReceiptSettings settings = ReceiptSettings::load(config);
    scGPEdit_title->setText(settings.title);
    scGPEdit_tip->setText(settings.tip);
    edt_printer->setText(settings.printer);
    cbb_paperwidth->setCurrentIndex(cbb_paperwidth->findData(QString::number(settings.paperWidthMm())));
    CheckBox_cashdrawer->setChecked(settings.drawer());
    img->clear();
    if (!settings.picture()) {
        CheckBox1->setChecked(false);
        scGPEdit_imgpath->clear();
        return;
    }
    CheckBox1->setChecked(true);
    scGPEdit_imgpath->setText(settings.imgpath);
    if (!settings.imgpath.isEmpty() && QFileInfo(settings.imgpath).isFile()) {
        loadPreview(settings.imgpath);
        return;
    }
    CheckBox1->setChecked(false);
    scGPEdit_imgpath->clear();
    ReceiptSettings::write(config, QStringLiteral("imgpath"), QString());
    showMessage(SalesOperation::LoadReceiptSettings, SalesOutcome::PictureMissing);
}

void TFormPrintSetting::showMessage(SalesOperation op, SalesOutcome outcome, const QStringList& args)
{
    MessageBox::show(salesMessage(op, outcome, session().mode(), args));
}

void TFormPrintSetting::Button_imgClick()
{
    QFileDialog dialog(this, QStringLiteral("选择二维码图片"));
    dialog.setObjectName(QStringLiteral("dlg_img"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters({ QStringLiteral("bmp(*.bmp)"), QStringLiteral("png(*.png)"), QStringLiteral("gif(*.gif)"),
        QStringLiteral("图片(*.*)") });
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString path = dialog.selectedFiles().value(0).trimmed();
    if (path.isEmpty())
        return;
    // A file that is no picture keeps the previous choice.
    if (!loadPreview(path))
        throw TallyoError(QStringLiteral("无法读取图片 %1,请选择 bmp、png 或 gif 图片").arg(path));
    scGPEdit_imgpath->setText(path);
}

void TFormPrintSetting::btn_savaClick()
{
    const QString config = session().configPath;
    if (CheckBox1->isChecked() && scGPEdit_imgpath->text().isEmpty()) {
        showMessage(SalesOperation::SaveReceiptSettings, SalesOutcome::NoPicturePath);
        return;
    }
    const QString printer = edt_printer->text().trimmed();
    if (PrinterAddress::parse(printer).kind == PrinterAddress::Kind::Invalid) {
        showMessage(SalesOperation::SaveReceiptSettings, SalesOutcome::InvalidPrinter);
        return;
    }
    if (CheckBox1->isChecked()) {
        ReceiptSettings::write(config, QStringLiteral("imgcheck"), QStringLiteral("1"));
        ReceiptSettings::write(config, QStringLiteral("imgpath"), scGPEdit_imgpath->text());
    } else {
        ReceiptSettings::write(config, QStringLiteral("imgcheck"), QStringLiteral("0"));
    }
    ReceiptSettings::write(config, QStringLiteral("title"), scGPEdit_title->text());
    ReceiptSettings::write(config, QStringLiteral("tip"), scGPEdit_tip->text());
    ReceiptSettings::write(config, QStringLiteral("printer"), printer);
    ReceiptSettings::write(config, QStringLiteral("paperwidth"), cbb_paperwidth->currentData().toString());
    ReceiptSettings::write(config, QStringLiteral("cashdrawer"),
        CheckBox_cashdrawer->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    showMessage(SalesOperation::SaveReceiptSettings, SalesOutcome::Done);
}

QString TFormPrintSetting::printerSettingsTarget()
{
    const QString tool = QStandardPaths::findExecutable(kCupsTool);
    return tool.isEmpty() ? kCupsWebPage : tool;
}

void TFormPrintSetting::Button_mianbanClick()
{
    // The default printer is set in the CUPS printer settings: the desktop's tool when
    // installed, else the CUPS web page.
    const QString target = printerSettingsTarget();
    if (target != kCupsWebPage && QProcess::startDetached(target, {}))
        return;
    if (!OpenUrl::open(kCupsWebPage))
        showMessage(SalesOperation::OpenPrinterSettings, SalesOutcome::Failed, { kCupsWebPage });
}
