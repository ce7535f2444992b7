/*
 * Runs the receipt settings dialog: showSettings builds it on the stack, fills it from the
 * configuration file through ReceiptSettings and runs it modally. Saving checks the picture choice
 * and the printer address before any key is written, then writes each key on its own. The panel
 * button opens the CUPS printer settings, by the desktop tool when it is found on the path, else
 * by the local CUPS web page. The space checkout stays paused through m_hotKeyPause until
 * FormClose resumes it.
 */
#include "sales/UnitPrintSeting.h"

#include "core/Errors.h"
#include "core/Session.h"
#include "core/UDm.h"
#include "gui/Controls.h"
#include "gui/MessageBox.h"
#include "gui/TallyoApplication.h"
#include "platform/OpenUrl.h"
#include "platform/PrinterAddress.h"
#include "sales/ReceiptSettings.h"
#include "sales/SalesMessages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

namespace {
// The CUPS web interface on this machine, the fallback when no desktop tool is found.
const QString kCupsWebPage = QStringLiteral("http://localhost:631/");
const QString kCupsTool = QStringLiteral("system-config-printer");
} // namespace

TFormPrintSetting::TFormPrintSetting(QWidget* owner)
    : QDialog(owner)
{
    buildControls();

    connect(Button_img, &QPushButton::clicked, this, guarded([this] { Button_imgClick(); }));
    connect(btn_sava, &QPushButton::clicked, this, guarded([this] { btn_savaClick(); }));
    connect(Button_mianban, &QPushButton::clicked, this, guarded([this] { Button_mianbanClick(); }));
}

TFormPrintSetting::~TFormPrintSetting() = default;

void TFormPrintSetting::showSettings(QWidget* owner)
{
    // On the stack, so the dialog is freed when exec returns, however it was closed.
    TFormPrintSetting form(owner);
    centreOnScreen(&form);
    // Filled after centring and before exec, so a missing picture's message shows before the
    // dialog itself.
    form.LoadSettings();
    form.exec();
}

void TFormPrintSetting::FormClose()
{
    // Reached from both closeEvent and done, so the window's close button and accept or reject
    // alike resume the hot key.
    m_hotKeyPause.resume();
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
    // A null image means the file could not be read as a picture; the preview is then left as it
    // was.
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
    // The width is found by its item data as a number string; with no matching item findData gives
    // -1, which leaves no item selected.
    cbb_paperwidth->setCurrentIndex(cbb_paperwidth->findData(QString::number(settings.paperWidthMm())));
    CheckBox_cashdrawer->setChecked(settings.drawer());
    img->clear();
    // Picture off: the checkbox and the path are cleared and no preview is loaded.
    if (!settings.picture()) {
        CheckBox1->setChecked(false);
        scGPEdit_imgpath->clear();
        return;
    }
    CheckBox1->setChecked(true);
    scGPEdit_imgpath->setText(settings.imgpath);
    // A path that names no file turns the picture off, clears imgpath in the file and tells the
    // user.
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
    // The last filter lets any file be chosen; loadPreview decides whether it is a picture.
    dialog.setNameFilters({ QStringLiteral("bmp(*.bmp)"), QStringLiteral("png(*.png)"), QStringLiteral("gif(*.gif)"),
        QStringLiteral("图片(*.*)") });
    if (dialog.exec() != QDialog::Accepted)
        return;
    // value(0) gives an empty string when nothing was selected.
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
    // A checked picture with no path is refused before anything is written.
    if (CheckBox1->isChecked() && scGPEdit_imgpath->text().isEmpty()) {
        showMessage(SalesOperation::SaveReceiptSettings, SalesOutcome::NoPicturePath);
        return;
    }
    // Trimmed once, so the address checked and the address written are the same text.
    const QString printer = edt_printer->text().trimmed();
    if (PrinterAddress::parse(printer).kind == PrinterAddress::Kind::Invalid) {
        showMessage(SalesOperation::SaveReceiptSettings, SalesOutcome::InvalidPrinter);
        return;
    }
    // With the picture off only imgcheck is written; the old imgpath stays in the file.
    if (CheckBox1->isChecked()) {
        ReceiptSettings::write(config, QStringLiteral("imgcheck"), QStringLiteral("1"));
        ReceiptSettings::write(config, QStringLiteral("imgpath"), scGPEdit_imgpath->text());
    } else {
        ReceiptSettings::write(config, QStringLiteral("imgcheck"), QStringLiteral("0"));
    }
    ReceiptSettings::write(config, QStringLiteral("title"), scGPEdit_title->text());
    ReceiptSettings::write(config, QStringLiteral("tip"), scGPEdit_tip->text());
    ReceiptSettings::write(config, QStringLiteral("printer"), printer);
    // The paper width written is the selected item's data, the same string LoadSettings looks up.
    ReceiptSettings::write(config, QStringLiteral("paperwidth"), cbb_paperwidth->currentData().toString());
    ReceiptSettings::write(config, QStringLiteral("cashdrawer"),
        CheckBox_cashdrawer->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    showMessage(SalesOperation::SaveReceiptSettings, SalesOutcome::Done);
}

QString TFormPrintSetting::printerSettingsTarget()
{
    // findExecutable searches the path; an empty result means the tool was not found there.
    const QString tool = QStandardPaths::findExecutable(kCupsTool);
    return tool.isEmpty() ? kCupsWebPage : tool;
}

void TFormPrintSetting::Button_mianbanClick()
{
    // The default printer is set in the CUPS printer settings: the desktop's tool when
    // installed, else the CUPS web page.
    const QString target = printerSettingsTarget();
    // The tool is tried only when found; a failed start falls back to the web page as well.
    if (target != kCupsWebPage && QProcess::startDetached(target, {}))
        return;
    if (!OpenUrl::open(kCupsWebPage))
        showMessage(SalesOperation::OpenPrinterSettings, SalesOutcome::Failed, { kCupsWebPage });
}
