/*
 * Checks the ESC/POS receipt path from layout to printed bytes. EscPosReceipt lays a ReceiptData
 * out for 58 or 80 mm paper and encodes it, and decodeEscPos reads the bytes back as commands,
 * text lines, images and kicks. The EscPosTill fixture drives the payment window against a
 * FakeEscPosPrinter, or against addresses that fail, named in the config file's Receipt section.
 * It checks drawer and receipt jobs, tips, and that the sale rows stay posted. EscPosSettings
 * covers the form that writes those keys. Each till case writes its keys, opens the window,
 * confirms payment, then clicks print, in that order.
 */
#include "EscPosDecoder.h"
#include "FakeEscPosPrinter.h"
#include "PayFixture.h"

#include "core/Clock.h"
#include "core/Session.h"
#include "core/UDm.h"
#include "platform/EscPos.h"
#include "platform/EscPosPort.h"
#include "gui/platform/PrinterAccess.h"
#include "sales/EscPosReceipt.h"
#include "sales/ReceiptPrinter.h"
#include "sales/ReceiptSettings.h"
#include "sales/SaleHandOver.h"
#include "sales/UnitPrintSeting.h"
#include "sales/UnitToPay.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {
// Fixed member and cashier identifiers shared by the sample receipt and the WeChat sale.
const QString kMember = QStringLiteral("13912345678");
const QString kCashier = QStringLiteral("13800005678");
// Too long for the name column on either paper, so any item line carrying it must be cut with the
// ellipsis.
const QString kLongName = QStringLiteral("特浓牛奶巧克力夹心饼干家庭装");

// Whether a tip with this caption has been shown in this test.
bool hasCaption(const char* caption)
{
    // The history keeps every tip shown since the last clearHistory, so a tip that has already
    // closed still counts.
    const auto all = TipManager::instance()->history();
    return std::any_of(
        all.begin(), all.end(), [&](const TipManager::Tip& tip) { return tip.caption == QString::fromUtf8(caption); });
}

// The lines printed as text (a barcode line goes out as a picture).
QStringList texts(const std::vector<ReceiptLine>& lines)
{
    // Barcode lines are dropped, so indices into the result shift past any barcode line that comes
    // before them.
    QStringList out;
    for (const ReceiptLine& l : lines)
        if (l.barcode.isEmpty())
            out << l.text;
    return out;
}

// picture reserves the picture's blank lines. member sets the member phone and makes the member
// total the amount due.
ReceiptData sampleReceipt(bool picture, bool member)
{
    ReceiptData d;
    d.title = QString();
    d.tip = QStringLiteral("谢谢惠顾,欢迎再来");
    d.picture = picture;
    d.localMode = false;
    d.user = kCashier;
    d.vipPhone = member ? kMember : QString();
    d.saleTotal = Amount::parse(QStringLiteral("1033.5"));
    d.vipTotal = Amount::parse(QStringLiteral("1012.25"));
    d.amountDue = member ? QStringLiteral("1012.25") : QStringLiteral("1033.5");
    d.totalQuantity = QStringLiteral("13");
    d.printedAt = QDateTime(QDate(2024, 3, 7), QTime(18, 5, 9));
    // Each item has a code, a name, two unit prices, a quantity and the line amount at each price.
    // For example, 3.5 × 2 = 7 and 3 × 2 = 6. The lines add up to 1033.5 and 1012.25, and the
    // quantities to 13.
    d.lines = {
        { QStringLiteral("1001"), QStringLiteral("可乐"), Amount::parse(QStringLiteral("3.5")),
            Amount::parse(QStringLiteral("3")), 2, Amount::parse(QStringLiteral("7")),
            Amount::parse(QStringLiteral("6")) },
        { QStringLiteral("1002"), kLongName, Amount::parse(QStringLiteral("1024")),
            Amount::parse(QStringLiteral("1004.25")), 1, Amount::parse(QStringLiteral("1024")),
            Amount::parse(QStringLiteral("1004.25")) },
        { QStringLiteral("1003"), QStringLiteral("Gum"), Amount::parse(QStringLiteral("0.25")),
            Amount::parse(QStringLiteral("0.2")), 10, Amount::parse(QStringLiteral("2.5")),
            Amount::parse(QStringLiteral("2")) },
    };
    return d;
}

