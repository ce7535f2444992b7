/*
 * Drives the statistics window TFormData end to end. Each test seeds local sales and stock-in rows
 * or scripts server replies, opens the window and clicks its fetch button. It then compares the
 * six amount fields, the two ranking lists and the tips raised. The fixture holds the window in a
 * QPointer, so open() must run before fields(), presetFields() or fetch(). The last tests cover
 * the staff ranking window TFormSell, opening both windows from the stock-in window, and the
 * controls each window declares.
 */
#include "FormControls.h"
#include "StatsFixture.h"

#include "gui/ReportList.h"
#include "stats/UnitData.h"
#include "stats/UnitSell.h"
#include "stock/UnitEnter.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

class DataWindow : public StatsFixture {
protected:
    // Creates and shows a fresh window on each call. Every helper below reads m_form, so a test
    // calls this first.
    TFormData& open()
    {
        m_form = new TFormData; // TearDown frees it
        m_form->show();
        return *m_form;
    }

    QStringList fields() const
    {
        QStringList out;
        // Reads the six amounts in the fixed order day_in, day_out, yue_in, yue_out, ji_in,
        // ji_out, which is the order of every expected list below.
        for (const QLineEdit* e : { m_form->scGPEdit_day_in, m_form->scGPEdit_day_out, m_form->scGPEdit_yue_in,
                 m_form->scGPEdit_yue_out, m_form->scGPEdit_ji_in, m_form->scGPEdit_ji_out })
            out << e->text();
        return out;
    }

    void presetFields(const QString& text)
    {
        // Fills every field with a marker, so a test can see which fields a fetch leaves
        // untouched.
        for (QLineEdit* e : { m_form->scGPEdit_day_in, m_form->scGPEdit_day_out, m_form->scGPEdit_yue_in,
                 m_form->scGPEdit_yue_out, m_form->scGPEdit_ji_in, m_form->scGPEdit_ji_out })
            e->setText(text);
    }

    static QStringList rows(const ReportList* list)
    {
        QStringList out;
        // Flattens each row's first four cells into "rank|code|name|quantity", such as
        // "1|690003|果汁|4".
        for (int r = 0; r < list->rowCount(); ++r)
            out << QStringList { list->cell(r, 0), list->cell(r, 1), list->cell(r, 2), list->cell(r, 3) }.join("|");
        return out;
    }

    void fetch() { m_form->scGPButton_huoqu->click(); }

    QPointer<TFormData> m_form;
};

TEST_F(DataWindow, LocalEmptyRukuWithFilledChuku)
{
    // Two sales today, 0.1 and 0.2, plus 2.5 × 4 = 10 earlier this month. So day_out must be
    // exactly 0.3, and yue_out and ji_out 10.3. With no stock-in rows the tip is raised and the
    // three _in fields keep their marker, yet the sales fields and lists still fill.
    seed().sale("690001", "可乐", "0.1", 1, "2026/05/20 09:00:00");
    seed().sale("690002", "雪碧", "0.2", 1, "2026/05/20 09:30:00");
    seed().sale("690003", "果汁", "2.5", 4, "2026/05/02 12:00:00");
    TFormData& w = open();
    presetFields("earlier");
    fetch();
    EXPECT_EQ(tips(), (QList<TipManager::Tip> { { "提示", "入库数据库没有数据" } }));
    EXPECT_EQ(fields(), (QStringList { "earlier", "0.3", "earlier", "10.3", "earlier", "10.3" }));
    // Best sellers are by quantity descending, and the two quantity-1 lines keep their recorded
    // order. The worst-seller list runs the other way.
    EXPECT_EQ(rows(w.lv_top_date), (QStringList { "1|690003|果汁|4", "2|690001|可乐|1", "3|690002|雪碧|1" }));
    EXPECT_EQ(rows(w.lv_down_date), (QStringList { "1|690001|可乐|1", "2|690002|雪碧|1", "3|690003|果汁|4" }));
}

TEST_F(DataWindow, LocalSalesOnlyInAnEarlierMonthOfThisQuarter)
{
    // The only sale, 3 × 2 = 6, falls on the last second of the previous month, so only ji_out
    // gets it. day_out and yue_out are emptied, not zeroed. Stock-in of 1.5 × 10 = 15 today counts
    // in all three _in fields, while the January row lies in an earlier quarter.
    seed().sale("690001", "可乐", "3", 2, "2026/04/30 23:59:59");
    addRuku("1.5", 10, "2026/05/20 08:00:00");
    addRuku("2", 1, "2026/01/10 08:00:00");
    open();
    fetch();
    EXPECT_TRUE(tips().isEmpty());
    EXPECT_EQ(fields(), (QStringList { "15", "", "15", "", "15", "6" }));
}

