// The journal, reprints and refunds of account mode against the real server: sale
// numbers on receipts, the day's list and finding a sale, the audited reprint from what
// the server stored, refunds made once whatever the network loses, the owner's PIN at a
// cashier's till, and two tills returning the same line.
#include "TillWithPrinter.h"

#include "EscPosDecoder.h"
#include "FakeEscPosPrinter.h"
#include "FaultProxy.h"

#include "core/Clock.h"
#include "core/IniFile.h"
#include "core/Outbox.h"
#include "core/OutboxWorker.h"
#include "core/ServerConfig.h"
#include "core/Session.h"
#include "core/UDm.h"
#include "platform/EscPosPort.h"
#include "sales/RemoteSaleJournal.h"
#include "sales/RemoteSalePosting.h"
#include "sales/SaleHandOver.h"
#include "sales/UnitJournal.h"
#include "sales/UnitRefund.h"
#include "sales/UnitToPay.h"
#include "stats/RemoteStatistics.h"

#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

namespace {
const char* kCola = "6901234567892";
const char* kBread = "6900000000028";
const char* kMember = "13912345678";
} // namespace

class TillRefund : public TillWithPrinter {
protected:
    void SetUp() override
    {
        TillWithPrinter::SetUp();
        addGoods(kCola, "可乐", "3.5", "3", 10);
        addGoods(kBread, "面包", "20", "19.5", 5);
        ASSERT_EQ(statusOf(shop->call("pcSetAddUser", kBoss, { { "viphone", kMember } })), "200");
        accountSession(kCashier, "pay");
    }
    void TearDown() override
    {
        TillWithPrinter::TearDown();
        vipPhone.clear();
    }

    void addGoods(const char* code, const std::string& name, const std::string& price, const std::string& vip, int n)
    {
        ASSERT_EQ(
            statusOf(shop->call("pcAddGoods", kBoss,
                { { "name", name }, { "TypeId", "11" }, { "in_price", "1" }, { "price", price }, { "unit", "个" },
                    { "stock", std::to_string(n) }, { "bar_code", code }, { "is_vip", "1" }, { "vip_price", vip } })),
            "200");
    }

    // 2 x 可乐 and 1 x 面包 posted as the till posts a sale; the member pays 25.5 (and
    // earns 25 points), anybody else 27. The sale's number.
    QString sell(const QString& member = QString())
    {
        dm->con_main->exec(QStringLiteral("delete from pay"));
        seed().cartLine(kCola, "可乐", "3.5", "3", 2).cartLine(kBread, "面包", "20", "19.5", 1);
        const PostingResult r = RemoteSalePosting(session().user, *dm->qry_pay, *dm->con_main, dm->outbox.get())
                                    .post({ member, Amount::fromInt(27), Amount::parse(QStringLiteral("25.5")) });
        EXPECT_FALSE(r.kept) << r.why.toStdString();
        return r.saleNumber;
    }

    long long stock(const char* code) const
    {
        return shop->scalar(std::string("select stock from goods where bar_code = '") + code + "'");
    }
    long long points() const { return shop->scalar("select points from members where phone = '13912345678'"); }
    long long refunds() const { return shop->scalar("select count(*) from refunds"); }

    std::unique_ptr<RemoteSaleJournal> journalOf(const QString& phone)
    {
        return std::make_unique<RemoteSaleJournal>(
            phone, phone == QLatin1String(kBoss), *dm->con_main, dm->outbox.get());
    }

    static void scan(QLineEdit* field, const QString& code)
    {
        field->setFocus();
        QTest::keyClicks(field, code);
        QTest::keyClick(field, Qt::Key_Return);
    }

    QStringList printedLines(int job)
    {
        EXPECT_TRUE(printer.waitForJobs(job + 1, kWaitMs));
        return job < printer.jobs().size() ? decodeEscPos(printer.jobs()[job]).lines : QStringList();
    }
};

