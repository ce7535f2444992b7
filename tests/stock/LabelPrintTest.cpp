/*
 * Drives the label entry window TFormEnter through its buttons and checks what reaches the
 * printer. PrinterAccess captures each print job as a PDF, and LabelTools reads back the page
 * count, the page size in points, the text and the decoded barcodes. A test opens the window with
 * open() and fills it with fillDesign and/or fillEntry. It then clicks a radio button and a print
 * or preview button, and calls waitForPrinting before reading PrinterAccess::printedFiles(),
 * because jobs run on PrintThread. Tips, message boxes and errors recorded by TestEnv show refused
 * jobs, and configHasDesign shows whether the large design was saved.
 */
#include "HeldPrintThread.h"
#include "LabelToolsForTests.h"
#include "TestEnv.h"

#include "core/IniFile.h"
#include "gui/platform/PrinterAccess.h"
#include "platform/PrintThread.h"
#include "stock/LabelDesign.h"
#include "stock/UnitEnter.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {
// Fullwidth yen sign; the small-label price texts expected below are this sign followed by the
// entered sale price.
const QString kYen = QStringLiteral("\uFFE5");
// Exact text of the message box shown when a required field is empty;
// ChecksBeforePrintingOrPreviewing compares boxes() against it.
const QString kFill = QStringLiteral("请填写好以上数据信息再点击打印预览");
} // namespace

class LabelPrintTest : public TestEnv {
protected:
    // Waits until the window is active before OpenByWorkbench, so that the focus checks in later
    // tests read this window's focus widget.
    TFormEnter* open()
    {
        auto* w = new TFormEnter;
        w->show();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        w->OpenByWorkbench();
        return w;
    }

    // Fills every large-label design field: title, retail price, a 13-digit barcode, the eleven
    // line edits Edit1 to Edit11 found by object name, and a large copy count of 2.
    static void fillDesign(TFormEnter* w)
    {
        w->Edit_title->setText(QStringLiteral("店庆特价"));
        w->Edit_lingshoujia->setText(QStringLiteral("9.9"));
        w->Edit_barcode->setText(QStringLiteral("6901234567892"));
        for (int i = 1; i <= 11; ++i)
            w->findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(i))->setText(QStringLiteral("行%1").arg(i));
        w->edt_dadayinshu->setText(QStringLiteral("2"));
    }

    // Fills the small-label entry fields with a 13-digit code, a name, a count, purchase and sale
    // price, and one copy; the sale price 5.8 is what later shows after kYen.
    static void fillEntry(TFormEnter* w)
    {
        w->edt_tiaoma->setText(QStringLiteral("6921168509256"));
        w->edt_mingcheng->setText(QStringLiteral("红富士苹果"));
        w->edt_xinzeng->setText(QStringLiteral("10"));
        w->edt_jinjia->setText(QStringLiteral("3"));
        w->edt_shoujia->setText(QStringLiteral("5.8"));
        w->Edit_xiaodayinshu->setText(QStringLiteral("1"));
    }

    // The print jobs queued so far are over and have told their end.
    static void waitForPrinting()
    {
        // QTRY_VERIFY keeps processing events until the queue is empty or the macro's timeout runs
        // out; the extra processEvents lets whatever the finished jobs post back to the window be
        // handled before the caller reads tips() or the files.
        QTRY_VERIFY(PrintThread::pending() == 0);
        processEvents();
    }

    // Edit_title is written under the barcode section when the design is saved, and fillDesign
    // never leaves it empty, so a non-empty read means a large print or preview stored the design.
    bool configHasDesign() const
    {
        return !IniFile(configPath()).read(QStringLiteral("barcode"), QStringLiteral("Edit_title")).isEmpty();
    }
};