TEST_F(DataWindow, LocalEmptyChukuLeavesSalesFieldsAndEmptiesLists)
{
    addRuku("1", 3, "2026/05/20 08:00:00");
    seed().sale("690001", "可乐", "3", 2, "2026/05/20 09:00:00");
    TFormData& w = open();
    fetch();
    ASSERT_EQ(w.lv_top_date->rowCount(), 1);
    EXPECT_EQ(fields(), (QStringList { "3", "6", "3", "6", "3", "6" }));

    // Empties chuku after a good fetch. The second fetch raises the tip and clears both lists, but
    // it leaves the six amounts from the first fetch.
    Query q(dm->con_main.get());
    q.setSql("delete from chuku");
    q.execute();
    fetch();
    EXPECT_EQ(tips(), (QList<TipManager::Tip> { { "提示", "销售数据库没有数据" } }));
    EXPECT_EQ(w.lv_top_date->rowCount(), 0);
    EXPECT_EQ(w.lv_down_date->rowCount(), 0);
    EXPECT_EQ(fields(), (QStringList { "3", "6", "3", "6", "3", "6" }));
}

TEST_F(DataWindow, LocalFetchTwiceGivesTheSameFiveRows)
{
    // Eight goods, each sold once with quantity i, so code and quantity match and both lists are
    // cut to five rows.
    for (int i = 1; i <= 8; ++i)
        seed().sale(QString::number(i), QStringLiteral("商品%1").arg(i), "1", i, "2026/05/20 09:00:00");
    TFormData& w = open();
    fetch();
    const QStringList top = rows(w.lv_top_date);
    const QStringList down = rows(w.lv_down_date);
    EXPECT_EQ(top, (QStringList { "1|8|商品8|8", "2|7|商品7|7", "3|6|商品6|6", "4|5|商品5|5", "5|4|商品4|4" }));
    EXPECT_EQ(down.size(), 5);
    EXPECT_EQ(down.first(), "1|1|商品1|1");
    // A second fetch must replace the rows rather than append to them.
    fetch();
    EXPECT_EQ(rows(w.lv_top_date), top);
    EXPECT_EQ(rows(w.lv_down_date), down);
}

TEST_F(DataWindow, CloseEmptiesEverything)
{
    seed().sale("690001", "可乐", "3", 2, "2026/05/20 09:00:00");
    TFormData& w = open();
    fetch();
    ASSERT_EQ(w.lv_top_date->rowCount(), 1);
    // The close button hides the window and blanks all six fields and both lists.
    w.scGPButton_guanbi->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(fields(), QStringList(6, QString()));
    EXPECT_EQ(w.lv_top_date->rowCount() + w.lv_down_date->rowCount(), 0);

    // Closed by Escape: emptied all the same.
    w.show();
    fetch();
    ASSERT_EQ(w.lv_top_date->rowCount(), 1);
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(fields(), QStringList(6, QString()));
    EXPECT_EQ(w.lv_top_date->rowCount() + w.lv_down_date->rowCount(), 0);
}