QImage sampleQr()
{
    // A black frame on white, like the corner marks of a QR code.
    QImage image(115, 115, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // Only rows 0 to 19 are black, so the decoded picture is black near its top and white lower
    // down; the bytes case samples one point in each.
    p.fillRect(0, 0, 115, 20, Qt::black);
    return image;
}
} // namespace

// For both paper widths and both member flags, the bounded layout is compared line by line with
// the unbounded one built from the same data.
TEST(EscPosReceiptLayout, LinesFitThePaperAndKeepTheReceiptsText)
{
    for (const int paper : { 58, 80 }) {
        for (const bool member : { false, true }) {
            SCOPED_TRACE(paper);
            SCOPED_TRACE(member);
            const ReceiptData data = sampleReceipt(true, member);
            const std::vector<ReceiptLine> lines = EscPosReceipt::lines(data, paper);
            // Built without a paper width, so its lines are the full-width reference. The bounded
            // layout must match its line count and point sizes.
            const std::vector<ReceiptLine> unbounded = ReceiptBuilder(EscPosReceipt::measure()).build(data);
            ASSERT_EQ(lines.size(), unbounded.size());
            // 58 mm paper gives 32 cells and 80 mm gives 48.
            EXPECT_EQ(EscPosReceipt::cellsPerLine(paper), paper == 58 ? 32 : 48);
            // indexOf gives -1 when the header is absent. The +1 turns that into 0, which the
            // ASSERT_GT stops; otherwise the items start on the next line.
            const std::size_t firstItem
                = texts(unbounded).indexOf(QStringLiteral("商品      数量   单价    金额   ")) + 1;
            ASSERT_GT(firstItem, 0u);
            for (std::size_t i = 0; i < lines.size(); ++i) {
                SCOPED_TRACE(lines[i].text.toStdString());
                EXPECT_EQ(lines[i].pointSize, unbounded[i].pointSize);
                // The item lines are the data.lines.size() lines right after the header.
                const bool itemLine = i >= firstItem && i < firstItem + data.lines.size();
                // The heading and the closing line are the owner's texts; the printer
                // wraps them when they are long. Every other line fits.
                if (lines[i].pointSize == ReceiptBuilder::kBodyPointSize) {
                    EXPECT_LE(EscPos::cells(lines[i].text), EscPosReceipt::cellsPerLine(paper));
                }
                if (!itemLine) {
                    EXPECT_EQ(lines[i].text, unbounded[i].text);
                } else if (paper == 80) {
                    EXPECT_EQ(lines[i].text, unbounded[i].text);
                } else {
                    // On 58 mm only the name gives up room; the numbers stay whole.
                    const QString numbers = unbounded[i].text.right(23);
                    // right(23) takes the last 23 characters of the full-width line. When those
                    // characters take more than 23 cells, the endsWith check is not applied.
                    EXPECT_TRUE(lines[i].text.endsWith(numbers) || EscPos::cells(numbers) > 23);
                }
            }
            const QStringList t = texts(lines);
            EXPECT_TRUE(t.contains(QStringLiteral("商品      数量   单价    金额   ")));
            // The long name is cut with an ellipsis on either paper.
            const QString longLine = t.filter(kLongName.left(2)).value(0);
            EXPECT_TRUE(longLine.contains(ReceiptBuilder::kEllipsis)) << longLine.toStdString();
            // The amount shown follows member: 1004.25 for a member, 1024 otherwise.
            EXPECT_TRUE(longLine.contains(member ? QStringLiteral("1004.25") : QStringLiteral("1024")));
            EXPECT_TRUE(t.contains(member ? QStringLiteral("会员:(是)") : QStringLiteral("会员:(否)")));
        }
    }
}

