/*
 * Drives the member window TFormVip in local mode, where members are rows of huiyuan, and in
 * account mode, entered with accountSession, where members live on the shop server stub. Each test
 * seeds rows or scripts server replies, types into line edits with key events so the window's key
 * filter applies, and clicks a button. It then checks the balance label, the stored or served
 * balance, the requests sent, and what the user saw: message boxes, tips or error dialogs recorded
 * by TestEnv. Later tests cover the key filter, opening from the cashier window with the hotkey
 * count, and the full list of controls.
 */
#include "FormControls.h"
#include "TestEnv.h"

#include "core/Amount.h"
#include "core/Database.h"
#include "core/Session.h"
#include "members/UnitVip.h"
#include "sales/UnitPay.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include <map>

namespace {
const QString kPhone = QStringLiteral("13900000001");
}

// Helpers to open the window, read huiyuan directly, and serve member balances from a map.
class MemberWindow : public TestEnv {
protected:
    // Opens the window for the session as it stands.
    TFormVip& open()
    {
        // TearDown frees the windows a test leaves open.
        m_form = new TFormVip;
        m_form->show();
        return *m_form;
    }

    // Returns nullopt when no row has this phone, so a test can tell a missing member from a zero
    // balance.
    std::optional<Amount> localPoints(const QString& phone)
    {
        Query q(dm->con_main.get());
        // The phone is bound as a parameter, not spliced into the SQL.
        q.setSql("select jifenzhi from huiyuan where shoujihaoma = ?");
        q.bind(phone);
        q.open();
        if (q.recordCount() == 0)
            return std::nullopt;
        return q.fieldByName("jifenzhi").asAmount();
    }

    // Counts every row of huiyuan, whatever the phone.
    int localMembers()
    {
        Query q(dm->con_main.get());
        q.setSql("select count(*) as n from huiyuan");
        q.open();
        return q.fieldByName("n").asInteger();
    }

    // A shop server that keeps member balances as the text it was given.
    void serveMembers(std::map<std::string, std::string> balances)
    {
        // Balances are kept as text, so replies carry values such as "12.5" or "010" exactly as
        // given.
        m_balances = std::move(balances);
        server->setHandler("pcIntegralQuery", [this](const auto& p) {
            const auto it = m_balances.find(p.at("viphone"));
            // An unknown phone gets status 401 as a JSON number.
            if (it == m_balances.end())
                return std::string(R"({"status":401,"msg":"会员不存在"})");
            // The balance goes out as a JSON string, for example "inttegral":"10".
            return nlohmann::json { { "status", 200 }, { "msg", { { "inttegral", it->second } } } }.dump();
        });
        server->setHandler("pcSetIntegral", [this](const auto& p) {
            // Stores the integral parameter verbatim and ignores If-Match, so a test sees exactly
            // the text that was sent.
            m_balances[p.at("viphone")] = p.at("integral");
            return std::string(R"({"status":"200"})");
        });
    }

    static void set(QLineEdit* edit, const QString& text)
    {
        edit->clear();
        // Key clicks, unlike setText, go through the window's digit-only key filter.
        QTest::keyClicks(edit, text);
    }

    // The label's full text, including its fixed prefix.
    QString jifen() const { return m_form->lbl_jifen->text(); }

    QPointer<TFormVip> m_form;
    std::map<std::string, std::string> m_balances;
};

TEST_F(MemberWindow, LocalRedeemWholeBalanceThenOneMoreIsRefusedWithABox)
{
    // Local balance 10: redeeming 10 leaves 0. Redeeming 1 more is refused with a box and changes
    // nothing.
    seed().member(kPhone, "10");
    TFormVip& w = open();
    set(w.edt_chazhao, kPhone);
    set(w.edt_duihuan, "10");
    w.btn_duihuan->click();
    EXPECT_EQ(jifen(), "当前会员的积分值:0");
    EXPECT_EQ(localPoints(kPhone), Amount::fromInt(0));
    EXPECT_TRUE(boxes().isEmpty());

    set(w.edt_duihuan, "1");
    w.btn_duihuan->click();
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].caption, "提示");
    EXPECT_EQ(boxes()[0].text, "兑换值 > 剩余积分值!");
    EXPECT_EQ(jifen(), "当前会员的积分值:0");
    EXPECT_EQ(localPoints(kPhone), Amount::fromInt(0));
    EXPECT_TRUE(tips().isEmpty());
}