TEST_F(DataWindow, AccountFetchListsEveryEntryAndShowsNoAsZero)
{
    // In account mode the fetch asks the scripted server instead of the database.
    accountSession("13800000000");
    // Builds seven best-seller entries, codes 691 to 697 with num 9 down to 3, to show that
    // account mode lists every entry rather than five.
    std::string top = R"({"status":200,"top":[)";
    for (int i = 1; i <= 7; ++i)
        top += (i > 1 ? "," : "")
            + ("{\"bar_code\":\"69" + std::to_string(i) + "\",\"name\":\"商品\",\"num\":" + std::to_string(10 - i)
                + "}");
    top += "]}";
    server->setReply("pcTopsale", top);
    // Status may come as a string. A null name or a missing bar_code shows as an empty cell, and
    // num may be a string.
    server->setReply("pcLowsale", R"({"status":"200","low":[{"bar_code":"1","name":null,"num":"1"},{"num":2}]})");
    // "no" in place of an amount shows as 0. Here dsale "no" gives day_out 0 while inprice fills
    // day_in; for the month, msale fills yue_out and inprice "no" gives yue_in 0.
    server->setReply("pcDsale", R"({"status":200,"dsale":"no","inprice":12.5})");
    server->setReply("pcMsale", R"({"status":200,"msale":12.5,"inprice":"no"})");
    server->setReply("pcqsale", R"({"status":200,"qsale":"300","inprice":"120.75"})");
    TFormData& w = open();
    fetch();
    EXPECT_TRUE(tips().isEmpty());
    EXPECT_EQ(w.lv_top_date->rowCount(), 7);
    EXPECT_EQ(rows(w.lv_top_date).last(), "7|697|商品|3");
    EXPECT_EQ(rows(w.lv_down_date), (QStringList { "1|1||1", "2|||2" }));
    EXPECT_EQ(fields(), (QStringList { "12.5", "0", "0", "12.5", "120.75", "300" }));
    // Every request carries the same query string, and the five requests go out in this order.
    const QString tail = "?phone=13800000000&shop_id=1&tdsourcetag=s_pctim_aiomsg";
    EXPECT_EQ(server->targets(),
        (QStringList {
            "/pcTopsale" + tail, "/pcLowsale" + tail, "/pcDsale" + tail, "/pcMsale" + tail, "/pcqsale" + tail }));
    // A second fetch still shows seven rows, replacing those of the first.
    fetch();
    EXPECT_EQ(w.lv_top_date->rowCount(), 7);
}

TEST_F(DataWindow, AccountEmptyTopEndsTheFetch)
{
    accountSession();
    // An empty best-seller array raises the server tip and ends the fetch after one request. The
    // worst list and the fields stay as they were.
    server->setReply("pcTopsale", R"({"status":200,"top":[]})");
    server->setReply("pcLowsale", R"({"status":200,"low":[{"bar_code":"1","name":"a","num":1}]})");
    TFormData& w = open();
    presetFields("earlier");
    fetch();
    EXPECT_EQ(tips(), (QList<TipManager::Tip> { { "服务器连接异常", "数据采集不到" } }));
    EXPECT_EQ(server->targets().size(), 1);
    EXPECT_EQ(w.lv_down_date->rowCount(), 0);
    EXPECT_EQ(fields(), QStringList(6, "earlier"));

    // A missing array counts as an empty one, for the worst sellers as well.
    TipManager::instance()->clearHistory();
    server->setReply("pcTopsale", R"({"status":200,"top":[{"bar_code":"1","name":"a","num":1}]})");
    server->setReply("pcLowsale", R"({"status":200})");
    fetch();
    EXPECT_EQ(tips(), (QList<TipManager::Tip> { { "服务器连接异常", "数据采集不到" } }));
    EXPECT_EQ(w.lv_top_date->rowCount(), 1);
    // This fetch stops after the worst-seller step, before any amount request.
    EXPECT_EQ(server->count("pcDsale"), 0);
}

TEST_F(DataWindow, AccountRefusalsAndFailedRequestsGoOn)
{
    accountSession();
    // Status 500 for the best sellers and "401" for the month amounts are refusals. Even so, the
    // fetch goes on through all five requests.
    server->setReply("pcTopsale", R"({"status":500})");
    server->setReply("pcLowsale", R"({"status":200,"low":[{"bar_code":"1","name":"a","num":1}]})");
    // pcDsale unscripted: the request fails and the step is skipped silently.
    server->setReply("pcMsale", R"({"status":"401","msale":"5"})");
    server->setReply("pcqsale", R"({"status":200,"qsale":"7","inprice":"no"})");
    TFormData& w = open();
    presetFields("earlier");
    fetch();
    // Two tips are raised in this order. The best list stays empty while the worst list fills, and
    // only the quarter fields change, with inprice "no" shown as 0.
    EXPECT_EQ(tips(), (QList<TipManager::Tip> { { "提示", "数据为空" }, { "服务器连接异常", "数据采集不到" } }));
    EXPECT_EQ(w.lv_top_date->rowCount(), 0);
    EXPECT_EQ(w.lv_down_date->rowCount(), 1);
    EXPECT_EQ(fields(), (QStringList { "earlier", "earlier", "earlier", "earlier", "0", "7" }));
    EXPECT_EQ(server->targets().size(), 5);
}