// The receipt of an account-mode sale ends with the server's order id, as text and as a
// barcode; while the server has not taken the sale, with the sale id, which the barcode
// still carries on a 58 mm receipt.
TEST_F(TillRefund, ReceiptCarriesTheOrderIdOrTheSaleIdWhileTheSaleWaits)
{
    useProxy();
    for (const bool serverAnswers : { true, false }) {
        SCOPED_TRACE(serverAnswers ? "server answers" : "server unreachable");
        proxy->setRefusing(!serverAnswers);
        printer.clear();
        dm->con_main->exec(QStringLiteral("delete from pay"));
        seed().cartLine(kCola, "可乐", "3.5", "3", 2);
        vipPhone.clear();
        saleTotal = vipTotal = Amount::fromInt(7);
        auto w = std::make_unique<TFormToPay>();
        w->scGPEdit_sale->setText(QStringLiteral("7"));
        w->scGPButton_xiaopiao->setEnabled(false);
        w->show();
        QApplication::setActiveWindow(w.get());
        QTest::keyClicks(w->scGPEdit_shishou, QStringLiteral("10"));
        QTest::keyClick(w->scGPEdit_shishou, Qt::Key_Return);
        QTest::mouseClick(w->scGPButton_fukuan, Qt::LeftButton);
        ASSERT_TRUE(w->scGPButton_xiaopiao->isEnabled());
        QTest::mouseClick(w->scGPButton_xiaopiao, Qt::LeftButton);
        // The drawer's kick, then the receipt.
        ASSERT_TRUE(printer.waitForJobs(2, kWaitMs));
        const EscPosDecoded receipt = decodeEscPos(printer.jobs()[1]);
        ASSERT_FALSE(receipt.lines.isEmpty());
        const QString number = receipt.lines.last().mid(3);
        EXPECT_EQ(receipt.lines.last().left(3), QStringLiteral("单号:"));
        if (serverAnswers) {
            EXPECT_EQ(number.toLongLong(), shop->scalar("select max(id) from orders"));
        } else {
            const std::vector<Outbox::Entry> waiting = Outbox(*dm->con_main).open();
            ASSERT_EQ(waiting.size(), 1u);
            EXPECT_EQ(number, waiting[0].saleId);
        }
        // The barcode: the one picture of the receipt, with black in it.
        ASSERT_EQ(receipt.images.size(), 1);
        const QImage bars = receipt.images[0];
        int black = 0;
        for (int x = 0; x < bars.width(); ++x)
            black += bars.pixelIndex(x, bars.height() / 3) == Qt::color1;
        EXPECT_GT(black, 40);
        w->close();
    }
    proxy->setRefusing(false);
    QTRY_VERIFY(Outbox(*dm->con_main).waitingCount() == 0);
}