TEST_F(LabelPrintTest, LargeLabelPrintsTheDesignAndRemembersIt)
{
    TFormEnter* w = open();
    fillDesign(w);
    // Only with RadioButton_da checked does the large print fill the design fields, as the next
    // test shows.
    QTest::mouseClick(w->RadioButton_da, Qt::LeftButton);
    QTest::mouseClick(w->Button_dadayin, Qt::LeftButton);

    waitForPrinting();
    ASSERT_EQ(PrinterAccess::printedFiles().size(), 1);
    const QString pdf = PrinterAccess::printedFiles().first();
    EXPECT_EQ(LabelTools::pdfPages(pdf), 2); // two copies
    // The 90*30 mm page in points: 90/25.4*72 = 255.1 and 30/25.4*72 = 85.0.
    EXPECT_EQ(LabelTools::pdfPageSize(pdf), QStringLiteral("255 x 85"));
    const QString text = LabelTools::pdfText(pdf);
    // The price field reads RMB before the retail price; both the expected text and the PDF text
    // pass through LabelTools::normalized before comparing.
    for (const QString& t :
        { QStringLiteral("店庆特价"), QStringLiteral("RMB9.9"), QStringLiteral("行1"), QStringLiteral("行11") })
        EXPECT_TRUE(text.contains(LabelTools::normalized(t))) << t.toStdString() << " in " << text.toStdString();
    // Exactly one symbol, decoded as EAN-13 from the 13 digits in Edit_barcode.
    EXPECT_EQ(LabelTools::decodePdf(pdf), QStringList { QStringLiteral("EAN-13:6901234567892") });
    EXPECT_TRUE(tips().isEmpty());
    EXPECT_TRUE(errors().isEmpty());

    // Reopened: the same design, but the label barcode starts empty.
    w->close();
    // Lets the close take effect before a second window reads the config.
    processEvents();
    TFormEnter* again = open();
    EXPECT_EQ(again->Edit_title->text(), QStringLiteral("店庆特价"));
    EXPECT_EQ(again->Edit_lingshoujia->text(), QStringLiteral("9.9"));
    EXPECT_EQ(again->findChild<QLineEdit*>(QStringLiteral("Edit11"))->text(), QStringLiteral("行11"));
    // The barcode is still stored, as the next check shows, yet the reopened window leaves
    // Edit_barcode empty; LabelDesign::load also returns no barcode in LabelTest.
    EXPECT_EQ(again->Edit_barcode->text(), QString());
    EXPECT_EQ(IniFile(configPath()).read(QStringLiteral("barcode"), QStringLiteral("Edit_barcode")),
        QStringLiteral("6901234567892"));
    // Neither the radio button nor the large copy count is restored.
    EXPECT_FALSE(again->RadioButton_da->isChecked());
    EXPECT_EQ(again->edt_dadayinshu->text(), QString());
}