TEST_F(MemberWindow, AccountRedeemWholeBalanceThenOneMoreIsRefusedWithATip)
{
    // The "pay" role may still redeem; set and delete are refused for it.
    accountSession("13800000000", "pay");
    serveMembers({ { kPhone.toStdString(), "10" } });
    TFormVip& w = open();
    set(w.edt_chazhao, kPhone);
    set(w.edt_duihuan, "10");
    w.btn_duihuan->click();
    EXPECT_EQ(m_balances[kPhone.toStdString()], "0");
    // The new total 0 is sent, not the 10 redeemed.
    EXPECT_EQ(server->targetsFor("pcSetIntegral"),
        QStringList { "/pcSetIntegral?phone=13800000000&shop_id=1&viphone=13900000001&integral=0" });
    EXPECT_EQ(jifen(), "当前会员的积分值:0");
    EXPECT_TRUE(hasTip("提示", "会员积分兑换成功!"));

    TipManager::instance()->clearHistory();
    set(w.edt_duihuan, "1");
    w.btn_duihuan->click();
    EXPECT_EQ(tips(), (QList<TipManager::Tip> { { "提示", "兑换值 > 剩余积分值!" } }));
    EXPECT_TRUE(boxes().isEmpty());
    // The refused second redeem sends no further change, so the count stays at the first one.
    EXPECT_EQ(server->count("pcSetIntegral"), 1);
    EXPECT_EQ(jifen(), "当前会员的积分值:0");
}

TEST_F(MemberWindow, LocalExchangeWorksOnTheBalanceRoundedHalfToEven)
{
    // One local redeem per case. The stored balance is rounded half to even before the comparison
    // and the subtraction.
    struct Case {
        const char* stored;
        const char* redeem;
        const char* label; // display after the click
        const char* left; // stored balance after the click
        bool refused;
    };
    // 12.5 rounds to 12 and minus 2 gives 10. 13.5 rounds to 14 and is stored as 14. For 13 > 12
    // the redeem is refused and both label and row keep 12.5. 0.4 rounds to 0.
    const Case cases[] = {
        { "12.5", "2", "当前会员的积分值:10", "10", false },
        { "13.5", "0", "当前会员的积分值:14", "14", false },
        { "12.5", "13", "当前会员的积分值:12.5", "12.5", true },
        { "0.4", "0", "当前会员的积分值:0", "0", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " - " + c.redeem);
        Query q(dm->con_main.get());
        // Each case starts from an empty table and no shown boxes, so the previous case's row or
        // box cannot count.
        q.setSql("delete from huiyuan");
        q.execute();
        MessageBox::clearShown();
        seed().member(kPhone, c.stored);
        TFormVip& w = open();
        set(w.edt_chazhao, kPhone);
        set(w.edt_duihuan, c.redeem);
        w.btn_duihuan->click();
        EXPECT_EQ(jifen(), QString::fromUtf8(c.label));
        EXPECT_EQ(localPoints(kPhone), Amount::parse(c.left));
        EXPECT_EQ(hasBox("兑换值 > 剩余积分值!"), c.refused);
    }
}

TEST_F(MemberWindow, AccountSetPointsComparesTheTextAsTyped)
{
    accountSession();
    serveMembers({ { kPhone.toStdString(), "10" } });
    TFormVip& w = open();
    set(w.edt_chazhao, kPhone);

    set(w.edt_shezhi, "10");
    // The typed "10" equals the served "10" as text, so nothing is sent and only an already-set
    // tip appears.
    w.btn_shezhi->click();
    EXPECT_EQ(server->count("pcSetIntegral"), 0);
    EXPECT_EQ(tips(), (QList<TipManager::Tip> { { "提示", "积分已经设置成功" } }));
    EXPECT_EQ(jifen(), "当前会员的积分值:10");

    TipManager::instance()->clearHistory();
    set(w.edt_shezhi, "010");
    w.btn_shezhi->click();
    EXPECT_EQ(server->lastParams("pcSetIntegral").at("integral"), "010");
    EXPECT_EQ(tips(), (QList<TipManager::Tip> { { "提示", "会员积分设置成功!" } }));
    EXPECT_EQ(jifen(), "当前会员的积分值:010");
}