// Encodes the 58 mm layout with and without a picture and reads the bytes back.
TEST(EscPosReceiptLayout, BytesReadBackAsTheReceiptWithPictureAndCut)
{
    for (const bool picture : { true, false }) {
        SCOPED_TRACE(picture);
        const ReceiptData data = sampleReceipt(picture, true);
        const std::vector<ReceiptLine> lines = EscPosReceipt::lines(data, 58);
        const EscPosDecoded d = decodeEscPos(EscPosReceipt::encode(lines, picture ? sampleQr() : QImage()));
        // unknown collects bytes the decoder could not place. On failure they are printed as hex.
        EXPECT_TRUE(d.unknown.isEmpty()) << d.unknown.toHex(' ').toStdString();
        EXPECT_TRUE(d.unterminatedText.isEmpty());
        ASSERT_GE(d.commands.size(), 4);
        // Three setup commands come first, and one cut comes last. There are no kicks, since the
        // drawer is opened by a job of its own.
        EXPECT_EQ(d.commands.mid(0, 3),
            QStringList({ QStringLiteral("init"), QStringLiteral("chinese"), QStringLiteral("spacing 30") }));
        EXPECT_EQ(d.commands.last(), QStringLiteral("cut"));
        EXPECT_EQ(d.commands.count(QStringLiteral("cut")), 1);
        EXPECT_TRUE(d.kicks.isEmpty());

        // The picture stands in for the blank lines kept for it.
        const QStringList expected = texts(lines).mid(picture ? ReceiptBuilder::kPictureLines : 0);
        EXPECT_EQ(d.lines, expected);
        ASSERT_EQ(d.images.size(), picture ? 1 : 0);
        if (picture) {
            // The image command follows the three setup commands directly, so the picture is the
            // first thing on the paper.
            EXPECT_EQ(d.commands.indexOf(QStringLiteral("image")), 3);
            const QImage& image = d.images[0];
            // The height is kPictureLines rows of kLineSpacingDots each, the space the skipped
            // blank lines would have taken.
            EXPECT_EQ(image.height(), ReceiptBuilder::kPictureLines * EscPosReceipt::kLineSpacingDots);
            // The width is rounded up to a whole byte of 8 dots. For example, 380 dots become (380
            // + 7) / 8 * 8 = 384.
            EXPECT_EQ(image.width(), (EscPosReceipt::pictureDots().width() + 7) / 8 * 8);
            EXPECT_EQ(image.pixelIndex(5, 5), 1); // the black band at the top
            EXPECT_EQ(image.pixelIndex(60, 100), 0);
            // The first decoded text is the line laid out after the picture, with its leading
            // spaces kept.
            EXPECT_EQ(d.lines.first(), QStringLiteral("               扫我关注不迷路   "));
        }
        // Only the heading is printed tall.
        const int heading = d.lines.indexOf(QStringLiteral("      超市购物小票"));
        ASSERT_GE(heading, 0);
        // tallLines flags each decoded line printed tall, and exactly one is flagged.
        EXPECT_EQ(d.tallLines.count(true), 1);
        EXPECT_TRUE(d.tallLines[heading]);
    }
}

// The payment window with an ESC/POS printer named in the configuration file.
class EscPosTill : public PayFixture {
protected:
    // Saves the port's limits before narrowing them; TearDown puts the saved ones back. The cart
    // has two lines, so each confirmed sale posts two chuku rows.
    void SetUp() override
    {
        PayFixture::SetUp();
        m_limits = EscPosPort::limits();
        EscPosPort::setLimits({ 300, 1000 });
        seed().cartLine("1001", "可乐", "3.5", "3", 2).cartLine("1002", "面包", "19.5", "19.5");
        saleClosed = 0;
    }
    void TearDown() override
    {
        // A job still on its way tells nothing to the next test.
        EscPosPort::finish(0);
        // Pending jobs are finished before the fixture tears down, and the limits are restored
        // only after that.
        PayFixture::TearDown();
        EscPosPort::setLimits(m_limits);
        vipPhone.clear();
    }
    // Writes one key of the Receipt section. The window reads these keys when it acts, so a key
    // changed between clicks takes effect on the next click.
    void receiptKey(const char* key, const QString& value)
    {
        WriteIniString(configPath(), QStringLiteral("Receipt"), QString::fromLatin1(key), value);
    }
    // Resets the shared totals to match the cart: 3.5 × 2 + 19.5 = 26.5, and 3 × 2 + 19.5 = 25.5
    // at member prices. Print stays disabled until payment is confirmed, and the WeChat field is
    // disabled in a local session.
    std::unique_ptr<TFormToPay> open()
    {
        vipPhone.clear();
        saleTotal = Amount::parse(QStringLiteral("26.5"));
        vipTotal = Amount::parse(QStringLiteral("25.5"));
        auto w = std::make_unique<TFormToPay>();
        w->scGPEdit_sale->setText(saleTotal.toString());
        w->scGPButton_xiaopiao->setEnabled(false);
        if (session().isLocal())
            w->scGPEdit_weixin->setEnabled(false);
        w->show();
        return w;
    }
    // Passes the window's last receipt through texts, so comparisons with decoded lines skip the
    // barcode line.
    static QStringList texts(const TFormToPay& w) { return ::texts(w.lastReceipt()); }

private:
    EscPosPort::Limits m_limits;
};

