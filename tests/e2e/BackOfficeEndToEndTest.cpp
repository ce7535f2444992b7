// Member management, statistics and attendance against the real server.
#include "FaultProxy.h"
#include "RealShopServer.h"

#include "attendance/UnitExchange.h"
#include "core/ServerConfig.h"
#include "core/Session.h"
#include "members/UnitVip.h"
#include "gui/ReportList.h"
#include "stats/UnitData.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {
void type(QLineEdit* e, const QString& text)
{
    e->clear();
    QTest::keyClicks(e, text);
}

QStringList rows(const ReportList* list)
{
    QStringList out;
    for (int r = 0; r < list->rowCount(); ++r)
        out << QStringList { list->cell(r, 0), list->cell(r, 1), list->cell(r, 2), list->cell(r, 3) }.join("|");
    return out;
}

std::string points(const RealShopServer& shop, const char* member)
{
    const auto r = shop.call("pcIntegralQuery", QStringLiteral("13800000001"), { { "viphone", member } });
    return statusOf(r) == "200" ? r["msg"]["inttegral"].get<std::string>() : statusOf(r);
}
}

TEST_F(EndToEnd, MembersAreManagedOnTheServer)
{
    const char* member = "13912345678";
    accountSession(kBoss, "boss");
    QPointer<TFormVip> w = new TFormVip;
    w->show();
    type(w->edt_tianjia, member);
    w->btn_tianjia->click();
    EXPECT_TRUE(hasTip("提示", "会员添加成功"));
    w->btn_tianjia->click();
    EXPECT_TRUE(hasTip("提示", "会员已存在,添加失败"));
    EXPECT_EQ(points(*shop, member), "0");

    type(w->edt_chazhao, member);
    type(w->edt_shezhi, "120");
    w->btn_shezhi->click();
    EXPECT_TRUE(hasTip("提示", "会员积分设置成功!"));
    EXPECT_EQ(points(*shop, member), "120");
    type(w->edt_duihuan, "45");
    w->btn_duihuan->click();
    EXPECT_TRUE(hasTip("提示", "会员积分兑换成功!"));
    EXPECT_EQ(w->lbl_jifen->text(), "当前会员的积分值:75");
    EXPECT_EQ(points(*shop, member), "75");
    type(w->edt_duihuan, "76");
    w->btn_duihuan->click();
    EXPECT_TRUE(hasTip("提示", "兑换值 > 剩余积分值!"));
    EXPECT_EQ(points(*shop, member), "75");
    w->close();

    // A cashier redeems too; deleting is the owner's.
    accountSession(kCashier, "pay");
    TipManager::instance()->clearHistory();
    w = new TFormVip;
    w->show();
    type(w->edt_chazhao, member);
    w->btn_chazhao->click();
    EXPECT_EQ(w->lbl_jifen->text(), "当前会员的积分值:75");
    type(w->edt_duihuan, "5");
    w->btn_duihuan->click();
    EXPECT_EQ(points(*shop, member), "70");
    w->close();

    accountSession(kBoss, "boss");
    w = new TFormVip;
    w->show();
    type(w->edt_shanchu, member);
    w->btn_shanchu->click();
    EXPECT_TRUE(hasTip("提示", "会员删除成功"));
    w->btn_shanchu->click();
    EXPECT_TRUE(hasTip("提示", "会员删除失败"));
    EXPECT_EQ(points(*shop, member), "401");
    w->close();
}

// Two tills change one member: the owner's till sets the points it showed, while a
// cashier's till has redeemed some since. The owner's change is refused, the owner sees
// the balance as it is now, and the redemption is not lost.
TEST_F(EndToEnd, PointsSetFromAShownBalanceThatChangedSinceAreNotWritten)
{
    const char* member = "13912345678";
    ASSERT_EQ(statusOf(shop->call("pcSetAddUser", kBoss, { { "viphone", member } })), "200");
    ASSERT_EQ(statusOf(shop->call("pcSetIntegral", kBoss, { { "viphone", member }, { "integral", "100" } })), "200");

    accountSession(kBoss, "boss");
    QPointer<TFormVip> owner = new TFormVip;
    owner->show();
    type(owner->edt_chazhao, member);
    owner->btn_chazhao->click();
    EXPECT_EQ(owner->lbl_jifen->text(), "当前会员的积分值:100");

    accountSession(kCashier, "pay");
    QPointer<TFormVip> cashier = new TFormVip;
    cashier->show();
    type(cashier->edt_chazhao, member);
    type(cashier->edt_duihuan, "30");
    cashier->btn_duihuan->click();
    EXPECT_EQ(cashier->lbl_jifen->text(), "当前会员的积分值:70");
    EXPECT_EQ(points(*shop, member), "70");

    // The owner meant 100 + 50.
    accountSession(kBoss, "boss");
    TipManager::instance()->clearHistory();
    type(owner->edt_shezhi, "150");
    owner->btn_shezhi->click();
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].caption, "提示");
    EXPECT_EQ(boxes()[0].text, "会员积分已变化,当前积分值:70,本次未设置,请核对后重新设置!");
    EXPECT_EQ(owner->lbl_jifen->text(), "当前会员的积分值:70");
    EXPECT_FALSE(hasTip("提示", "会员积分设置成功!"));
    EXPECT_EQ(points(*shop, member), "70");

    // Set again with the balance now in view, it is written.
    type(owner->edt_shezhi, "120");
    owner->btn_shezhi->click();
    EXPECT_TRUE(hasTip("提示", "会员积分设置成功!"));
    EXPECT_EQ(owner->lbl_jifen->text(), "当前会员的积分值:120");
    EXPECT_EQ(points(*shop, member), "120");
    EXPECT_EQ(boxes().size(), 1);
    owner->close();
    cashier->close();
}