TEST_F(LabelPrintTest, TheRadioButtonsDecideWhatIsFilled)
{
    TFormEnter* w = open();
    fillDesign(w);
    fillEntry(w);
    // One large copy for each large print below.
    w->edt_dadayinshu->setText(QStringLiteral("1"));

    // Neither checked: the template's own placeholder texts and no barcode at all (a
    // code of the template's own would scan as some other product).
    QTest::mouseClick(w->Button_dadayin, Qt::LeftButton);
    waitForPrinting();
    ASSERT_EQ(PrinterAccess::printedFiles().size(), 1);
    QString pdf = PrinterAccess::printedFiles().last();
    QString text = LabelTools::pdfText(pdf);
    // These two texts belong to the template itself and appear only because no field was filled.
    EXPECT_TRUE(text.contains(LabelTools::normalized(QStringLiteral("商品名称")))) << text.toStdString();
    EXPECT_TRUE(text.contains(LabelTools::normalized(QStringLiteral("零售价")))) << text.toStdString();
    EXPECT_FALSE(text.contains(LabelTools::normalized(QStringLiteral("店庆特价"))));
    EXPECT_EQ(LabelTools::decodePdf(pdf), QStringList {});

    // The small label chosen, the large label printed: barcode, Memo1 and Memo2 as a 40*30 label.
    w->ComboBox_xiao->setCurrentIndex(1);
    QTest::mouseClick(w->RadioButton_xiao, Qt::LeftButton);
    QTest::mouseClick(w->Button_dadayin, Qt::LeftButton);
    waitForPrinting();
    ASSERT_EQ(PrinterAccess::printedFiles().size(), 2);
    pdf = PrinterAccess::printedFiles().last();
    text = LabelTools::pdfText(pdf);
    // Still the 90*30 page: the radio button picks which fields are filled, not which template is
    // printed.
    EXPECT_EQ(LabelTools::pdfPageSize(pdf), QStringLiteral("255 x 85"));
    EXPECT_TRUE(text.contains(LabelTools::normalized(QStringLiteral("红富士苹果")))) << text.toStdString();
    EXPECT_TRUE(text.contains(LabelTools::normalized(kYen + QStringLiteral("5.8")))) << text.toStdString();
    EXPECT_TRUE(
        text.contains(LabelTools::normalized(QStringLiteral("商品名称")))); // Memotitle keeps the template's text
    EXPECT_TRUE(text.contains(LabelTools::normalized(QStringLiteral("零售价"))));
    // Memo3 keeps its template text, so the design's third line does not appear.
    EXPECT_FALSE(text.contains(LabelTools::normalized(QStringLiteral("行3"))));
    // The small entry's code from fillEntry fills BarCode1 in place of the design's code.
    EXPECT_EQ(LabelTools::decodePdf(pdf), QStringList { QStringLiteral("EAN-13:6921168509256") });

    // Checking one unchecks the other; clicking a checked one changes nothing.
    QTest::mouseClick(w->RadioButton_xiao, Qt::LeftButton);
    // Clicking the already checked RadioButton_xiao leaves it checked.
    EXPECT_TRUE(w->RadioButton_xiao->isChecked());
    QTest::mouseClick(w->RadioButton_da, Qt::LeftButton);
    EXPECT_TRUE(w->RadioButton_da->isChecked());
    EXPECT_FALSE(w->RadioButton_xiao->isChecked());
}

TEST_F(LabelPrintTest, SmallLabelsPrintAtTheirSize)
{
    TFormEnter* w = open();
    fillEntry(w);
    // A 14-digit code, which every printed case expects to decode as Code 128.
    w->edt_tiaoma->setText(QStringLiteral("20240305080910"));
    QTest::mouseClick(w->RadioButton_xiao, Qt::LeftButton);
    struct Case {
        QString size;
        QString copies;
        int files;
        int pages;
        QString pageSize;
        QStringList texts;
    };
    // Page sizes in points: 25*15 mm gives 70.9 x 42.5, shown as 71 x 43, and 40*30 mm gives 113.4
    // x 85.0; three copies of 25*15 make one file of three pages.
    const Case cases[] = {
        { QStringLiteral("25*15"), QStringLiteral("3"), 1, 3, QStringLiteral("71 x 43"),
            { kYen + QStringLiteral("5.8") } },
        { QStringLiteral("40*30"), QStringLiteral("1"), 1, 1, QStringLiteral("113 x 85"),
            { QStringLiteral("红富士苹果"), kYen + QStringLiteral("5.8") } },
        { QStringLiteral("40*30"), QStringLiteral("0"), 0, 0, QString(), {} }, // no copies: nothing printed
        { QStringLiteral("30*20"), QStringLiteral("1"), 0, 0, QString(), {} }, // unknown size: nothing, and a tip
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.size + u' ' + c.copies).toStdString());
        // Each case counts only the files of its own click.
        PrinterAccess::clearPrintedFiles();
        // setEditText lets a size be typed that has no template, such as 30*20.
        w->ComboBox_xiao->setEditText(c.size);
        w->Edit_xiaodayinshu->setText(c.copies);
        QTest::mouseClick(w->Button_xiaodayin, Qt::LeftButton);
        waitForPrinting();
        // ASSERT stops the loop at the first case with the wrong file count.
        ASSERT_EQ(PrinterAccess::printedFiles().size(), c.files);
        if (c.files == 0)
            continue;
        const QString pdf = PrinterAccess::printedFiles().first();
        EXPECT_EQ(LabelTools::pdfPages(pdf), c.pages);
        EXPECT_EQ(LabelTools::pdfPageSize(pdf), c.pageSize);
        const QString text = LabelTools::pdfText(pdf);
        for (const QString& t : c.texts)
            EXPECT_TRUE(text.contains(LabelTools::normalized(t))) << t.toStdString() << " in " << text.toStdString();
        EXPECT_EQ(LabelTools::decodePdf(pdf), QStringList { QStringLiteral("CODE-128:20240305080910") });
    }
    // Only the 30*20 case adds a tip, and it lists the sizes that do have templates; the zero-copy
    // case prints nothing without a tip.
    const TipManager::Tip noTemplate { QStringLiteral("打印错误"),
        QStringLiteral("没有30*20的标签模板,可选尺寸:25*15、40*30") };
    EXPECT_EQ(tips(), QList<TipManager::Tip> { noTemplate });
    // No case here checked the large button, so the config holds no design.
    EXPECT_FALSE(configHasDesign()); // only the large label writes the design

    // The preview of that size says the same and opens nothing.
    TipManager::instance()->clearHistory();
    bool previewShown = false;
    whenModalShown(
        [&](QWidget* m) {
            previewShown = true;
            m->close();
        },
        300);
    QTest::mouseClick(w->Button_xiaoyulan, Qt::LeftButton);
    processEvents(350);
    // The same tip as the print, and no preview window.
    EXPECT_FALSE(previewShown);
    EXPECT_EQ(tips(), QList<TipManager::Tip> { noTemplate });
}

