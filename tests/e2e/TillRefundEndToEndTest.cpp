// The journal, reprints and refunds of account mode against the real server: sale
// numbers on receipts, the day's list and finding a sale, the audited reprint from what
// the server stored, refunds made once whatever the network loses, the owner's PIN at a
// cashier's till, and two tills returning the same line.
#include "RealShopServer.h"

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
#include "sales/RemoteSalePosting.h"
#include "sales/SaleHandOver.h"
#include "sales/UnitToPay.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {
const char* kCola = "6901234567892";
const char* kBread = "6900000000028";
const char* kMember = "13912345678";
} // namespace

class TillRefund : public EndToEnd {
protected:
    void SetUp() override
    {
        EndToEnd::SetUp();
        m_limits = EscPosPort::limits();
        EscPosPort::setLimits({ 300, 1000 });
        addGoods(kCola, "可乐", "3.5", "3", 10);
        addGoods(kBread, "面包", "20", "19.5", 5);
        ASSERT_EQ(statusOf(shop->call("pcSetAddUser", kBoss, { { "viphone", kMember } })), "200");
        WriteIniString(configPath(), "Receipt", "printer", printer.address());
        WriteIniString(configPath(), "Receipt", "cashdrawer", "1");
        accountSession(kCashier, "pay");
    }
    void TearDown() override
    {
        EscPosPort::finish(0);
        proxy.reset();
        EndToEnd::TearDown();
        EscPosPort::setLimits(m_limits);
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

    FakeEscPosPrinter printer;
    std::unique_ptr<FaultProxy> proxy;

private:
    EscPosPort::Limits m_limits;
};

// The receipt of an account-mode sale ends with the server's order id, as text and as a
// barcode; while the server has not taken the sale, with the sale id, which the barcode
// still carries on a 58 mm receipt.
TEST_F(TillRefund, ReceiptCarriesTheOrderIdOrTheSaleIdWhileTheSaleWaits)
{
    proxy = std::make_unique<FaultProxy>(shop->port());
    ServerConfig::setBaseUrl(proxy->baseUrl());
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
