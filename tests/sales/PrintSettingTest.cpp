/*
 * Tests the receipt print-settings window against the ini file in the fixture's work directory.
 * Each test seeds keys in the Receipt section, opens the form, drives its controls with simulated
 * clicks, and reads the saved keys back with key() or configText(). Picking a picture goes through
 * the real file dialog, so pickInDialog must register its handler before the click that opens the
 * dialog. Tips, message boxes, errors, opened URLs and the hotkey flag are checked through the
 * fixture and the OpenUrl helper.
 */
#include "FormControls.h"
#include "PayFixture.h"

#include "core/UDm.h"
#include "platform/OpenUrl.h"
#include "sales/ReceiptSettings.h"
#include "sales/SaleHandOver.h"
#include "sales/UnitPrintSeting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

class PrintSettingTest : public PayFixture {
protected:
    // Writes a 40x40 solid image as PNG, with the format taken from the suffix, overwriting any
    // earlier qr.png. The returned path therefore always names a file that decodes as a picture.
    QString picturePath()
    {
        const QString path = workDir() + QStringLiteral("/qr.png");
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        image.save(path);
        return path;
    }
    // Returns the whole config file as UTF-8 so a test can compare it before and after an action.
    // The open result is not checked, so a missing file reads as an empty string.
    QString configText()
    {
        QFile f(configPath());
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }
    QString key(const char* k)
    {
        // Reads one key of the Receipt section straight from the file, so assertions see what was
        // saved rather than what the form shows.
        return ReadIniString(configPath(), QStringLiteral("Receipt"), QString::fromLatin1(k));
    }
    // Picks a file in the window's open-file dialog.
    static void pickInDialog(const QString& path)
    {
        // The first file dialog of a process can take a while to build on a busy machine.
        whenModalShown(
            [path](QWidget* w) {
                // ASSERT_NE returns only from this lambda, so a wrong widget type fails the test
                // without touching the rest of the dialog.
                auto* dialog = qobject_cast<QFileDialog*>(w);
                ASSERT_NE(dialog, nullptr);
                EXPECT_EQ(dialog->nameFilters(),
                    QStringList({ QStringLiteral("bmp(*.bmp)"), QStringLiteral("png(*.png)"),
                        QStringLiteral("gif(*.gif)"), QStringLiteral("图片(*.*)") }));
                // Only the catch-all filter lists a file such as notes.txt; with the bmp, png or
                // gif filter the non-picture case could not be chosen at all.
                dialog->selectNameFilter(QStringLiteral("图片(*.*)"));
                dialog->selectFile(path);
                // selectFile() leaves the name field alone while it has the focus: type it.
                if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    name->setText(path);
                static_cast<QDialog*>(dialog)->accept();
                // A dialog that refused the file must not leave the test waiting.
                if (dialog->isVisible()) {
                    // Rejecting ends the modal loop, so the mouseClick that opened the dialog
                    // returns and the test goes on to report the failure.
                    ADD_FAILURE() << "the file dialog did not take " << path.toStdString();
                    dialog->reject();
                }
            },
            60000);
    }
};

// Each pair names the class a control must have and its object name, covering every text, picture,
// button and printer control of the form.
TEST_F(PrintSettingTest, HoldsEveryControlOfItsDescriptionByName)
{
    TFormPrintSetting w;
    expectControls(&w,
        { { &QLabel::staticMetaObject, "scGPLabel1" }, { &QLineEdit::staticMetaObject, "scGPEdit_title" },
            { &QLabel::staticMetaObject, "scGPLabel2" }, { &QLineEdit::staticMetaObject, "scGPEdit_tip" },
            { &QCheckBox::staticMetaObject, "CheckBox1" }, { &QLineEdit::staticMetaObject, "scGPEdit_imgpath" },
            { &QPushButton::staticMetaObject, "Button_img" }, { &QLabel::staticMetaObject, "img" },
            { &QPushButton::staticMetaObject, "btn_sava" }, { &QPushButton::staticMetaObject, "Button_mianban" },
            // The receipt printer, its paper and the cash drawer.
            { &QLineEdit::staticMetaObject, "edt_printer" }, { &QComboBox::staticMetaObject, "cbb_paperwidth" },
            { &QCheckBox::staticMetaObject, "CheckBox_cashdrawer" } });
}