TEST_F(LabelPrintTest, ChecksBeforePrintingOrPreviewing)
{
    // Tip for a count above 9999; three cases expect it.
    const QString kTooMany = QStringLiteral("打印数量不能超过9999张,请检查打印数量");
    TFormEnter* w = open();
    struct Case {
        const char* button;
        QString field; // emptied, or set to `value`
        QString value;
        QString tip; // expected tip text, or empty for the fill-in box
        QString focus;
    };
    // Each case refills both forms, empties or sets one field and clicks one button. An empty
    // required field shows the fill-in box and moves focus to edt_tiaoma; a bad count or price
    // shows a tip and focuses that field, except the -2 small count, where focus stays on the
    // clicked button.
    const Case cases[] = {
        { "Button_dadayin", QStringLiteral("Edit_title"), QString(), QString(), QStringLiteral("edt_tiaoma") },
        { "Button_dayulan", QStringLiteral("Edit_barcode"), QString(), QString(), QStringLiteral("edt_tiaoma") },
        { "Button_dadayin", QStringLiteral("edt_dadayinshu"), QStringLiteral("-1"), QStringLiteral("请填写打印数量!"),
            QStringLiteral("edt_dadayinshu") },
        { "Button_xiaodayin", QStringLiteral("edt_jinjia"), QString(), QString(), QStringLiteral("edt_tiaoma") },
        { "Button_xiaoyulan", QStringLiteral("Edit_xiaodayinshu"), QString(), QString(), QStringLiteral("edt_tiaoma") },
        { "Button_xiaodayin", QStringLiteral("Edit_xiaodayinshu"), QStringLiteral("-2"),
            QStringLiteral("请填写打印数量!"), QStringLiteral("Button_xiaodayin") }, // the focus stays
        { "Button_xiaoyulan", QStringLiteral("edt_shoujia"), QStringLiteral("-1"), QStringLiteral("请填写正确的售价!"),
            QStringLiteral("Edit_xiaodayinshu") },
        // An EAN-8 code scanned into the count: 69 million labels.
        { "Button_dadayin", QStringLiteral("edt_dadayinshu"), QStringLiteral("69012345"), kTooMany,
            QStringLiteral("edt_dadayinshu") },
        { "Button_dayulan", QStringLiteral("edt_dadayinshu"), QStringLiteral("10000"), kTooMany,
            QStringLiteral("edt_dadayinshu") },
        { "Button_xiaodayin", QStringLiteral("Edit_xiaodayinshu"), QStringLiteral("10000"), kTooMany,
            QStringLiteral("Edit_xiaodayinshu") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + c.field.toStdString());
        // Refilled every round, because the previous case left one field changed.
        fillDesign(w);
        fillEntry(w);
        w->findChild<QLineEdit*>(c.field)->setText(c.value);
        // Both records are cleared so each case sees only what its own click produced.
        MessageBox::clearShown();
        TipManager::instance()->clearHistory();
        // Focus starts on edt_mingcheng, which no case expects, so every focus check shows a move
        // or a click; a mouse click on a QPushButton gives it focus.
        w->edt_mingcheng->setFocus();
        QTest::mouseClick(w->findChild<QPushButton*>(QString::fromLatin1(c.button)), Qt::LeftButton);
        if (c.tip.isEmpty()) {
            ASSERT_EQ(boxes().size(), 1);
            EXPECT_EQ(boxes()[0].caption, QStringLiteral("提示"));
            EXPECT_EQ(boxes()[0].text, kFill);
            EXPECT_TRUE(tips().isEmpty());
        } else {
            EXPECT_TRUE(boxes().isEmpty());
            ASSERT_EQ(tips().size(), 1);
            EXPECT_EQ(tips()[0].text, c.tip);
            // Only the sale price check on the small preview uses the preview caption; every other
            // tip here uses the print caption.
            EXPECT_EQ(tips()[0].caption,
                c.tip == u"请填写正确的售价!" ? QStringLiteral("预览错误") : QStringLiteral("打印错误"));
        }
        EXPECT_EQ(QApplication::focusWidget()->objectName(), c.focus);
        // No case reaches the printer or writes the design, so every check runs before either.
        EXPECT_TRUE(PrinterAccess::printedFiles().isEmpty());
        EXPECT_FALSE(configHasDesign());
    }

    // A count that is no number stops before the design is written.
    fillDesign(w);
    // 99999999999 is beyond the range of an int, so it is not read as a count at all and is
    // reported through errors(), unlike 69012345 above, which is read and then refused by the 9999
    // limit.
    w->edt_dadayinshu->setText(QStringLiteral("99999999999"));
    MessageBox::clearShown();
    QTest::mouseClick(w->Button_dadayin, Qt::LeftButton);
    EXPECT_EQ(errors().size(), 1);
    EXPECT_FALSE(configHasDesign());

    // A negative sale price stops only the preview: the small print goes ahead.
    fillEntry(w);
    w->edt_shoujia->setText(QStringLiteral("-1"));
    QTest::mouseClick(w->RadioButton_xiao, Qt::LeftButton);
    QTest::mouseClick(w->Button_xiaodayin, Qt::LeftButton);
    waitForPrinting();
    ASSERT_EQ(PrinterAccess::printedFiles().size(), 1);
    // The negative price is printed as entered, after kYen.
    EXPECT_TRUE(LabelTools::pdfText(PrinterAccess::printedFiles().first())
                    .contains(LabelTools::normalized(kYen + QStringLiteral("-1"))));
}