TEST_F(MemberWindow, AccountSetPointsOutcomesOfTheQueryAndTheChange)
{
    accountSession();
    TFormVip& w = open();
    set(w.edt_chazhao, kPhone);
    set(w.edt_shezhi, "25");

    // Neither "200" nor "401": nothing visible, no change sent.
    server->setReply("pcIntegralQuery", R"({"status":"500"})");
    w.btn_shezhi->click();
    EXPECT_TRUE(tips().isEmpty());
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_EQ(server->count("pcSetIntegral"), 0);
    EXPECT_EQ(jifen(), "当前会员的积分值:0");

    // "401": a box.
    server->setReply("pcIntegralQuery", R"({"status":401})");
    w.btn_shezhi->click();
    EXPECT_EQ(boxes().size(), 1);
    EXPECT_TRUE(hasBox("会员不存在,请注册后操作!"));

    // The change is sent but its reply is empty: the outcome is open.
    server->setReply("pcIntegralQuery", R"({"status":200,"msg":{"inttegral":3}})");
    w.btn_shezhi->click();
    EXPECT_EQ(server->count("pcSetIntegral"), 1);
    EXPECT_EQ(jifen(), "当前会员的积分值:?");
    EXPECT_TRUE(tips().isEmpty());

    // The change is refused.
    server->setReply("pcSetIntegral", R"({"status":"402"})");
    w.btn_shezhi->click();
    EXPECT_EQ(tips(), (QList<TipManager::Tip> { { "提示", "会员积分设置失败!" } }));
    EXPECT_EQ(jifen(), "当前会员的积分值:?");
}