TEST_F(PrintSettingTest, OpensFilledFromTheFileAndSavesTheChoices)
{
    // The comma inside the title checks that the value reads back as one string, not a list.
    WriteIniString(configPath(), QStringLiteral("Receipt"), QStringLiteral("title"), QStringLiteral("好邻居, 便利店"));
    WriteIniString(configPath(), QStringLiteral("Receipt"), QStringLiteral("tip"), QStringLiteral("谢谢惠顾"));
    TFormPrintSetting form;
    form.LoadSettings();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("小票打印设置"));
    EXPECT_EQ(form.scGPEdit_title->text(), QStringLiteral("好邻居, 便利店"));
    EXPECT_EQ(form.scGPEdit_tip->text(), QStringLiteral("谢谢惠顾"));
    // With no imgcheck key in the file, the checkbox starts unchecked and the path field stays
    // disabled.
    EXPECT_FALSE(form.CheckBox1->isChecked());
    EXPECT_FALSE(form.scGPEdit_imgpath->isEnabled());

    const QString pic = picturePath();
    // The handler is set up first because mouseClick blocks inside the dialog's modal loop until
    // the handler accepts or rejects it.
    pickInDialog(pic);
    QTest::mouseClick(form.Button_img, Qt::LeftButton);
    EXPECT_EQ(form.scGPEdit_imgpath->text(), pic);
    EXPECT_FALSE(form.img->pixmap().isNull());

    form.CheckBox1->setChecked(true);
    form.scGPEdit_title->setText(QStringLiteral("新店"));
    QTest::mouseClick(form.btn_sava, Qt::LeftButton);
    EXPECT_TRUE(hasTip(QStringLiteral("提示"), QStringLiteral("小票配置信息保存成功!")));
    EXPECT_EQ(key("imgcheck"), QStringLiteral("1"));
    EXPECT_EQ(key("imgpath"), pic);
    EXPECT_EQ(key("title"), QStringLiteral("新店"));
    // The tip was never edited but is still written, with the value it was loaded with.
    EXPECT_EQ(key("tip"), QStringLiteral("谢谢惠顾"));

    // Unchecked: the picture is off, its path stays for later.
    form.CheckBox1->setChecked(false);
    QTest::mouseClick(form.btn_sava, Qt::LeftButton);
    EXPECT_EQ(key("imgcheck"), QStringLiteral("0"));
    EXPECT_EQ(key("imgpath"), pic);

    // A file that is no picture is refused and the previous choice stays.
    const QString notPicture = workDir() + QStringLiteral("/notes.txt");
    QFile f(notPicture);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("hello");
    f.close();
    pickInDialog(notPicture);
    QTest::mouseClick(form.Button_img, Qt::LeftButton);
    EXPECT_EQ(form.scGPEdit_imgpath->text(), pic);
    // The refused file must produce exactly one error, and the path field keeps the earlier
    // picture.
    EXPECT_EQ(errors().size(), 1);

    // Reopened: the picture shows in the preview.
    form.CheckBox1->setChecked(true);
    // The box is checked again before saving so the reopened form has to load and show the
    // picture.
    QTest::mouseClick(form.btn_sava, Qt::LeftButton);
    TFormPrintSetting again;
    again.LoadSettings();
    EXPECT_TRUE(again.CheckBox1->isChecked());
    EXPECT_EQ(again.scGPEdit_imgpath->text(), pic);
    EXPECT_FALSE(again.img->pixmap().isNull());
}