TEST_F(DataWindow, AccountReplyThatIsNotJsonStopsTheFetch)
{
    accountSession();
    // A reply that is not JSON records one error and stops the fetch before the second request.
    server->setReply("pcTopsale", "<html>502</html>");
    TFormData& w = open();
    fetch();
    EXPECT_EQ(errors().size(), 1);
    EXPECT_EQ(server->targets().size(), 1);
    EXPECT_EQ(w.lv_top_date->rowCount(), 0);
}

TEST_F(DataWindow, StaffRankingWindowHasItsControlsAndFillsNothing)
{
    // The staff ranking window only shows its controls. Clicking its fetch button adds no row and
    // sends no request.
    TFormSell w;
    w.show();
    EXPECT_EQ(w.windowTitle(), "营业分析统计");
    EXPECT_EQ(w.ComboBox_type->currentText(), "日");
    EXPECT_EQ(w.ComboBox_type->count(), 3);
    w.Button_paiming->click();
    EXPECT_EQ(w.lv_top_date->rowCount(), 0);
    EXPECT_EQ(w.lv_top_date->horizontalHeaderItem(3)->text(), "销售额度");
    EXPECT_TRUE(server->targets().isEmpty());
}

TEST_F(DataWindow, OpenFromTheStockInWindowsBarForTheOwner)
{
    auto* enter = new TFormEnter; // TearDown frees it
    enter->show();
    QStringList opened;
    // Registers a check for the next modal window. The check records the title, confirms the
    // stock-in window is its parent, and closes it so click() returns; it is registered again
    // before each click.
    const auto expectModal = [&] {
        whenModalShown([&](QWidget* modal) {
            opened << modal->windowTitle();
            EXPECT_EQ(modal->parentWidget(), enter);
            modal->close();
        });
    };
    expectModal();
    enter->dxBarLargeButton2->click();
    expectModal();
    enter->dxBarLargeButton5->click();
    EXPECT_EQ(opened, (QStringList { "数据分析", "营业分析统计" }));
    // Besides the two modals, the clicks also show a message box with this text.
    EXPECT_TRUE(hasBox("此功能更新中"));

    // A session for the user "enter" does not open the data window. processEvents(350) gives a
    // modal time to appear before the test checks that none did and that the permission tip was
    // raised.
    localSession("enter");
    bool openedAnyway = false;
    whenModalShown(
        [&](QWidget* modal) {
            openedAnyway = true;
            modal->close();
        },
        300);
    enter->dxBarLargeButton2->click();
    processEvents(350);
    EXPECT_TRUE(hasTip("权限不足", "您的权限无法进行数据分析"));
    EXPECT_FALSE(openedAnyway);
}

TEST_F(DataWindow, HasEveryControlOfTheDescriptionWithItsCaption)
{
    const auto label = &QLabel::staticMetaObject;
    const auto edit = &QLineEdit::staticMetaObject;
    const auto list = &ReportList::staticMetaObject;
    const auto button = &QPushButton::staticMetaObject;
    // Each entry names the expected widget class, the object name and, where given, the caption.
    expectControls(&open(),
        {
            { label, "lbl_day_in", "今日进货额:" },
            { edit, "scGPEdit_day_in" },
            { label, "lbl_day_out", "今日销售额:" },
            { edit, "scGPEdit_day_out" },
            { label, "lbl_yue_in", "本月进货额:" },
            { edit, "scGPEdit_yue_in" },
            { label, "lbl_yue_out", "本月销售额:" },
            { edit, "scGPEdit_yue_out" },
            { label, "lbl_ji_in", "季度进货额:" },
            { edit, "scGPEdit_ji_in" },
            { label, "lbl_ji_out", "季度销售额:" },
            { edit, "scGPEdit_ji_out" },
            { label, "lbl_top", "畅销排名统计:" },
            { list, "lv_top_date" },
            { label, "lbl_down", "滞销排名统计:" },
            { list, "lv_down_date" },
            { button, "scGPButton_huoqu", "获取" },
            { button, "scGPButton_guanbi", "关闭" },
        });

    // The staff ranking window is checked the same way, without being shown.
    TFormSell sell;
    expectControls(&sell,
        {
            { &QGroupBox::staticMetaObject, "grp1", "营业员单体排名" },
            { label, "lbl1", "查询类型:" },
            { &QComboBox::staticMetaObject, "ComboBox_type" },
            { button, "Button_paiming", "获取" },
            { list, "lv_top_date" },
        });
}
