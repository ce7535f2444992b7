/*
 * Checks the payment window's fixed layout and its effect on shared flags, without preparing a
 * sale. One test matches captions, disabled fields and label buddies against a table of object
 * names. Another follows hotkeyOn and saleClosed across construction, a modal exec and
 * destruction. The last hands expectControls a list of meta-object and name pairs, one for each
 * control.
 */
#include "FormControls.h"
#include "TestEnv.h"

#include "sales/UnitPay.h"
#include "sales/UnitToPay.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Only the shared TestEnv setup is needed here: no cart, member or session is seeded.
class PaymentWindowShell : public TestEnv { };

TEST_F(PaymentWindowShell, HasItsControlsWithTheirCaptions)
{
    TFormToPay w;
    const std::pair<const char*, const char*> labels[] = {
        { "scGPLabel1", "应付总额:" },
        { "scGPLabel2", "实收找零:" },
        { "lbl4", "(手动输入实收金额后,\"Enter\"键回车)" },
        { "scGPLabel4", "微信付款:" },
        { "scGPLabel3", "请先  确认收款  再进行  打印小票" },
    };
    for (const auto& [name, caption] : labels) {
        auto* label = w.findChild<QLabel*>(name);
        // ASSERT stops the loop on a missing label, since the caption check on the next line would
        // dereference it.
        ASSERT_TRUE(label) << name;
        EXPECT_EQ(label->text(), QString::fromUtf8(caption)) << name;
    }
    EXPECT_EQ(w.findChild<QPushButton*>("scGPButton_fukuan")->text(), "确认收款");
    EXPECT_EQ(w.findChild<QPushButton*>("scGPButton_xiaopiao")->text(), "打印小票");
    for (const char* name : { "scGPEdit_sale", "scGPEdit_shishou", "scGPEdit1", "scGPEdit_weixin" })
        ASSERT_TRUE(w.findChild<QLineEdit*>(name)) << name;
    // The amount-due and change fields start disabled, so the cashier can read them but not type
    // into them.
    EXPECT_FALSE(w.scGPEdit_sale->isEnabled());
    EXPECT_FALSE(w.scGPEdit1->isEnabled());
    EXPECT_EQ(w.scGPLabel1->buddy(), w.scGPEdit_sale);
    EXPECT_EQ(w.scGPLabel4->buddy(), w.scGPEdit_weixin);
    EXPECT_TRUE(w.findChild<QWidget*>("scGPPanel2"));
    EXPECT_EQ(w.findChild<QLabel*>("img")->size(), QSize(120, 115));
}

TEST_F(PaymentWindowShell, HoldsTheHotKeyOffWhileOpenAndMarksTheSaleClosedWhenItCloses)
{
    // hotkeyOn starts at 1, so the drop to 0 on the next lines can only come from the window's
    // constructor.
    hotkeyOn = 1;
    saleClosed = 0;
    auto* w = new TFormToPay;
    EXPECT_EQ(hotkeyOn, 0);
    bool sawHotkeyOff = false;
    // Runs once the window is shown modally; closing it there is what lets exec return.
    whenModalShown([&](QWidget* modal) {
        sawHotkeyOff = hotkeyOn == 0;
        modal->close();
    });
    w->exec();
    EXPECT_TRUE(sawHotkeyOff);
    EXPECT_EQ(hotkeyOn, 1);
    EXPECT_EQ(saleClosed, 1);
    // hotkeyOn is cleared before delete, so seeing it back at 1 afterwards shows the destructor
    // restores it, not the earlier exec.
    hotkeyOn = 0;
    delete w;
    EXPECT_EQ(hotkeyOn, 1);
}

TEST_F(PaymentWindowShell, HoldsEveryControlOfItsDescriptionByName)
{
    TFormToPay w;
    expectControls(&w,
        { { &QLabel::staticMetaObject, "scGPLabel1" }, { &QLineEdit::staticMetaObject, "scGPEdit_sale" },
            { &QLabel::staticMetaObject, "scGPLabel2" }, { &QLineEdit::staticMetaObject, "scGPEdit_shishou" },
            { &QLabel::staticMetaObject, "lbl4" }, { &QLineEdit::staticMetaObject, "scGPEdit1" },
            { &QLabel::staticMetaObject, "scGPLabel4" }, { &QLineEdit::staticMetaObject, "scGPEdit_weixin" },
            { &QPushButton::staticMetaObject, "scGPButton_fukuan" },
            { &QPushButton::staticMetaObject, "scGPButton_xiaopiao" }, { &QLabel::staticMetaObject, "scGPLabel3" },
            { &QFrame::staticMetaObject, "scGPPanel2" }, { &QLabel::staticMetaObject, "img" } });
}