// A cashier's journal is today's sales of the shop, newest first; a sale is found by its
// number, its member's phone or its amount, and shows its lines. Another day is the
// owner's to read.
TEST_F(TillRefund, JournalListsTodaysSalesAndFindsOneByNumberPhoneOrAmount)
{
    const QString plain = sell();
    const QString member = sell(QString::fromLatin1(kMember));
    TFormJournal w;
    w.show();
    ASSERT_EQ(w.lv_xiaoshou->topLevelItemCount(), 2);
    EXPECT_EQ(w.lv_xiaoshou->topLevelItem(0)->text(TFormJournal::ColNumber), member);
    EXPECT_EQ(w.lv_xiaoshou->topLevelItem(0)->text(TFormJournal::ColAmount), QStringLiteral("25.5"));
    EXPECT_EQ(w.lv_xiaoshou->topLevelItem(0)->text(TFormJournal::ColMember), QString::fromLatin1(kMember));
    EXPECT_EQ(w.lv_xiaoshou->topLevelItem(1)->text(TFormJournal::ColAmount), QStringLiteral("27"));
    EXPECT_EQ(w.lv_xiaoshou->topLevelItem(1)->text(TFormJournal::ColPayment), QStringLiteral("现金"));
    EXPECT_EQ(w.lv_xiaoshou->topLevelItem(1)->text(TFormJournal::ColStatus), QStringLiteral("已售"));
    EXPECT_EQ(w.lbl_yeshu->text(), QStringLiteral("第1/1页 共2笔"));

    // The receipt's barcode typed by the scanner: the sale and its lines.
    scan(w.edt_chazhao, plain);
    EXPECT_EQ(w.selectedSale(), plain);
    ASSERT_EQ(w.lv_mingxi->topLevelItemCount(), 2);
    EXPECT_EQ(w.lv_mingxi->topLevelItem(0)->text(2), QStringLiteral("可乐"));
    EXPECT_EQ(w.lv_mingxi->topLevelItem(0)->text(3), QStringLiteral("3.5"));
    EXPECT_EQ(w.lv_mingxi->topLevelItem(0)->text(4), QStringLiteral("2"));
    const struct {
        QString text;
        QString found;
    } finds[] = { { QString::fromLatin1(kMember), member }, { QStringLiteral("25.5"), member },
        { QStringLiteral("27"), plain } };
    for (const auto& f : finds) {
        SCOPED_TRACE(f.text.toStdString());
        w.edt_chazhao->clear();
        scan(w.edt_chazhao, f.text);
        ASSERT_GE(w.lv_xiaoshou->topLevelItemCount(), 1);
        EXPECT_EQ(w.selectedSale(), f.found);
    }
    w.edt_chazhao->clear();
    scan(w.edt_chazhao, QStringLiteral("99999999"));
    EXPECT_TRUE(hasTip(QStringLiteral("销售记录"), QStringLiteral("没有找到相符的销售")));

    // A day it may not read, and one the server cannot be asked for, are not told as days
    // without sales.
    w.dtp_riqi->setDate(QDate::currentDate().addDays(-1));
    EXPECT_TRUE(hasBox(QStringLiteral("权限不足")));
    EXPECT_EQ(w.lv_xiaoshou->topLevelItemCount(), 0);
    EXPECT_EQ(w.lbl_yeshu->text(), QStringLiteral("未能读取销售记录"));
    ServerConfig::setBaseUrl(QStringLiteral("http://127.0.0.1:1/"));
    w.dtp_riqi->setDate(QDate::currentDate());
    EXPECT_EQ(w.lv_xiaoshou->topLevelItemCount(), 0);
    EXPECT_EQ(w.lbl_yeshu->text(), QStringLiteral("未能读取销售记录"));
    EXPECT_FALSE(w.btn_xiaye->isEnabled());
}