TEST_F(MemberWindow, EmptySearchField)
{
    seed().member(kPhone, "4");
    TFormVip& local = open();
    // Local mode with an empty search field: a box, and no lookup result shown.
    local.btn_chazhao->click();
    EXPECT_EQ(boxes().size(), 1);
    EXPECT_TRUE(hasBox("会员不存在,不能进行查找功能!"));

    MessageBox::clearShown();
    accountSession();
    server->setReply("pcIntegralQuery", R"({"status":"401"})");
    TFormVip& remote = open();
    // Account mode still sends the query with an empty viphone, and the 401 reply becomes a tip.
    remote.btn_chazhao->click();
    EXPECT_EQ(
        server->targetsFor("pcIntegralQuery"), QStringList { "/pcIntegralQuery?phone=13800000000&shop_id=1&viphone=" });
    EXPECT_EQ(tips(), (QList<TipManager::Tip> { { "提示", "会员查询失败,会员不存在!" } }));
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_F(MemberWindow, SearchShowsTheBalance)
{
    seed().member(kPhone, "7.5");
    TFormVip& local = open();
    set(local.edt_chazhao, kPhone);
    local.btn_chazhao->click();
    // The local balance shows as stored, 7.5, with no box or tip.
    EXPECT_EQ(jifen(), "当前会员的积分值:7.5");
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_TRUE(tips().isEmpty());

    accountSession();
    server->setReply("pcIntegralQuery", R"({"status":200,"msg":{"inttegral":"88"}})");
    TFormVip& remote = open();
    set(remote.edt_chazhao, kPhone);
    remote.btn_chazhao->click();
    EXPECT_EQ(jifen(), "当前会员的积分值:88");
    // In account mode, the balance is shown both in the label and as a tip.
    EXPECT_EQ(tips(), (QList<TipManager::Tip> { { "提示", "当前会员的积分值:88" } }));

    TipManager::instance()->clearHistory();
    // An empty reply counts as a failed connection.
    server->setReply("pcIntegralQuery", "");
    remote.btn_chazhao->click();
    EXPECT_EQ(tips(), (QList<TipManager::Tip> { { "提示", "服务器连接失败!" } }));
}

TEST_F(MemberWindow, DuplicateAdd)
{
    TFormVip& local = open();
    set(local.edt_tianjia, kPhone);
    // Adding the same phone twice: a success box, then a duplicate box; one row with balance 0.
    local.btn_tianjia->click();
    local.btn_tianjia->click();
    ASSERT_EQ(boxes().size(), 2);
    EXPECT_EQ(boxes()[0].text, "会员添加成功!");
    EXPECT_EQ(boxes()[1].text, "会员已存在请勿重复添加!");
    EXPECT_EQ(localMembers(), 1);
    EXPECT_EQ(localPoints(kPhone), Amount::fromInt(0));

    MessageBox::clearShown();
    accountSession();
    // setReplies answers successive calls in order: success first, then "401" for the duplicate.
    server->setReplies("pcSetAddUser", { R"({"status":200})", R"({"status":"401"})" });
    TFormVip& remote = open();
    set(remote.edt_tianjia, kPhone);
    remote.btn_tianjia->click();
    remote.btn_tianjia->click();
    EXPECT_EQ(tips(), (QList<TipManager::Tip> { { "提示", "会员添加成功" }, { "提示", "会员已存在,添加失败" } }));
    EXPECT_EQ(server->lastParams("pcSetAddUser").at("viphone"), kPhone.toStdString());
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_F(MemberWindow, EmptyAddAndDeleteFieldsAreRefusedWithATip)
{
    accountSession();
    TFormVip& w = open();
    // In account mode, an empty add or delete field is refused with a tip.
    w.btn_tianjia->click();
    w.btn_shanchu->click();
    EXPECT_EQ(
        tips(), (QList<TipManager::Tip> { { "提示", "填写输入框再次添加!" }, { "提示", "填写查找输入框再次删除!" } }));
    // Redeem with an empty search field, redeem with an empty redeem field, and set with an empty
    // set field are each refused with a box, in that order.
    w.btn_duihuan->click();
    set(w.edt_chazhao, kPhone);
    w.btn_duihuan->click();
    w.btn_shezhi->click();
    QStringList texts;
    for (const auto& b : boxes())
        texts << b.text;
    EXPECT_EQ(texts, (QStringList { "填写查找输入框再次兑换!", "填写兑换输入框", "填写设置积分输入框" }));
    // None of these refusals reaches the server.
    EXPECT_TRUE(server->targets().isEmpty());
}

TEST_F(MemberWindow, RolePayIsRefusedSetAndDelete)
{
    accountSession("13800000000", "pay");
    server->setReply("pcSetAddUser", R"({"status":200})");
    TFormVip& w = open();
    set(w.edt_chazhao, kPhone);
    set(w.edt_shezhi, "5");
    set(w.edt_shanchu, kPhone);
    // The pay role is refused set and delete with permission tips and sends nothing, while add
    // still reaches pcSetAddUser.
    w.btn_shezhi->click();
    w.btn_shanchu->click();
    EXPECT_EQ(tips(),
        (QList<TipManager::Tip> {
            { "权限不足", "您的权限无法进行积分设置" }, { "权限不足", "您的权限无法进行会员删除" } }));
    EXPECT_TRUE(server->targets().isEmpty());

    set(w.edt_tianjia, kPhone);
    w.btn_tianjia->click();
    EXPECT_EQ(server->count("pcSetAddUser"), 1);
}

TEST_F(MemberWindow, Delete)
{
    seed().member(kPhone, "3");
    TFormVip& local = open();
    set(local.edt_shanchu, "13900000009");
    // Deleting an unknown phone gives a tip; deleting the seeded one removes its row.
    local.btn_shanchu->click();
    set(local.edt_shanchu, kPhone);
    local.btn_shanchu->click();
    EXPECT_EQ(tips(), (QList<TipManager::Tip> { { "提示", "会员不存在" }, { "提示", "会员删除成功" } }));
    EXPECT_EQ(localMembers(), 0);
    EXPECT_TRUE(boxes().isEmpty());

    TipManager::instance()->clearHistory();
    accountSession();
    // Three queued replies map to success, failure for 401, and a connection-failure tip for 500.
    server->setReplies("pcSetDelUser", { R"({"status":200})", R"({"status":401})", R"({"status":500})" });
    TFormVip& remote = open();
    set(remote.edt_shanchu, kPhone);
    for (int i = 0; i < 3; ++i)
        remote.btn_shanchu->click();
    EXPECT_EQ(tips(),
        (QList<TipManager::Tip> {
            { "提示", "会员删除成功" }, { "提示", "会员删除失败" }, { "提示", "服务器连接失败" } }));
}

TEST_F(MemberWindow, LocalSetPointsStoresTheValue)
{
    seed().member(kPhone, "3");
    TFormVip& w = open();
    set(w.edt_chazhao, kPhone);
    set(w.edt_shezhi, "040");
    // The label shows "040" as typed, while the row stores the number 40.
    w.btn_shezhi->click();
    EXPECT_EQ(jifen(), "当前会员的积分值:040");
    EXPECT_EQ(localPoints(kPhone), Amount::fromInt(40));

    set(w.edt_chazhao, "13900000009");
    // For an unknown phone, setting points shows a box and adds no row.
    w.btn_shezhi->click();
    EXPECT_TRUE(hasBox("会员不存在,不能进行设置功能!"));
    EXPECT_EQ(localMembers(), 1);
}

TEST_F(MemberWindow, KeyFilterKeepsDigitsAndBackspaceOnly)
{
    TFormVip& w = open();
    for (QLineEdit* e : { w.edt_tianjia, w.edt_chazhao, w.edt_duihuan, w.edt_shezhi, w.edt_shanchu }) {
        SCOPED_TRACE(e->objectName().toStdString());
        // Letters, spaces and punctuation are dropped: "1a 2-b.3," leaves "123".
        QTest::keyClicks(e, "1a 2-b.3,");
        EXPECT_EQ(e->text(), "123");
        QTest::keyClick(e, Qt::Key_Backspace);
        EXPECT_EQ(e->text(), "12");
        // The paste shortcut is a control character: discarded, so nothing comes in.
        QApplication::clipboard()->setText("4x5");
        QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(e->text(), "12");
        // A paste from the context menu keeps only the digits.
        e->paste();
        EXPECT_EQ(e->text(), "1245");
    }
}

TEST_F(MemberWindow, ConversionErrorsEndTheClickAndChangeNothing)
{
    accountSession();
    // The served balance "12.5" does not convert in account mode, so redeeming ends in one error
    // dialog with nothing sent and the label still at 0.
    serveMembers({ { kPhone.toStdString(), "12.5" } });
    TFormVip& w = open();
    set(w.edt_chazhao, kPhone);
    set(w.edt_duihuan, "2");
    w.btn_duihuan->click();
    EXPECT_EQ(errors().size(), 1);
    EXPECT_EQ(server->count("pcSetIntegral"), 0);
    EXPECT_EQ(jifen(), "当前会员的积分值:0");
    EXPECT_TRUE(tips().isEmpty());

    // A redeemed amount beyond 32 bits: the error dialog before anything is sent.
    server->clearLog();
    set(w.edt_duihuan, "99999999999");
    w.btn_duihuan->click();
    EXPECT_EQ(errors().size(), 2);
    EXPECT_TRUE(server->targets().isEmpty());

    // A reply that is not JSON.
    server->setReply("pcSetAddUser", "<html>oops</html>");
    set(w.edt_tianjia, kPhone);
    w.btn_tianjia->click();
    EXPECT_EQ(errors().size(), 3);
    EXPECT_TRUE(tips().isEmpty());
}

TEST_F(MemberWindow, AccountExchangeOutcomes)
{
    accountSession();
    TFormVip& w = open();
    set(w.edt_chazhao, kPhone);
    set(w.edt_duihuan, "2");

    // No reply to the query: silent.
    w.btn_duihuan->click();
    EXPECT_TRUE(tips().isEmpty());
    EXPECT_EQ(server->count("pcSetIntegral"), 0);

    server->setReply("pcIntegralQuery", R"({"status":"401"})");
    w.btn_duihuan->click();
    EXPECT_EQ(tips(), (QList<TipManager::Tip> { { "提示", "会员不存在,请注册后操作!" } }));

    TipManager::instance()->clearHistory();
    server->setReply("pcIntegralQuery", R"({"status":"200","msg":{"inttegral":"9"}})");
    // The served 9 minus the redeemed 2 is sent as the new total 7. The change gets no reply, so
    // the label shows "?".
    w.btn_duihuan->click(); // change unanswered
    EXPECT_EQ(server->lastParams("pcSetIntegral").at("integral"), "7");
    EXPECT_EQ(jifen(), "当前会员的积分值:?");
    EXPECT_TRUE(tips().isEmpty());

    // Status "500" on the change gives a failure tip.
    server->setReply("pcSetIntegral", R"({"status":"500"})");
    w.btn_duihuan->click();
    EXPECT_EQ(tips(), (QList<TipManager::Tip> { { "提示", "会员积分兑换失败!" } }));
}

TEST_F(MemberWindow, OpensFromTheCashiersBarAndHoldsTheSpaceKeyOff)
{
    auto* cashier = new TFormPay; // TearDown frees it
    cashier->show();
    // hotkeyOn is 1 while the cashier window is open. It drops to 0 while the member window is up
    // and returns to 1 once that window goes.
    ASSERT_EQ(hotkeyOn, 1);
    bool seen = false;
    whenModalShown([&](QWidget* modal) {
        seen = true;
        EXPECT_EQ(modal->objectName(), "FormVip");
        EXPECT_EQ(modal->windowTitle(), "会员管理");
        EXPECT_EQ(modal->parentWidget(), cashier);
        EXPECT_EQ(hotkeyOn, 0);
        // Escape closes the dialog without a close event.
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    // The modal runs inside click(), and the callback checks and closes it before click() returns.
    cashier->dxBarLargeButton2->click();
    EXPECT_TRUE(seen);
    EXPECT_EQ(hotkeyOn, 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // After Escape, the member window is no longer a child of the cashier window.
    EXPECT_EQ(cashier->findChild<TFormVip*>(), nullptr);

    // Freed without closing (the owner goes first): the key is given back as well.
    hotkeyOn = 1;
    {
        // Destroyed at the end of the block without being closed, this window must still give the
        // hotkey back.
        TFormVip w(cashier);
        EXPECT_EQ(hotkeyOn, 0);
    }
    EXPECT_EQ(hotkeyOn, 1);
}

TEST_F(MemberWindow, OpensAsTheCashiersModalWindow)
{
    bool seen = false;
    whenModalShown([&](QWidget* modal) {
        seen = true;
        EXPECT_EQ(modal->objectName(), "FormVip");
        EXPECT_EQ(modal->windowTitle(), "会员管理");
        modal->close();
    });
    // A null owner still opens the window as a modal.
    openMemberManagement(nullptr);
    EXPECT_TRUE(seen);
    // Lets the close finish before checking that no modal is left.
    processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MemberWindow, HasEveryControlOfTheDescriptionWithItsCaption)
{
    const auto label = &QLabel::staticMetaObject;
    const auto edit = &QLineEdit::staticMetaObject;
    const auto button = &QPushButton::staticMetaObject;
    const auto group = &QGroupBox::staticMetaObject;
    // Each entry gives a class, an object name and, where it has one, the caption shown.
    expectControls(&open(),
        {
            { group, "grp1", "添加会员" },
            { label, "lbl1", "新增会员:" },
            { edit, "edt_tianjia" },
            { label, "lbl2", "(请输入会员手机号码添加)" },
            { button, "btn_tianjia", "添加会员" },
            { group, "grp4", "注销会员" },
            { label, "lbl7", "删除会员:" },
            { edit, "edt_shanchu" },
            { label, "lbl8", "(请输入会员手机号码删除)" },
            { button, "btn_shanchu", "删除会员" },
            { group, "grp2", "会员设置" },
            { label, "lbl3", "查找会员:" },
            { edit, "edt_chazhao" },
            { label, "lbl4", "(请输入会员手机号码查找)" },
            { button, "btn_chazhao", "开始查找" },
            { label, "lbl_jifen", "当前会员的积分值:0" },
            { label, "lbl6", "积分兑换:" },
            { edit, "edt_duihuan" },
            { label, "lbl5", "(请输入要兑换去的积分,不能  > 会员原有积分)" },
            { button, "btn_duihuan", "兑换积分" },
            { label, "lbl10", "积分设置:" },
            { edit, "edt_shezhi" },
            { label, "lbl9", "(如：输入10 即 会员积分等于10以此类推)" },
            { button, "btn_shezhi", "设置积分" },
        });
}