TEST_F(PrintSettingTest, SavingCheckedWithoutPathWritesNothing)
{
    TFormPrintSetting form;
    form.LoadSettings();
    form.scGPEdit_title->setText(QStringLiteral("新店"));
    form.CheckBox1->setChecked(true);
    // The snapshot is taken after the edits, so an unchanged file proves that the new title was
    // not written either.
    const QString before = configText();
    QTest::mouseClick(form.btn_sava, Qt::LeftButton);
    EXPECT_TRUE(hasTip(QStringLiteral("警告"), QStringLiteral("图片路径为空,保存失败!")));
    EXPECT_FALSE(hasTip(QStringLiteral("提示"), QStringLiteral("小票配置信息保存成功!")));
    EXPECT_EQ(configText(), before);
}

TEST_F(PrintSettingTest, MissingPictureAtOpeningIsSwitchedOffAndItsPathEmptied)
{
    WriteIniString(configPath(), QStringLiteral("Receipt"), QStringLiteral("imgcheck"), QStringLiteral("1"));
    WriteIniString(configPath(), QStringLiteral("Receipt"), QStringLiteral("imgpath"), workDir() + "/gone.png");
    TFormPrintSetting form;
    form.LoadSettings();
    EXPECT_FALSE(form.CheckBox1->isChecked());
    EXPECT_TRUE(form.scGPEdit_imgpath->text().isEmpty());
    EXPECT_TRUE(form.img->pixmap().isNull());
    // Only the path is cleared in the file; imgcheck stays 1 there even though the checkbox opens
    // unchecked.
    EXPECT_EQ(key("imgpath"), QString());
    EXPECT_EQ(key("imgcheck"), QStringLiteral("1"));
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].caption, QStringLiteral("二维码错误"));
    EXPECT_EQ(boxes()[0].text, QStringLiteral("二维码图片不存在,请设置正确的路径!"));
}

TEST_F(PrintSettingTest, ControlPanelButtonOpensThePrinterSettings)
{
    // The click is tested only when the target resolves to the local print-service page, which
    // OpenUrl records instead of launching anything.
    if (TFormPrintSetting::printerSettingsTarget() != QStringLiteral("http://localhost:631/"))
        GTEST_SKIP() << "the desktop's printer settings tool is installed; it would start for real";
    TFormPrintSetting form;
    QTest::mouseClick(form.Button_mianban, Qt::LeftButton);
    EXPECT_EQ(OpenUrl::opened(), QStringList { QStringLiteral("http://localhost:631/") });
}

TEST_F(PrintSettingTest, ShowSettingsRunsModallyAndFreesTheWindow)
{
    WriteIniString(configPath(), QStringLiteral("Receipt"), QStringLiteral("tip"), QStringLiteral("再见"));
    QWidget owner;
    bool seen = false;
    // The flag starts at 1 so the handler can see it drop to 0 while the form is open and come
    // back to 1 on close.
    hotkeyOn = 1;
    whenModalShown([&seen](QWidget* w) {
        auto* form = qobject_cast<TFormPrintSetting*>(w);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->scGPEdit_tip->text(), QStringLiteral("再见"));
        EXPECT_TRUE(form->testAttribute(Qt::WA_WState_Visible));
        // The cashier's space bar starts no checkout while the settings are open.
        EXPECT_EQ(hotkeyOn, 0);
        seen = true;
        form->close();
        EXPECT_EQ(hotkeyOn, 1);
    });
    // Returns only after the modal form closes, so seen has been set by the time of the next
    // check.
    TFormPrintSetting::showSettings(&owner);
    EXPECT_TRUE(seen);
    // No TFormPrintSetting left under owner shows that the window was deleted when it closed, not
    // just hidden.
    EXPECT_TRUE(owner.findChildren<TFormPrintSetting*>().isEmpty());
    EXPECT_EQ(hotkeyOn, 1);
}