// "重打小票" prints what the server stored at the sale, after the prices have changed,
// marked as a reprint; the server has it in its audit.
TEST_F(TillRefund, ReprintPrintsTheStoredSaleAfterAPriceChangeAndIsAudited)
{
    const QString number = sell(QString::fromLatin1(kMember));
    addGoods(kBread, "面包", "99", "98", 1);
    const long long audited = shop->scalar("select count(*) from audit");
    TFormJournal w;
    scan(w.edt_chazhao, number);
    QTest::mouseClick(w.btn_chongda, Qt::LeftButton);
    const QStringList lines = printedLines(0);
    const QString text = lines.join(QLatin1Char('\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("重打 "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("会员价总金额:25.5元"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("19.5")));
    EXPECT_FALSE(text.contains(QStringLiteral("98")));
    EXPECT_TRUE(text.contains(QStringLiteral("操作员:138****0002")));
    EXPECT_EQ(lines.last(), QStringLiteral("单号:") + number);
    EXPECT_GT(shop->scalar("select count(*) from audit"), audited);
}

// A return of one of the sale's two lines: the stock and the member's points go back on
// the server, the cash comes out of the drawer once the server has made the refund, and
// the "退货单" is printed; the journal shows the refund and the sale partly returned, and
// the statistics the day's sales net of it.
TEST_F(TillRefund, OwnerReturnsOneOfTwoLinesStockPointsAndCashComeBack)
{
    accountSession(kBoss, "boss");
    const QString number = sell(QString::fromLatin1(kMember));
    EXPECT_EQ(stock(kCola), 8);
    EXPECT_EQ(points(), 25);
    TFormJournal journal;
    scan(journal.edt_chazhao, number);
    bool done = false;
    whenModalOf("TFormRefund", [&done](QWidget* shown) {
        auto* w = static_cast<TFormRefund*>(shown);
        ASSERT_EQ(w->lv_tuihuo->topLevelItemCount(), 2);
        EXPECT_EQ(w->quantityField(0)->maximum(), 2);
        EXPECT_TRUE(w->edt_mima->isHidden());
        QTest::keyClicks(w->quantityField(0), QStringLiteral("1"));
        EXPECT_EQ(w->lbl_jine->text(), QStringLiteral("退款金额:3元"));
        QTest::mouseClick(w->btn_queren, Qt::LeftButton);
        done = w->result().outcome == RefundResult::Outcome::Done;
    });
    QTest::mouseClick(journal.btn_tuihuo, Qt::LeftButton);
    ASSERT_TRUE(done);
    EXPECT_EQ(stock(kCola), 9);
    EXPECT_EQ(stock(kBread), 4);
    EXPECT_EQ(points(), 22);
    // The drawer opens for the cash paid back, then the refund slip comes out.
    ASSERT_TRUE(printer.waitForJobs(2, kWaitMs)) << printer.jobs().size();
    EXPECT_EQ(decodeEscPos(printer.jobs()[0]).kicks.size(), 1);
    const QStringList slip = decodeEscPos(printer.jobs()[1]).lines;
    EXPECT_TRUE(slip.first().contains(QStringLiteral("退货单")));
    EXPECT_TRUE(slip.contains(QStringLiteral("原单号:") + number));
    EXPECT_TRUE(slip.contains(QStringLiteral("退款金额:3元")));
    ASSERT_GE(journal.lv_xiaoshou->topLevelItemCount(), 2);
    EXPECT_TRUE(journal.lv_xiaoshou->topLevelItem(0)->text(TFormJournal::ColNumber).startsWith(QLatin1Char('R')));
    EXPECT_EQ(journal.lv_xiaoshou->topLevelItem(0)->text(TFormJournal::ColAmount), QStringLiteral("-3"));
    EXPECT_EQ(journal.lv_xiaoshou->topLevelItem(1)->text(TFormJournal::ColStatus), QStringLiteral("部分退货"));
    EXPECT_TRUE(Outbox(*dm->con_main).open().empty());
    // The statistics window shows the day's sales as the server counts them: net of it.
    const RemoteStatistics::Figures today = RemoteStatistics(session().user).today();
    ASSERT_TRUE(today.ok);
    EXPECT_EQ(Amount::parse(today.sales), Amount::parse(QStringLiteral("22.5")));
}

// The refund's answer is lost after the server made it: nothing is paid back until the
// till has the answer, and the refund sent again under its refund id is made once.
TEST_F(TillRefund, RefundWhoseAnswerIsLostIsMadeOnceAndPaidOnlyAfterTheAnswer)
{
    accountSession(kBoss, "boss");
    const QString number = sell();
    useProxy();
    proxy->script("pcSaleRefund", { FaultProxy::Fault::DropReply });
    auto journal = journalOf(QString::fromLatin1(kBoss));
    TFormRefund w(*journal, *journal->sale(number).sale);
    w.quantityField(0)->setValue(1);
    QTest::mouseClick(w.btn_queren, Qt::LeftButton);
    EXPECT_EQ(w.result().outcome, RefundResult::Outcome::NothingToReturn); // nothing done yet
    EXPECT_TRUE(boxes().size() > 0 && boxes().last().text.contains(QStringLiteral("退货已保存在本机")));
    EXPECT_FALSE(w.quantityField(0)->isEnabled());
    EXPECT_EQ(printer.jobs().size(), 0);
    EXPECT_EQ(stock(kCola), 9); // the server made it; the till does not know yet
    // Asked again: the same refund, answered as it was made.
    QTest::mouseClick(w.btn_queren, Qt::LeftButton);
    EXPECT_EQ(w.result().outcome, RefundResult::Outcome::Done);
    EXPECT_GE(proxy->forwarded("pcSaleRefund"), 2);
    EXPECT_EQ(stock(kCola), 9);
    EXPECT_EQ(w.result().amount.toString(), QStringLiteral("3.5"));
    ASSERT_TRUE(printer.waitForJobs(2, kWaitMs)) << printer.jobs().size();
    EXPECT_EQ(decodeEscPos(printer.jobs()[0]).kicks.size(), 1);
    EXPECT_TRUE(Outbox(*dm->con_main).open().empty());
}

// At a cashier's till a refund needs the owner's phone and PIN: a wrong PIN is refused
// with the server's message and returns nothing; the right one returns the goods. The
// PIN is kept nowhere on the till.
TEST_F(TillRefund, CashiersTillRefundsOnlyWithTheOwnersPin)
{
    const QString number = sell();
    auto journal = journalOf(QString::fromLatin1(kCashier));
    TFormRefund w(*journal, *journal->sale(number).sale);
    EXPECT_FALSE(w.edt_mima->isHidden());
    w.quantityField(1)->setValue(1);
    QTest::mouseClick(w.btn_queren, Qt::LeftButton);
    EXPECT_TRUE(hasBox(QStringLiteral("请输入店主手机号和密码")));
    QTest::keyClicks(w.edt_dianzhu, QString::fromLatin1(kBoss));
    QTest::keyClicks(w.edt_mima, QStringLiteral("9999"));
    QTest::mouseClick(w.btn_queren, Qt::LeftButton);
    ASSERT_FALSE(boxes().isEmpty());
    EXPECT_TRUE(boxes().last().text.startsWith(QStringLiteral("退货未完成:"))) << boxes().last().text.toStdString();
    EXPECT_NE(w.result().outcome, RefundResult::Outcome::Done);
    EXPECT_EQ(stock(kBread), 4);
    QTest::keyClicks(w.edt_mima, QStringLiteral("1234"));
    QTest::mouseClick(w.btn_queren, Qt::LeftButton);
    EXPECT_EQ(w.result().outcome, RefundResult::Outcome::Done);
    EXPECT_EQ(stock(kBread), 5);
    Query q(dm->con_main.get());
    q.setSql(QStringLiteral("select count(*) as n from outbox where request like '%pin%'"));
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("n")).asInteger(), 0);
}