TEST_F(EndToEnd, StatisticsShowTheSalesTheServerRecorded)
{
    for (const auto& [code, name] : { std::pair { "6901234567892", "可乐" }, std::pair { "6900000000011", "口香糖" },
             std::pair { "6900000000028", "纸巾" } }) {
        ASSERT_EQ(statusOf(shop->call("pcAddGoods", kBoss,
                      { { "name", name }, { "TypeId", "11" }, { "in_price", "0.5" }, { "price", "0.025" },
                          { "unit", "个" }, { "stock", "10" }, { "bar_code", code } })),
            "200");
    }
    // Two tills' sales: 0.1 + 0.2 must read 0.3 (the second with a no-code line priced at the till).
    ASSERT_EQ(statusOf(shop->call("pcPayOutStock", kCashier,
                  { { "orderdesc", "6901234567892x3*6900000000011x1" }, { "allprice", "0.1" } })),
        "200");
    ASSERT_EQ(statusOf(shop->call("pcPayOutStock", kBoss,
                  { { "orderdesc", "6901234567892x1*0000000000000x1" }, { "allprice", "0.2" } })),
        "200");

    accountSession(kBoss, "boss");
    QPointer<TFormData> w = new TFormData;
    w->show();
    w->scGPButton_huoqu->click();
    EXPECT_TRUE(tips().isEmpty()) << tips().size();
    EXPECT_EQ(rows(w->lv_top_date), (QStringList { "1|6901234567892|可乐|4", "2|6900000000011|口香糖|1" }));
    EXPECT_EQ(rows(w->lv_down_date).first(), "1|6900000000028|纸巾|0");
    EXPECT_EQ(w->scGPEdit_day_out->text(), "0.3");
    EXPECT_EQ(w->scGPEdit_yue_out->text(), "0.3");
    EXPECT_EQ(w->scGPEdit_ji_out->text(), "0.3");
    EXPECT_EQ(w->scGPEdit_day_in->text(), "15");
    w->close();
}

TEST_F(EndToEnd, ClockInThenOneClockOutADay)
{
    accountSession(kCashier, "pay");
    QPointer<TFormExchange> w = new TFormExchange;
    w->show();
    w->Button_daka->click();
    EXPECT_EQ(w->Label_daka->text(), "打卡状态:已打卡");
    w->Button_daka->click(); // a second clock-in: the server says so with 401
    EXPECT_EQ(w->Label_daka->text(), "打卡状态:已打卡");
    EXPECT_TRUE(tips().isEmpty());
    w->Button_chaxun->click();
    ASSERT_EQ(w->lv_old_date->rowCount(), 1);
    EXPECT_EQ(w->lv_old_date->cell(0, 1), QDate::currentDate().toString("yyyy/MM/dd"));
    EXPECT_EQ(w->lv_old_date->cell(0, 3), "");
    w->close();

    // Clock-out through the shift button ends the program.
    auto* main = new QMainWindow;
    QPointer<QMainWindow> mainGuard(main);
    main->show();
    bool stateShown = false;
    QTimer::singleShot(0, main, [&, main] {
        whenModalShown([&](QWidget* modal) {
            auto* x = qobject_cast<TFormExchange*>(modal);
            ASSERT_NE(x, nullptr);
            stateShown = x->Label_daka->text() == "打卡状态:已打卡";
            x->Button_exit->click();
        });
        openShiftHandover(main);
    });
    QTimer guard;
    guard.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        QApplication::exit(99);
    });
    guard.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(stateShown);
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].text, "下班打卡成功");
    delete mainGuard.data();

    // The second clock-out of the day is beyond the limit.
    w = new TFormExchange;
    w->show();
    w->Button_exit->click();
    EXPECT_TRUE(hasTip("下班打卡失败", "下班次数超出限制或数据连接异常!"));
    EXPECT_EQ(boxes().size(), 1);
    w->close();

    // The owner sees the staff list and the cashier's day.
    accountSession(kBoss, "boss");
    w = new TFormExchange;
    w->prepare();
    w->show();
    w->Button_mingdan->click();
    EXPECT_EQ(w->cbb_chaxun->count(), 3);
    w->cbb_chaxun->setCurrentText(kCashier);
    w->Button_kaishichaxun->click();
    ASSERT_EQ(w->lv_old_date->rowCount(), 1);
    EXPECT_FALSE(w->lv_old_date->cell(0, 3).isEmpty());
    w->close();
}