TEST_F(EscPosTill, CashSaleOpensTheDrawerWhenSetAndPrintsTheReceipt)
{
    struct Case {
        const char* name;
        QString cashdrawer, paperwidth;
        bool kick;
        int cells;
    };
    // A missing key acts like drawer off and 58 mm paper, which is 32 cells.
    const Case cases[] = {
        { "drawer on, 58 mm", QStringLiteral("1"), QStringLiteral("58"), true, 32 },
        { "drawer off, 80 mm", QStringLiteral("0"), QStringLiteral("80"), false, 48 },
        { "drawer key missing", QString(), QString(), false, 32 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEscPosPrinter printer;
        receiptKey("printer", printer.address());
        receiptKey("cashdrawer", c.cashdrawer);
        receiptKey("paperwidth", c.paperwidth);
        saleClosed = 0;
        auto w = open();
        QTest::mouseClick(w->scGPButton_fukuan, Qt::LeftButton);
        EXPECT_EQ(chukuRows().size(), 2u);
        // With the drawer on, confirming payment sends one job holding a single kick on pin 0,
        // whose off time is at least its on time.
        if (c.kick) {
            ASSERT_TRUE(printer.waitForJobs(1));
            const EscPosDecoded kick = decodeEscPos(printer.jobs()[0]);
            EXPECT_EQ(kick.commands, QStringList({ QStringLiteral("kick") }));
            ASSERT_EQ(kick.kicks.size(), 1);
            EXPECT_EQ(kick.kicks[0].pin, 0);
            EXPECT_GT(kick.kicks[0].onMs, 0);
            EXPECT_GE(kick.kicks[0].offMs, kick.kicks[0].onMs);
        }
        // With the drawer off, nothing reaches the printer before print is clicked.
        EXPECT_EQ(printer.jobs().size(), c.kick ? 1 : 0);

        QTest::mouseClick(w->scGPButton_xiaopiao, Qt::LeftButton);
        QTRY_COMPARE(saleClosed, 1);
        EXPECT_FALSE(w->isVisible());
        // The receipt is always the last job: the second one when a kick went first.
        ASSERT_TRUE(printer.waitForJobs(c.kick ? 2 : 1));
        const EscPosDecoded receipt = decodeEscPos(printer.jobs().last());
        EXPECT_EQ(receipt.lines, texts(*w));
        // The sale's number ends the receipt, under its barcode picture.
        EXPECT_TRUE(receipt.lines.last().startsWith(QStringLiteral("单号:26")));
        // The sale's barcode goes out as an image just before the cut.
        EXPECT_EQ(receipt.commands.mid(receipt.commands.size() - 2),
            QStringList({ QStringLiteral("image"), QStringLiteral("cut") }));
        EXPECT_TRUE(receipt.kicks.isEmpty());
        EXPECT_EQ(receipt.commands.last(), QStringLiteral("cut"));
        EXPECT_TRUE(receipt.lines.contains(QStringLiteral("实收款:26.5元")));
        for (const QString& line : receipt.lines)
            EXPECT_LE(EscPos::cells(line), c.cells) << line.toStdString();
        // With an ESC/POS printer set, the default printer gets no file.
        EXPECT_TRUE(PrinterAccess::printedFiles().isEmpty()) << "nothing goes to the default printer";
        EXPECT_TRUE(hasTip(QStringLiteral("打印完成"), QStringLiteral("小票打印完成,谢谢您的操作")));
        EXPECT_TRUE(errors().isEmpty());
        // Clears the posted rows so the next case counts from zero.
        dm->con_main->exec(QStringLiteral("delete from chuku"));
    }
}

// Paying by WeChat with the drawer on still sends only the receipt job.
TEST_F(EscPosTill, WeChatSaleOpensNoDrawer)
{
    accountSession(kCashier);
    // The clock is pinned and the server replies are queued for the pay, query and stock calls the
    // window makes.
    Clock::pin(QDateTime(QDate(2024, 3, 7), QTime(18, 0, 0)));
    server->setReply("pcGoPay", R"({"status":"200","msg":"WX20240307"})");
    server->setReply("pcQueryOrder", R"({"status":"200"})");
    server->setReply("pcPayOutStock", R"({"status":"200"})");
    FakeEscPosPrinter printer;
    receiptKey("printer", printer.address());
    receiptKey("cashdrawer", QStringLiteral("1"));
    auto w = open();
    w->scGPEdit_weixin->setFocus();
    // The scanned code is typed, and Return starts the payment.
    QTest::keyClicks(w->scGPEdit_weixin, QStringLiteral("134567890123456789"));
    QTest::keyClick(w->scGPEdit_weixin, Qt::Key_Return);
    QTRY_COMPARE(saleClosed, 1);
    ASSERT_TRUE(printer.waitForJobs(1));
    const EscPosDecoded receipt = decodeEscPos(printer.jobs()[0]);
    EXPECT_EQ(receipt.lines, texts(*w));
    EXPECT_TRUE(receipt.kicks.isEmpty());
    // Waits 200 for a second job. Returning false means none came.
    EXPECT_FALSE(printer.waitForJobs(2, 200)) << "a second job reached the printer";
}

TEST_F(EscPosTill, UnreachablePrinterIsATipAndTheSaleStaysPosted)
{
    // Serves the port for the not-answering case and stays open across all cases.
    const HangingListener hanging;
    struct Case {
        const char* name;
        QString printer;
        QString drawerTip; // part of the drawer's tip
        QString receiptTip; // part of the receipt's tip
    };
    // The device path lies under workDir, where no such file exists. The malformed address has no
    // host. With no printer set, the drawer fails because it needs an ESC/POS printer, while the
    // receipt goes to the default printer.
    const Case cases[] = {
        { "refusing", QStringLiteral("escpos://127.0.0.1:%1").arg(FakeEscPosPrinter::refusingPort()),
            QStringLiteral("拒绝连接"), QStringLiteral("拒绝连接") },
        { "not answering", QStringLiteral("escpos://127.0.0.1:%1").arg(hanging.port()), QStringLiteral("超时"),
            QStringLiteral("超时") },
        { "no such device", QStringLiteral("escpos:") + workDir() + QStringLiteral("/lp0"), QStringLiteral("lp0"),
            QStringLiteral("lp0") },
        { "malformed", QStringLiteral("escpos://:1"), QStringLiteral("ESC/POS"), QStringLiteral("设置有误") },
        { "default printer with a drawer", QString(), QStringLiteral("ESC/POS"), QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        receiptKey("printer", c.printer);
        receiptKey("cashdrawer", QStringLiteral("1"));
        TipManager::instance()->clearHistory();
        PrinterAccess::clearPrintedFiles();
        saleClosed = 0;
        auto w = open();
        QTest::mouseClick(w->scGPButton_fukuan, Qt::LeftButton);
        EXPECT_EQ(chukuRows().size(), 2u);
        // A failed drawer still leaves print enabled, since the payment is confirmed either way.
        EXPECT_TRUE(w->scGPButton_xiaopiao->isEnabled());
        // The drawer's tip arrives later, so the check polls.
        QTRY_VERIFY(hasCaption("钱箱未打开"));
        const auto afterConfirm = tips();
        const auto drawerTip = std::find_if(afterConfirm.begin(), afterConfirm.end(),
            [](const TipManager::Tip& tip) { return tip.caption == QStringLiteral("钱箱未打开"); });
        ASSERT_NE(drawerTip, afterConfirm.end());
        EXPECT_TRUE(drawerTip->text.contains(c.drawerTip)) << drawerTip->text.toStdString();

        QTest::mouseClick(w->scGPButton_xiaopiao, Qt::LeftButton);
        EXPECT_TRUE(errors().isEmpty()) << "a tip, not an error box";
        // An empty receiptTip marks the default-printer case.
        if (c.receiptTip.isEmpty()) {
            // The default printer (a PDF here) prints as before.
            EXPECT_EQ(PrinterAccess::printedFiles().size(), 1);
            QTRY_COMPARE(saleClosed, 1);
        } else {
            QTRY_VERIFY(hasCaption("小票未打印"));
            const auto afterPrint = tips();
            const auto receiptTip = std::find_if(afterPrint.begin(), afterPrint.end(),
                [](const TipManager::Tip& tip) { return tip.caption == QStringLiteral("小票未打印"); });
            ASSERT_NE(receiptTip, afterPrint.end());
            EXPECT_TRUE(receiptTip->text.contains(c.receiptTip)) << receiptTip->text.toStdString();
            // The receipt failure tip also states that the sale is saved.
            EXPECT_TRUE(receiptTip->text.contains(QStringLiteral("销售已保存")));
            EXPECT_FALSE(hasTip(QStringLiteral("打印完成"), QStringLiteral("小票打印完成,谢谢您的操作")));
            // The window stays for another try once the printer is back.
            EXPECT_TRUE(w->isVisible());
            EXPECT_EQ(saleClosed, 0);
            EXPECT_TRUE(w->scGPButton_xiaopiao->isEnabled());
        }
        // After a failed print the two rows remain, neither removed nor posted again.
        EXPECT_EQ(chukuRows().size(), 2u);
        dm->con_main->exec(QStringLiteral("delete from chuku"));
    }
}

// A printer that never answers holds no window: "确认收款" and "打印小票" return at once,
// the window's event loop runs on while the drawer command and the receipt wait for the
// printer, and their tips come when the printer has failed.
TEST_F(EscPosTill, APrinterThatNeverAnswersHoldsNoWindow)
{
    // Longer limits keep both jobs pending when the zero-delay timer fires.
    EscPosPort::setLimits({ 1500, 1500 });
    auto hanging = std::make_unique<HangingListener>();
    receiptKey("printer", QStringLiteral("escpos://127.0.0.1:%1").arg(hanging->port()));
    receiptKey("cashdrawer", QStringLiteral("1"));
    auto w = open();
    QTest::mouseClick(w->scGPButton_fukuan, Qt::LeftButton);
    EXPECT_EQ(chukuRows().size(), 2u);
    EXPECT_TRUE(w->scGPButton_xiaopiao->isEnabled());
    QTest::mouseClick(w->scGPButton_xiaopiao, Qt::LeftButton);
    // The click returns with the window still shown and the sale not closed.
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(saleClosed, 0);

    // Both jobs wait for the printer while the window's timers run.
    bool fired = false;
    int pendingWhenFired = -1;
    // A zero-delay timer runs only once control is back in the event loop. A pending count of 2 at
    // that moment shows both jobs waiting without blocking the window.
    QTimer::singleShot(0, w.get(), [&] {
        fired = true;
        pendingWhenFired = EscPosPort::pending();
    });
    QTRY_VERIFY(fired);
    EXPECT_EQ(pendingWhenFired, 2);
    // No failure tip may appear while the jobs are still waiting.
    for (const TipManager::Tip& tip : tips()) {
        EXPECT_NE(tip.caption, QStringLiteral("钱箱未打开"));
        EXPECT_NE(tip.caption, QStringLiteral("小票未打印"));
    }

    // The printer's end: its tips arrive, drawer first; the window stays for another try.
    hanging.reset();
    QTRY_VERIFY(EscPosPort::pending() == 0);
    const auto printerTips = [] {
        QStringList out;
        for (const TipManager::Tip& tip : tips())
            if (tip.caption == QStringLiteral("钱箱未打开") || tip.caption == QStringLiteral("小票未打印"))
                out << tip.caption;
        return out;
    };
    // The failure tips must come in order, drawer tip first.
    QTRY_COMPARE(printerTips(), (QStringList { QStringLiteral("钱箱未打开"), QStringLiteral("小票未打印") }));
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(saleClosed, 0);
    EXPECT_TRUE(w->scGPButton_xiaopiao->isEnabled());
    EXPECT_FALSE(hasTip(QStringLiteral("打印完成"), QStringLiteral("小票打印完成,谢谢您的操作")));
}

// After a failed print, pointing the config at a working printer lets a second click print and
// close the window. The two rows show the sale was not posted twice.
TEST_F(EscPosTill, ReceiptPrintsOnceThePrinterIsBack)
{
    receiptKey("printer", QStringLiteral("escpos://127.0.0.1:%1").arg(FakeEscPosPrinter::refusingPort()));
    auto w = open();
    QTest::mouseClick(w->scGPButton_fukuan, Qt::LeftButton);
    QTest::mouseClick(w->scGPButton_xiaopiao, Qt::LeftButton);
    QTRY_VERIFY(hasCaption("小票未打印"));
    // The window must still be there for the retry click.
    ASSERT_TRUE(w->isVisible());
    FakeEscPosPrinter printer;
    receiptKey("printer", printer.address());
    QTest::mouseClick(w->scGPButton_xiaopiao, Qt::LeftButton);
    QTRY_VERIFY(!w->isVisible());
    ASSERT_TRUE(printer.waitForJobs(1));
    EXPECT_EQ(decodeEscPos(printer.jobs()[0]).lines, texts(*w));
    EXPECT_EQ(chukuRows().size(), 2u);
}

// The tip of a paper that did not print says what is recorded all the same, and only that:
// a refund slip is no sale, and a shift report printed before the close records nothing.
TEST_F(EscPosTill, AReceiptThatDidNotPrintNamesWhatIsKept)
{
    // Every case uses a refused printer. The sale and refund need only their timestamps.
    receiptKey("printer", QStringLiteral("escpos://127.0.0.1:%1").arg(FakeEscPosPrinter::refusingPort()));
    ReceiptData sale;
    sale.printedAt = Clock::now();
    RefundReceiptData refund;
    refund.at = Clock::now();
    const std::vector<ReceiptLine> report { ReceiptLine { QStringLiteral("交班报表") } };
    struct Case {
        const char* name;
        std::function<void()> print;
        QString kept;
    };
    // The sale, refund and closed-shift cases each name their own kept phrase. The open shift's
    // report passes none, so its tip names nothing.
    const Case cases[] = {
        { "sale", [&] { ReceiptPrinter::print(sale, QImage()); }, QStringLiteral("销售已保存") },
        { "refund", [&] { ReceiptPrinter::printRefund(refund); }, QStringLiteral("退货已保存") },
        { "closed shift", [&] { ReceiptPrinter::printLines(report, QStringLiteral("交班已保存")); },
            QStringLiteral("交班已保存") },
        { "open shift's report", [&] { ReceiptPrinter::printLines(report); }, QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TipManager::instance()->clearHistory();
        c.print();
        QTRY_VERIFY(hasCaption("小票未打印"));
        const auto all = tips();
        const auto tip = std::find_if(
            all.begin(), all.end(), [](const TipManager::Tip& t) { return t.caption == QStringLiteral("小票未打印"); });
        ASSERT_NE(tip, all.end());
        EXPECT_TRUE(tip->text.contains(QStringLiteral("拒绝连接"))) << tip->text.toStdString();
        EXPECT_TRUE(tip->text.endsWith(QStringLiteral("请检查打印机后重新打印"))) << tip->text.toStdString();
        // Each of the three phrases may appear only in its own case's tip.
        for (const QString& kept :
            { QStringLiteral("销售已保存"), QStringLiteral("退货已保存"), QStringLiteral("交班已保存") })
            EXPECT_EQ(tip->text.contains(kept), kept == c.kept) << tip->text.toStdString();
    }
}

class EscPosSettings : public PayFixture {
protected:
    QString key(const char* k)
    {
        return ReadIniString(configPath(), QStringLiteral("Receipt"), QString::fromLatin1(k));
    }
    // Raw file contents, for comparing the file before and after a save. The string is empty if
    // the file cannot be opened.
    QString configText()
    {
        QFile f(configPath());
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }
};

TEST_F(EscPosSettings, PrinterPaperAndDrawerAreShownAndSaved)
{
    TFormPrintSetting form;
    // Named controls, each with its caption label as buddy.
    const std::pair<const char*, const char*> controls[] = {
        { "edt_printer", "lbl_printer" },
        { "cbb_paperwidth", "lbl_paperwidth" },
        { "CheckBox_cashdrawer", "lbl_cashdrawer" },
    };
    for (const auto& [control, label] : controls) {
        QWidget* w = form.findChild<QWidget*>(QString::fromLatin1(control));
        auto* l = form.findChild<QLabel*>(QString::fromLatin1(label));
        ASSERT_TRUE(w && l) << control;
        EXPECT_EQ(l->buddy(), w) << control;
    }
    EXPECT_EQ(form.lbl_printer->text(), QStringLiteral("小票打印机:"));
    // The added rows leave the window at its size.
    form.show();
    // The window keeps a fixed 510 × 363 size, and its minimum height hint must not exceed 363.
    EXPECT_EQ(form.size(), QSize(510, 363));
    EXPECT_LE(form.minimumSizeHint().height(), 363);

    struct Case {
        QString printer, paperwidth, cashdrawer;
        QString shownPaper;
        bool drawer;
    };
    // Empty keys show 58 mm with the drawer off. A width of 76, which the form does not offer,
    // also shows 58.
    const Case cases[] = {
        { QString(), QString(), QString(), QStringLiteral("58"), false },
        { QStringLiteral("escpos://192.168.1.50:9100"), QStringLiteral("80"), QStringLiteral("1"), QStringLiteral("80"),
            true },
        { QStringLiteral("escpos:/dev/usb/lp0"), QStringLiteral("76"), QStringLiteral("0"), QStringLiteral("58"),
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printer.toStdString());
        WriteIniString(configPath(), QStringLiteral("Receipt"), QStringLiteral("printer"), c.printer);
        WriteIniString(configPath(), QStringLiteral("Receipt"), QStringLiteral("paperwidth"), c.paperwidth);
        WriteIniString(configPath(), QStringLiteral("Receipt"), QStringLiteral("cashdrawer"), c.cashdrawer);
        form.LoadSettings();
        EXPECT_EQ(form.edt_printer->text(), c.printer);
        EXPECT_EQ(form.cbb_paperwidth->currentData().toString(), c.shownPaper);
        EXPECT_EQ(form.CheckBox_cashdrawer->isChecked(), c.drawer);
    }

    form.edt_printer->clear();
    // The surrounding spaces are trimmed before saving.
    QTest::keyClicks(form.edt_printer, QStringLiteral(" escpos-cups:POS80 "));
    form.cbb_paperwidth->setCurrentIndex(form.cbb_paperwidth->findData(QStringLiteral("80")));
    form.CheckBox_cashdrawer->setChecked(true);
    form.scGPEdit_title->setText(QStringLiteral("新店"));
    QTest::mouseClick(form.btn_sava, Qt::LeftButton);
    EXPECT_TRUE(hasTip(QStringLiteral("提示"), QStringLiteral("小票配置信息保存成功!")));
    EXPECT_EQ(key("printer"), QStringLiteral("escpos-cups:POS80"));
    EXPECT_EQ(key("paperwidth"), QStringLiteral("80"));
    EXPECT_EQ(key("cashdrawer"), QStringLiteral("1"));
    EXPECT_EQ(key("title"), QStringLiteral("新店"));
    const ReceiptSettings read = ReceiptSettings::load(configPath());
    EXPECT_EQ(read.paperWidthMm(), 80);
    EXPECT_TRUE(read.drawer());

    // A cleared printer field saves an empty value, and an unchecked drawer saves "0" rather than
    // an empty value.
    form.CheckBox_cashdrawer->setChecked(false);
    form.edt_printer->clear();
    QTest::mouseClick(form.btn_sava, Qt::LeftButton);
    EXPECT_EQ(key("printer"), QString());
    EXPECT_EQ(key("cashdrawer"), QStringLiteral("0"));
}

TEST_F(EscPosSettings, PrinterThatNamesNoneIsRefusedAndNothingIsWritten)
{
    TFormPrintSetting form;
    form.LoadSettings();
    form.scGPEdit_title->setText(QStringLiteral("新店"));
    // The port part is not a number, so the address names no printer.
    form.edt_printer->setText(QStringLiteral("escpos://printer:port"));
    // Snapshot of the file before saving. It must be unchanged afterwards, even though the title
    // was edited too.
    const QString before = configText();
    QTest::mouseClick(form.btn_sava, Qt::LeftButton);
    EXPECT_TRUE(hasTip(QStringLiteral("警告"), QStringLiteral("小票打印机格式有误,保存失败!")));
    EXPECT_FALSE(hasTip(QStringLiteral("提示"), QStringLiteral("小票配置信息保存成功!")));
    EXPECT_EQ(configText(), before);
}