TEST_F(LabelPrintTest, PreviewShowsTheFilledLabel)
{
    TFormEnter* w = open();
    fillDesign(w);
    QTest::mouseClick(w->RadioButton_da, Qt::LeftButton);
    // -1 and an empty name remain if no modal appears.
    int pages = -1;
    QString name;
    // The handler runs on the modal the click opens; reject closes the preview without printing.
    whenModalShown([&](QWidget* modal) {
        name = modal->objectName();
        if (auto* preview = modal->findChild<QPrintPreviewWidget*>())
            pages = preview->pageCount();
        static_cast<QDialog*>(modal)->reject();
    });
    QTest::mouseClick(w->Button_dayulan, Qt::LeftButton);
    EXPECT_EQ(name, QStringLiteral("LabelPreview"));
    // One page although fillDesign asked for two large copies.
    EXPECT_EQ(pages, 1);
    EXPECT_TRUE(PrinterAccess::printedFiles().isEmpty());
    // A preview saves the design just as a print does.
    EXPECT_EQ(LabelDesign::load(configPath()).title, QStringLiteral("店庆特价"));

    // The small preview of an unknown size shows nothing.
    fillEntry(w);
    // 30*20 has no template.
    w->ComboBox_xiao->setEditText(QStringLiteral("30*20"));
    name.clear();
    whenModalShown(
        [&](QWidget* modal) {
            name = modal->objectName();
            static_cast<QDialog*>(modal)->reject();
        },
        300);
    QTest::mouseClick(w->Button_xiaoyulan, Qt::LeftButton);
    processEvents(400);
    // No modal opened, so name keeps the value cleared above.
    EXPECT_EQ(name, QString());
}