// Two tills return the same line at once: the second finds less left than its window
// showed and is told which line, and no more than was sold comes back.
TEST_F(TillRefund, SecondTillOverWhatIsLeftIsToldTheLineAndReturnsNothing)
{
    accountSession(kBoss, "boss");
    const QString number = sell();
    auto first = journalOf(QString::fromLatin1(kBoss));
    TFormRefund w(*first, *first->sale(number).sale);
    w.quantityField(0)->setValue(2);
    // The other till, with its own database and outbox.
    const QString file = appDir() + QStringLiteral("/other-till.db");
    {
        Database other(file);
        OutboxWorker worker(file);
        worker.start();
        RemoteSaleJournal second(QString::fromLatin1(kBoss), true, other, &worker);
        ASSERT_TRUE(second.sale(number).sale);
        EXPECT_EQ(second.refund(number, { { 1, 1 } }).outcome, RefundResult::Outcome::Done);
        worker.stop();
    }
    QTest::mouseClick(w.btn_queren, Qt::LeftButton);
    EXPECT_TRUE(hasBox(QStringLiteral("第1行的退货数量超过可退数量,未退货")));
    EXPECT_EQ(stock(kCola), 9);
    EXPECT_EQ(printer.jobs().size(), 0);
    // Nothing of it stays in the outbox to count as refused.
    EXPECT_EQ(Outbox(*dm->con_main).refusedCount(), 0);
}