// The server takes the clock-out and the reply is lost: the window says the connection
// failed, and the cashier's second press is answered as the first was, so the day ends as
// with any clock-out instead of "the day's clock-outs are used up".
TEST_F(EndToEnd, AClockOutWhoseReplyWasLostEndsTheDayWhenPressedAgain)
{
    ASSERT_EQ(statusOf(shop->call("pcGoClick", kCashier)), "200");
    FaultProxy proxy(shop->port());
    ServerConfig::setBaseUrl(proxy.baseUrl());
    accountSession(kCashier, "pay");
    QPointer<TFormExchange> w = new TFormExchange;
    w->show();
    proxy.script("pcLoginOut", { FaultProxy::Fault::DropReply });
    w->Button_exit->click();
    EXPECT_TRUE(hasTip("连接异常", "异常状态"));
    EXPECT_TRUE(boxes().isEmpty());
    const nlohmann::json log = shop->call("pcQueryLog", kCashier);
    ASSERT_EQ(log["phone"].size(), 1u);
    EXPECT_NE(log["phone"][0]["login_out_time"], "") << "the server took it";

    w->Button_exit->click();
    EXPECT_EQ(proxy.forwarded("pcLoginOut"), 2);
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].text, "下班打卡成功");
    // The clock-out ends the program, as the first would have.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(99); });
    guard.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    delete w.data();
}

// A member added, and later deleted, with the reply lost each time: pressed again, the
// owner is told what the server did the first time, not "exists" or "delete failed".
TEST_F(EndToEnd, AMemberAddedOrDeletedWhoseReplyWasLostIsToldDoneWhenPressedAgain)
{
    const char* member = "13912345678";
    FaultProxy proxy(shop->port());
    ServerConfig::setBaseUrl(proxy.baseUrl());
    accountSession(kBoss, "boss");
    QPointer<TFormVip> w = new TFormVip;
    w->show();
    const struct {
        const char* endpoint;
        QLineEdit* field;
        QPushButton* button;
        const char* done;
        const char* exists; // the member after it: "0" points, or "401" none
    } cases[] = {
        { "pcSetAddUser", w->edt_tianjia, w->btn_tianjia, "会员添加成功", "0" },
        { "pcSetDelUser", w->edt_shanchu, w->btn_shanchu, "会员删除成功", "401" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint);
        type(c.field, member);
        proxy.script(c.endpoint, { FaultProxy::Fault::DropReply });
        c.button->click();
        ASSERT_FALSE(tips().isEmpty());
        EXPECT_EQ(tips().last().text, "服务器连接失败");
        EXPECT_EQ(points(*shop, member), c.exists) << "the server did it";
        c.button->click();
        EXPECT_EQ(proxy.forwarded(c.endpoint), 2);
        EXPECT_EQ(tips().last().text, c.done);
        EXPECT_EQ(points(*shop, member), c.exists) << "and did it once";
    }
    w->close();
}

// The server takes the redeemed points and the reply is lost: the display says the balance
// is not known, and the cashier redeems the same points again, which the server knows by
// the change's key and takes once.
TEST_F(EndToEnd, PointsRedeemedWhoseReplyWasLostAreTakenOnceWhenRedeemedAgain)
{
    const char* member = "13912345678";
    ASSERT_EQ(statusOf(shop->call("pcSetAddUser", kBoss, { { "viphone", member } })), "200");
    ASSERT_EQ(statusOf(shop->call("pcSetIntegral", kBoss, { { "viphone", member }, { "integral", "100" } })), "200");
    FaultProxy proxy(shop->port());
    ServerConfig::setBaseUrl(proxy.baseUrl());
    accountSession(kCashier, "pay");
    QPointer<TFormVip> cashier = new TFormVip;
    cashier->show();
    type(cashier->edt_chazhao, member);
    type(cashier->edt_duihuan, "30");

    proxy.script("pcSetIntegral", { FaultProxy::Fault::DropReply });
    cashier->btn_duihuan->click();
    EXPECT_EQ(cashier->lbl_jifen->text(), "当前会员的积分值:?");
    EXPECT_EQ(points(*shop, member), "70") << "the server took them";
    cashier->btn_duihuan->click();
    EXPECT_EQ(proxy.forwarded("pcSetIntegral"), 2);
    EXPECT_TRUE(hasTip("提示", "会员积分兑换成功!"));
    EXPECT_EQ(cashier->lbl_jifen->text(), "当前会员的积分值:70");
    EXPECT_EQ(points(*shop, member), "70") << "and took them once";

    // Once the server has answered, the same redemption again is one of its own.
    cashier->btn_duihuan->click();
    EXPECT_EQ(cashier->lbl_jifen->text(), "当前会员的积分值:40");
    EXPECT_EQ(points(*shop, member), "40");
    cashier->close();
}
