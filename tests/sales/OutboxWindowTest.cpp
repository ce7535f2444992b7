/*
 * Checks the window that lists the till's Outbox rows (TFormOutbox). keep() writes one row under a
 * new id for the session user, with a request string, an amount and a state, and returns the id.
 * The tests check the controls and column captions, and that delivered and unpaid rows are left
 * out while the rest are listed newest first with state words. They also check that the two action
 * buttons are enabled only for the boss role on a refused row, and that the kind column is derived
 * from each row's request.
 */
#include "FormControls.h"
#include "TestEnv.h"

#include "core/Outbox.h"
#include "core/OutboxWorker.h"
#include "core/Session.h"
#include "sales/UnitOutbox.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

// The window "待上传销售" over the till's own outbox.
class OutboxWindow : public TestEnv {
protected:
    QString keep(const char* state, int amount)
    {
        // A fresh id per call, so several rows can be kept in one test.
        const QString id = Outbox::newSaleId();
        Outbox(*dm->con_main)
            .put(id, session().user, QStringLiteral("pcPayOutStock?phone=1"), Amount::fromInt(amount),
                QString::fromLatin1(state));
        return id;
    }
};

TEST_F(OutboxWindow, HoldsEveryControlByName)
{
    accountSession();
    TFormOutbox w(*dm->con_main, nullptr);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("待上传销售"));
    expectControls(&w,
        { { &QLabel::staticMetaObject, "lbl_tishi" }, { &QTreeWidget::staticMetaObject, "lv_xiaoshou" },
            { &QLineEdit::staticMetaObject, "edt_beizhu" },
            { &QPushButton::staticMetaObject, "btn_chongchuan", "重新上传" },
            { &QPushButton::staticMetaObject, "btn_chuli", "标记已处理" },
            { &QPushButton::staticMetaObject, "btn_guanbi", "关闭" } });
    const QTreeWidgetItem* header = w.lv_xiaoshou->headerItem();
    const QStringList captions = { "时间", "金额", "状态", "尝试次数", "服务器回复", "处理说明", "类型" };
    for (int c = 0; c < captions.size(); ++c)
        EXPECT_EQ(header->text(c), captions[c]);
}

// The kept sales, newest first, with the words a cashier reads; delivered and unpaid
// sales are not kept. Only the owner acts, and only on a refused sale.
TEST_F(OutboxWindow, ListsTheKeptSalesAndLetsOnlyTheOwnerActOnARefusedOne)
{
    accountSession();
    // The rows stay as written: no worker sends the pending one.
    dm->outbox->stop();
    keep("delivered", 1);
    const QString pending = keep("pending", 2);
    const QString charging = keep("charging", 3);
    const QString refused = keep("refused", 4);
    keep("unpaid", 5);
    struct Case {
        const char* role;
        QString select;
        bool enabled;
    };
    const Case cases[] = {
        { "boss", refused, true },
        { "boss", pending, false },
        { "boss", charging, false },
        { "pay", refused, false },
        { "enter", refused, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.role) + " " + c.select.toStdString());
        accountSession(QStringLiteral("13800000000"), QString::fromLatin1(c.role));
        TFormOutbox w(*dm->con_main, nullptr);
        // Five rows written, three listed: the delivered and unpaid rows are not shown.
        ASSERT_EQ(w.lv_xiaoshou->topLevelItemCount(), 3);
        const QStringList states = { w.lv_xiaoshou->topLevelItem(0)->text(TFormOutbox::ColState),
            w.lv_xiaoshou->topLevelItem(1)->text(TFormOutbox::ColState),
            w.lv_xiaoshou->topLevelItem(2)->text(TFormOutbox::ColState) };
        // Newest first: refused, charging, pending, the reverse of the order they were written in.
        EXPECT_EQ(states, QStringList({ "被服务器拒绝", "微信付款未确认", "待上传" }));
        // 4 is the amount given to the refused row.
        EXPECT_EQ(w.lv_xiaoshou->topLevelItem(0)->text(TFormOutbox::ColAmount), QStringLiteral("4"));
        w.selectSale(c.select);
        EXPECT_EQ(w.selectedSaleId(), c.select);
        EXPECT_EQ(w.btn_chongchuan->isEnabled(), c.enabled);
        EXPECT_EQ(w.btn_chuli->isEnabled(), c.enabled);
        // The note field follows the role alone: a boss can edit it on any row.
        EXPECT_EQ(w.edt_beizhu->isEnabled(), std::string(c.role) == "boss");
    }
}

// Refunds, cash moves and drawer openings the till keeps are listed with sales, each
// named for what it is.
TEST_F(OutboxWindow, NamesWhatEachKeptRowIs)
{
    accountSession();
    // Stops the worker so the pending rows are not sent while the window reads them.
    dm->outbox->stop();
    const struct {
        const char* request;
        const char* kind;
    } cases[] = {
        { "pcPayOutStock?phone=1&orderdesc=x", "销售" },
        { "pcSaleRefund?phone=1&number=17", "退货" },
        { "pcShiftMove?phone=1&kind=in&amount=50&reason=", "存入现金" },
        { "pcShiftMove?phone=1&kind=out&amount=30&reason=x", "取出现金" },
        { "pcShiftMove?phone=1&kind=drawer&amount=0&reason=", "开钱箱" },
    };
    // Written in the order of cases, each with the same amount and state, so only the request
    // tells the rows apart.
    for (const auto& c : cases)
        Outbox(*dm->con_main)
            .put(Outbox::newSaleId(), session().user, QString::fromLatin1(c.request), Amount::fromInt(1),
                QStringLiteral("pending"));
    TFormOutbox w(*dm->con_main, nullptr);
    ASSERT_EQ(w.lv_xiaoshou->topLevelItemCount(), 5);
    // Newest first.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(w.lv_xiaoshou->topLevelItem(4 - i)->text(TFormOutbox::ColKind), QString::fromUtf8(cases[i].kind));
}