TEST_F(LabelPrintTest, AMissingTemplateIsNamed)
{
    // The tip must name this full path.
    const QString missing = appDir() + QStringLiteral("/src/U4030.fr3");
    // The shipped 40*30 template has to exist before the test, so that its absence is caused here.
    ASSERT_TRUE(QFile::remove(missing));
    TFormEnter* w = open();
    fillEntry(w);
    w->ComboBox_xiao->setEditText(QStringLiteral("40*30"));
    QTest::mouseClick(w->RadioButton_xiao, Qt::LeftButton);
    QTest::mouseClick(w->Button_xiaodayin, Qt::LeftButton);
    // Read straight after the click, without waitForPrinting.
    EXPECT_TRUE(PrinterAccess::printedFiles().isEmpty());
    EXPECT_EQ(tips(),
        (QList<TipManager::Tip> {
            { QStringLiteral("打印错误"), QStringLiteral("找不到标签模板文件: %1").arg(missing) } }));
}

TEST_F(LabelPrintTest, APrintingSystemThatDoesNotAnswerDoesNotHoldTheWindowAndAJobItRefusesIsNamed)
{
    // The click comes back with the labels waiting their turn.
    HeldPrintThread printingSystem;
    TFormEnter* w = open();
    fillEntry(w);
    QTest::mouseClick(w->RadioButton_xiao, Qt::LeftButton);
    QTest::mouseClick(w->Button_xiaodayin, Qt::LeftButton);
    // The click has returned while two jobs are still counted as pending.
    EXPECT_EQ(PrintThread::pending(), 2);
    printingSystem.release();
    waitForPrinting();
    // One copy from fillEntry gives one file of one page.
    ASSERT_EQ(PrinterAccess::printedFiles().size(), 1);
    EXPECT_EQ(LabelTools::pdfPages(PrinterAccess::printedFiles().first()), 1);
    EXPECT_TRUE(tips().isEmpty());

    // A folder that does not exist, so the PDF printer cannot start.
    const QString nowhere = workDir() + QStringLiteral("/no/such/folder");
    PrinterAccess::setPdfOutputDir(nowhere);
    QTest::mouseClick(w->Button_xiaodayin, Qt::LeftButton);
    waitForPrinting();
    ASSERT_EQ(tips().size(), 1);
    EXPECT_EQ(tips()[0].caption, QStringLiteral("打印错误"));
    // The tip names the printer by its PDF path, and print-2.pdf is the name given to this test's
    // second print.
    EXPECT_EQ(tips()[0].text, QStringLiteral("标签无法打印: 打印机 %1/print-2.pdf 无法开始打印").arg(nowhere));
}

TEST_F(LabelPrintTest, ABarcodeThatCannotBeDrawnIsNamed)
{
    TFormEnter* w = open();
    fillDesign(w);
    // Text that the barcode cannot encode.
    w->Edit_barcode->setText(QStringLiteral("条码一"));
    QTest::mouseClick(w->RadioButton_da, Qt::LeftButton);
    QTest::mouseClick(w->Button_dadayin, Qt::LeftButton);
    waitForPrinting();
    // The failed barcode does not stop the job.
    EXPECT_EQ(PrinterAccess::printedFiles().size(), 1); // the rest of the label still prints
    ASSERT_EQ(tips().size(), 1);
    EXPECT_EQ(tips()[0].caption, QStringLiteral("打印错误"));
    // Only the start is fixed; the rest of the tip depends on the encoder.
    EXPECT_TRUE(tips()[0].text.startsWith(QStringLiteral("条码无法生成: 条码一"))) << tips()[0].text.toStdString();
}
