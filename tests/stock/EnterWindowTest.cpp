/*
 * Drives the stock-in window TFormEnter with QTest key and mouse events, in a local session backed
 * by the ruku table and in an account session backed by the fake shop server. Each test opens a
 * window with open() and seeds goods with insertRow() or server replies with setReply, setReplies
 * or setHandler. It then acts on the controls and checks the table through rows(), the requests
 * through server->targets(), and the tips and message boxes the window raised. SetUp clears the
 * CurrentCategory ids so that no test inherits a category left by an earlier one. serveCategories
 * gives the account tests a two-level category tree.
 */
#include "FormControls.h"
#include "TestEnv.h"

#include "core/Amount.h"
#include "core/Clock.h"
#include "core/Database.h"
#include "core/IniFile.h"
#include "core/Session.h"
#include "stock/CurrentCategory.h"
#include "stock/UnitEnter.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace {
// Phone of the account sessions; it reappears as the phone parameter in every expected request
// URL.
const QString kPhone = QStringLiteral("13800000000");

// One ruku row with every stored column as text except the quantity. The defaulted == lets whole
// tables be compared with a single EXPECT_EQ.
struct RukuRow {
    QString fenlei, mingcheng, bianma;
    int shuliang;
    QString danwei, jinjia, shoujia, zhekou, riqi;
    bool operator==(const RukuRow&) const = default;
};

// gtest printer: a failed table comparison shows each row as its nine columns joined with '|'.
void PrintTo(const RukuRow& r, std::ostream* os)
{
    *os << QStringList { r.fenlei, r.mingcheng, r.bianma, QString::number(r.shuliang), r.danwei, r.jinjia, r.shoujia,
        r.zhekou, r.riqi }
               .join(u'|')
               .toStdString();
}

// Builds the body of a category-list reply: status 200 and a data array of name/id objects in the
// given order. For one entry ("a","1") it yields {"status":200,"data":[{"name":"a","id":"1"}]},
// and an empty vector gives an empty data array.
std::string categoryList(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string out = "{\"status\":200,\"data\":[";
    // A comma goes before every entry but the first, so none is left before the closing bracket.
    for (size_t i = 0; i < entries.size(); ++i)
        out += (i ? "," : "") + std::string("{\"name\":\"") + entries[i].first + "\",\"id\":\"" + entries[i].second
            + "\"}";
    return out + "]}";
}

// Texts of all entries of a combo box in index order, so a whole list can be compared at once.
QStringList items(const QComboBox* c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}
} // namespace

class EnterWindowTest : public TestEnv {
protected:
    // The category ids are static state shared across windows. Clearing them keeps the checks on
    // firstLevelId and typeId from seeing a value left by a previous test.
    void SetUp() override
    {
        TestEnv::SetUp();
        CurrentCategory::firstLevelId().clear();
        CurrentCategory::typeId().clear();
    }

    // Creates, shows and activates a window, then calls OpenByWorkbench. Activation comes first so
    // that the focus checks in the tests see real keyboard focus.
    TFormEnter* open()
    {
        auto* w = new TFormEnter;
        w->show();
        w->activateWindow();
        // EXPECT rather than ASSERT: a window that never becomes active is reported, and the
        // caller still gets the window.
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        w->OpenByWorkbench();
        return w;
    }

    // The categories of a shop: two first-level categories, each with its types.
    void serveCategories()
    {
        // First-level list with ids 7 and 8, in that order. Account windows load it first when
        // they open.
        server->setReply("pconeList", categoryList({ { "食品", "7" }, { "日用", "8" } }));
        // The types reply depends on the pid parameter: 7 and 8 each give two types, and any other
        // pid gives an empty data array.
        server->setHandler("pctwoList", [](const std::map<std::string, std::string>& p) {
            const auto it = p.find("pid");
            // A request without pid is handled like an empty pid instead of failing the lookup.
            const std::string pid = it == p.end() ? "" : it->second;
            if (pid == "7")
                return categoryList({ { "零食", "71" }, { "饮品", "72" } });
            if (pid == "8")
                return categoryList({ { "纸品", "80" }, { "洗护", "81" } });
            return categoryList({});
        });
    }

    // Seeds one goods row, mapping the columns: shoujia is the selling price, zhekou the member
    // price, jinjia the cost, shuliang the stock and riqi the date.
    void insertRow(const RukuRow& r)
    {
        seed().goods(SeedGoods(r.bianma, r.mingcheng, r.shoujia)
                         .memberPrice(r.zhekou)
                         .cost(r.jinjia)
                         .stock(r.shuliang)
                         .category(r.fenlei)
                         .unit(r.danwei)
                         .on(r.riqi));
    }

    // Reads ruku from the main connection in rowid order, which is insertion order, so
    // expectations list rows in the order they were added. The amounts are read through
    // asAmount().toString(), so expected values are written the way Amount prints them, such as
    // "1.2".
    QList<RukuRow> rows()
    {
        Query q(dm->con_main.get());
        q.setSql(QStringLiteral("select * from ruku order by rowid"));
        q.open();
        QList<RukuRow> out;
        for (q.first(); !q.eof(); q.next())
            out << RukuRow { q.fieldByName(QStringLiteral("fenlei")).asString(),
                q.fieldByName(QStringLiteral("mingcheng")).asString(),
                q.fieldByName(QStringLiteral("bianma")).asString(),
                q.fieldByName(QStringLiteral("shuliang")).asInteger(),
                q.fieldByName(QStringLiteral("danwei")).asString(),
                q.fieldByName(QStringLiteral("jinjia")).asAmount().toString(),
                q.fieldByName(QStringLiteral("shoujia")).asAmount().toString(),
                q.fieldByName(QStringLiteral("zhekou")).asAmount().toString(),
                q.fieldByName(QStringLiteral("riqi")).asString() };
        return out;
    }

    // Sends each character as its own key press, so the field's key filter judges every character.
    static void typeInto(QWidget* w, const QString& keys) { QTest::keyClicks(w, keys); }
    // Return in the barcode field triggers the lookup, which the lookup tests rely on.
    static void enter(QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }
};

TEST_F(EnterWindowTest, OpensWithItsControlsAndTheStoredLabelDesign)
{
    // The label design is written to the barcode section of the config before opening, so the
    // window must load it when it opens.
    IniFile ini(configPath());
    ini.write(QStringLiteral("barcode"), QStringLiteral("Edit_title"), QStringLiteral("店庆特价"));
    ini.write(QStringLiteral("barcode"), QStringLiteral("Edit_lingshoujia"), QStringLiteral("9.9"));
    ini.write(QStringLiteral("barcode"), QStringLiteral("Edit_barcode"), QStringLiteral("6901234567892"));
    ini.write(QStringLiteral("barcode"), QStringLiteral("Edit3"), QStringLiteral("产地:杭州"));
    TFormEnter* w = open();

    EXPECT_EQ(w->objectName(), QStringLiteral("入库数据管理"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("入库数据管理"));
    EXPECT_TRUE(w->edt_tiaoma->hasFocus());
    EXPECT_EQ(w->Edit_title->text(), QStringLiteral("店庆特价"));
    EXPECT_EQ(w->Edit_lingshoujia->text(), QStringLiteral("9.9"));
    EXPECT_EQ(w->findChild<QLineEdit*>(QStringLiteral("Edit3"))->text(), QStringLiteral("产地:杭州"));
    EXPECT_EQ(w->findChild<QLineEdit*>(QStringLiteral("Edit4"))->text(), QString());
    EXPECT_EQ(w->Edit_barcode->text(), QString()); // never read back

    // Local mode: no first-level categories, the design-time goods categories.
    EXPECT_FALSE(w->cbb_yijifenlei->isEnabled());
    // The disabled first-level combo still holds exactly one empty entry.
    EXPECT_EQ(items(w->cbb_yijifenlei), QStringList { QString() });
    // The 16 design-time categories are fixed: the first is current and the last is pinned by its
    // text.
    EXPECT_EQ(w->cbb_fenlei->count(), 16);
    EXPECT_EQ(w->cbb_fenlei->currentText(), QStringLiteral("食品"));
    EXPECT_EQ(w->cbb_fenlei->itemText(15), QStringLiteral("其它"));
    const QStringList units = items(w->cbb_danwei);
    // The unit list has 23 entries, with the same text at indexes 8 and 14. Both positions are
    // pinned, so any reordering of the list fails here.
    EXPECT_EQ(units.size(), 23);
    EXPECT_EQ(units[8], QStringLiteral("台"));
    EXPECT_EQ(units[14], QStringLiteral("台"));
    EXPECT_EQ(w->cbb_danwei->currentText(), QStringLiteral("个"));
    EXPECT_EQ(w->lbl_tijiao->text(), QStringLiteral("(暂未提交)"));
    EXPECT_EQ(w->ComboBox_xiao->currentText(), QStringLiteral("25*15"));
    EXPECT_FALSE(w->RadioButton_da->isChecked());
    EXPECT_FALSE(w->RadioButton_xiao->isChecked());
    EXPECT_FALSE(w->edt_kucun->isEnabled());
    EXPECT_EQ(w->dxBarLargeButton1->text(), QStringLiteral("商品入库"));
    // Opening in local mode sends no request at all.
    EXPECT_EQ(server->targets(), QStringList());

    // Every entry field is named by its caption.
    for (const char* name : { "edt_mingcheng", "edt_tiaoma", "edt_xinzeng", "edt_jinjia", "Edit_title", "Edit11" }) {
        // A field passes when at least one label among all the window's children has it as its
        // buddy.
        bool hasBuddy = false;
        for (QLabel* l : w->findChildren<QLabel*>())
            hasBuddy |= l->buddy() == w->findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_TRUE(hasBuddy) << name;
    }
}

TEST_F(EnterWindowTest, BarcodeKeysFilterClearAndTrailIntoTheLabelBarcode)
{
    TFormEnter* w = open();
    w->lbl_tijiao->setText(QStringLiteral("(提交成功!)"));

    // After 1 the label barcode is empty, after 2 it holds 1, after 3 it holds 12, after Enter 123.
    const QStringList trail = { QString(), QStringLiteral("1"), QStringLiteral("12") };
    // Digits one, two and three are clicked one at a time, and after each click the label barcode
    // is compared with the next entry of trail.
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(w->edt_tiaoma, static_cast<char>('1' + i));
        EXPECT_EQ(w->Edit_barcode->text(), trail[i]);
    }
    // The first typed key also resets the status label from submitted to not submitted.
    EXPECT_EQ(w->lbl_tijiao->text(), QStringLiteral("(暂未提交)"));
    enter(w->edt_tiaoma);
    // Enter keeps the typed code and copies all of it to the label barcode.
    EXPECT_EQ(w->edt_tiaoma->text(), QStringLiteral("123"));
    EXPECT_EQ(w->Edit_barcode->text(), QStringLiteral("123"));
    EXPECT_EQ(w->edt_kucun->text(), QStringLiteral("0")); // looked up: not in ruku

    // Letters and blanks never get in; Backspace anywhere empties the field.
    typeInto(w->edt_tiaoma, QStringLiteral("4a b5"));
    // "4a b5" typed after "123" leaves only its digits, which gives 12345.
    EXPECT_EQ(w->edt_tiaoma->text(), QStringLiteral("12345"));
    // The cursor sits mid-field, yet Backspace empties the whole barcode field and the label
    // barcode with it.
    w->edt_tiaoma->setCursorPosition(2);
    QTest::keyClick(w->edt_tiaoma, Qt::Key_Backspace);
    EXPECT_EQ(w->edt_tiaoma->text(), QString());
    EXPECT_EQ(w->Edit_barcode->text(), QString());

    // Nor by pasting.
    QApplication::clipboard()->setText(QStringLiteral("abc"));
    // Ctrl+V with letters on the clipboard leaves the empty field empty.
    QTest::keyClick(w->edt_tiaoma, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(w->edt_tiaoma->text(), QString());

    // The other filters.
    struct Case {
        // Each case is a field, the keys typed into it from empty, and the text it must end with.
        QLineEdit* field;
        QString typed;
        QString shown;
    };
    // Traces: the quantity keeps digits only (1a 2.-3 gives 123). The in-price keeps digits and
    // only its first dot (1.2.5x gives 1.25). Both print counts keep digits, a leading 0 included
    // and a minus dropped. The selling price lets a leading minus and a dot through.
    const Case cases[] = {
        { w->edt_xinzeng, QStringLiteral("1a 2.-3"), QStringLiteral("123") },
        { w->edt_jinjia, QStringLiteral("1.2.5x "), QStringLiteral("1.25") },
        { w->edt_dadayinshu, QStringLiteral("0z7"), QStringLiteral("07") },
        { w->Edit_xiaodayinshu, QStringLiteral("-5"), QStringLiteral("5") },
        { w->edt_shoujia, QStringLiteral("-1.5"), QStringLiteral("-1.5") },
    };
    for (const Case& c : cases) {
        typeInto(c.field, c.typed);
        EXPECT_EQ(c.field->text(), c.shown) << c.field->objectName().toStdString();
    }
    // In the quantity field Backspace removes one character (123 becomes 12), unlike the barcode
    // field, which it empties.
    QTest::keyClick(w->edt_xinzeng, Qt::Key_Backspace);
    EXPECT_EQ(w->edt_xinzeng->text(), QStringLiteral("12"));

    // Tab and Shift+Tab are no typed characters: they move the focus out of a filtered field.
    for (QLineEdit* field : { w->edt_tiaoma, w->edt_xinzeng, w->edt_jinjia, w->edt_dadayinshu, w->Edit_xiaodayinshu }) {
        // Tab is sent without a modifier and Backtab with Shift. Either must take the focus out of
        // the field instead of being filtered as a typed key.
        for (const auto& [key, modifiers] :
            { std::pair { Qt::Key_Tab, Qt::NoModifier }, std::pair { Qt::Key_Backtab, Qt::ShiftModifier } }) {
            field->setFocus();
            QTest::keyClick(field, key, modifiers);
            EXPECT_NE(QApplication::focusWidget(), field) << field->objectName().toStdString() << ' ' << key;
        }
    }
    // Tab from the barcode field lands on the code-generation button, the next control in the tab
    // order.
    w->edt_tiaoma->setFocus();
    QTest::keyClick(w->edt_tiaoma, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w->btn_tiaoma);
}

// Delete as an X11 display sends it: Qt::Key_Delete with the text U+007F (QTest sends
// no text). The filtered fields must let it delete the character after the cursor.
TEST_F(EnterWindowTest, DeleteFromTheKeyboardWorksInEveryFilteredField)
{
    TFormEnter* w = open();
    for (const char* name : { "edt_tiaoma", "edt_xinzeng", "edt_jinjia", "edt_dadayinshu", "Edit_xiaodayinshu" }) {
        SCOPED_TRACE(name);
        auto* field = w->findChild<QLineEdit*>(name);
        ASSERT_TRUE(field);
        field->setText(QStringLiteral("123"));
        field->setFocus();
        field->setCursorPosition(1);
        // The Delete key is sent by hand with its U+007F text, so the filter sees that character
        // and must still let the deletion happen.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QStringLiteral("\x7f"));
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier, QStringLiteral("\x7f"));
        QApplication::sendEvent(field, &release);
        // From 123 with the cursor after the 1, Delete removes the 2, leaving 13 and the cursor
        // where it was.
        EXPECT_EQ(field->text(), QStringLiteral("13"));
        EXPECT_EQ(field->cursorPosition(), 1);
    }
}

TEST_F(EnterWindowTest, LocalLookupFillsFromRukuOrShowsNoStock)
{
    // Two goods are seeded. The first has a member price equal to its selling price and the second
    // a lower one, so the state of the member box tells the two apart.
    insertRow(
        { QStringLiteral("饮料"), QStringLiteral("矿泉水"), QStringLiteral("6901234567892"), 24, QStringLiteral("瓶"),
            QStringLiteral("1.2"), QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("2024/03/05 08:09:10") });
    insertRow({ QStringLiteral("水果"), QStringLiteral("苹果"), QStringLiteral("2000000000015"), 7,
        QStringLiteral("Kg"), QStringLiteral("4.5"), QStringLiteral("8.8"), QStringLiteral("7.95"),
        QStringLiteral("2024/03/05 08:09:10") });
    TFormEnter* w = open();

    struct Case {
        QString code;
        QString stock, name, inPrice, price, category;
        bool memberChecked;
        QString memberPrice;
    };
    // The member box is checked only for the apple, whose member price 7.95 differs from its
    // selling price 8.8. The water's equal prices of 2 and 2 leave it unchecked.
    const Case cases[] = {
        { QStringLiteral("6901234567892"), QStringLiteral("24"), QStringLiteral("矿泉水"), QStringLiteral("1.2"),
            QStringLiteral("2"), QStringLiteral("饮料"), false, QStringLiteral("2") },
        { QStringLiteral("2000000000015"), QStringLiteral("7"), QStringLiteral("苹果"), QStringLiteral("4.5"),
            QStringLiteral("8.8"), QStringLiteral("水果"), true, QStringLiteral("7.95") },
        // Not in the table: stock 0, everything else as it was.
        { QStringLiteral("999"), QStringLiteral("0"), QStringLiteral("苹果"), QStringLiteral("4.5"),
            QStringLiteral("8.8"), QStringLiteral("水果"), true, QStringLiteral("7.95") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        // The unit is set to index 3 before every lookup, so the check that it stays unchanged
        // covers each case.
        w->cbb_danwei->setCurrentIndex(3);
        // Backspace empties the barcode field before the next code is typed.
        QTest::keyClick(w->edt_tiaoma, Qt::Key_Backspace);
        typeInto(w->edt_tiaoma, c.code);
        enter(w->edt_tiaoma);
        EXPECT_EQ(w->edt_kucun->text(), c.stock);
        EXPECT_EQ(w->edt_mingcheng->text(), c.name);
        EXPECT_EQ(w->edt_jinjia->text(), c.inPrice);
        EXPECT_EQ(w->edt_shoujia->text(), c.price);
        EXPECT_EQ(w->cbb_fenlei->currentText(), c.category);
        EXPECT_EQ(w->chk_zhekou->isChecked(), c.memberChecked);
        EXPECT_EQ(w->edt_zhekou->text(), c.memberPrice);
        EXPECT_EQ(w->cbb_danwei->currentText(), QStringLiteral("件")); // the unit is not touched
    }
    // Local lookups raise no tip and make no request, the unknown code included.
    EXPECT_TRUE(tips().isEmpty());
    EXPECT_EQ(server->targets(), QStringList());
}

TEST_F(EnterWindowTest, LocalSubmissionAddsToTheStoredStockOnly)
{
    // Two goods with different dates. The cola row must come back unchanged after the water is
    // restocked.
    const RukuRow water { QStringLiteral("饮料"), QStringLiteral("矿泉水"), QStringLiteral("6901234567892"), 10,
        QStringLiteral("瓶"), QStringLiteral("1.2"), QStringLiteral("2"), QStringLiteral("1.8"),
        QStringLiteral("2024/03/05 08:09:10") };
    const RukuRow cola { QStringLiteral("饮料"), QStringLiteral("可乐"), QStringLiteral("6921168509256"), 7,
        QStringLiteral("瓶"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("3"),
        QStringLiteral("2024/01/01 10:00:00") };
    insertRow(water);
    insertRow(cola);
    TFormEnter* w = open();

    typeInto(w->edt_tiaoma, water.bianma);
    enter(w->edt_tiaoma);
    ASSERT_EQ(w->edt_kucun->text(), QStringLiteral("10"));
    // Five added to the water's looked-up stock of 10.
    typeInto(w->edt_xinzeng, QStringLiteral("5"));
    // The name and price are edited, yet the stored row keeps its old ones. Only shuliang changes,
    // to 10 + 5 = 15.
    w->edt_mingcheng->setText(QStringLiteral("改过的名字"));
    w->edt_shoujia->setText(QStringLiteral("99"));
    // Focus is moved away first, so the later check that submitting returns the focus to the
    // barcode field means something.
    w->btn_tiaoma->setFocus();
    QTest::mouseClick(w->btn_tijiao, Qt::LeftButton);

    RukuRow stored = water;
    stored.shuliang = 15;
    // The cola is untouched and the row order is kept: the stock is updated in place, and no row
    // is added.
    EXPECT_EQ(rows(), (QList<RukuRow> { stored, cola }));
    // After a successful submission the entry fields are empty.
    EXPECT_EQ(w->lbl_tijiao->text(), QStringLiteral("(提交成功!)"));
    for (QLineEdit* e : { w->edt_mingcheng, w->edt_tiaoma, w->edt_jinjia, w->edt_shoujia, w->edt_zhekou })
        EXPECT_EQ(e->text(), QString()) << e->objectName().toStdString();
    // The shown stock and the quantity survive the submission, so the next scan reuses the
    // quantity of 5.
    EXPECT_EQ(w->edt_kucun->text(), QStringLiteral("10"));
    EXPECT_EQ(w->edt_xinzeng->text(), QStringLiteral("5"));
    EXPECT_TRUE(w->edt_tiaoma->hasFocus());

    // The stock field still shows the water's stock: the cola's own stock is added to.
    typeInto(w->edt_tiaoma, cola.bianma);
    // The cola code is typed without Enter, so no lookup runs and the stock field keeps the
    // water's 10.
    w->edt_jinjia->setText(QStringLiteral("2"));
    w->edt_shoujia->setText(QStringLiteral("3"));
    // The cola's stored 7 plus the kept quantity of 5 gives 12.
    QTest::mouseClick(w->btn_tijiao, Qt::LeftButton);
    RukuRow cola12 = cola;
    cola12.shuliang = 12;
    EXPECT_EQ(rows(), (QList<RukuRow> { stored, cola12 }));
    EXPECT_TRUE(errors().isEmpty());
}

TEST_F(EnterWindowTest, LocalSubmissionOfANewBarcodeInsertsARow)
{
    // The clock is pinned so that the date written to riqi is known.
    Clock::pin(QDateTime(QDate(2024, 3, 5), QTime(8, 9, 10)));
    TFormEnter* w = open();
    struct Case {
        QString code;
        QString name;
        bool member;
        QString memberPrice;
        QString storedMember;
    };
    // First case: a name with apostrophes and an unchecked member box, so the stored member price
    // is the selling price 2.5, not the typed 1. Second case: an empty name and a checked box, so
    // the typed 2.25 is stored.
    const Case cases[] = {
        { QStringLiteral("6901234567892"), QStringLiteral("O'Brien's 饼干"), false, QStringLiteral("1"),
            QStringLiteral("2.5") },
        { QStringLiteral("20240305080910"), QString(), true, QStringLiteral("2.25"), QStringLiteral("2.25") },
    };
    QList<RukuRow> expected;
    for (const Case& c : cases) {
        // The category is set as the combo's edit text and is stored as given.
        w->cbb_fenlei->setEditText(QStringLiteral("零食"));
        // Unit index 6 comes back as the stored unit.
        w->cbb_danwei->setCurrentIndex(6);
        w->edt_mingcheng->setText(c.name);
        typeInto(w->edt_tiaoma, c.code);
        enter(w->edt_tiaoma);
        typeInto(w->edt_xinzeng, QStringLiteral("24"));
        typeInto(w->edt_jinjia, QStringLiteral("1.2"));
        w->edt_shoujia->setText(QStringLiteral("2.5"));
        w->chk_zhekou->setChecked(c.member);
        w->edt_zhekou->setText(c.memberPrice);
        QTest::mouseClick(w->btn_tijiao, Qt::LeftButton);
        // The expected riqi is the pinned clock, since a new row takes its date from Clock.
        expected << RukuRow { QStringLiteral("零食"), c.name, c.code, 24, QStringLiteral("盒"), QStringLiteral("1.2"),
            QStringLiteral("2.5"), c.storedMember, QStringLiteral("2024/03/05 08:09:10") };
        // The quantity is kept after submitting, so it is cleared before 24 is typed again.
        w->edt_xinzeng->clear();
    }
    EXPECT_EQ(rows(), expected);
    EXPECT_TRUE(errors().isEmpty());
}

TEST_F(EnterWindowTest, LocalSubmissionWithABadNumberStoresNothing)
{
    TFormEnter* w = open();
    struct Case {
        QString price;
        bool member;
        QString memberPrice;
    };
    // Each case must raise one error and store nothing: a non-numeric price, a checked member box
    // without a member price, a member price in words, and a 13-digit code in the price field.
    const Case cases[] = {
        { QStringLiteral("abc"), false, QString() },
        { QStringLiteral("2"), true, QString() },
        { QStringLiteral("2"), true, QStringLiteral("八折") },
        // A barcode scanned into the price: this window never changes a stored price.
        { QStringLiteral("6901234567892"), false, QString() },
    };
    for (const Case& c : cases) {
        // Cleared per case, so the count of error boxes belongs to that case alone.
        MessageBox::clearShown();
        w->lbl_tijiao->setText(QStringLiteral("(暂未提交)"));
        w->edt_tiaoma->setText(QStringLiteral("6901234567892"));
        w->edt_xinzeng->setText(QStringLiteral("3"));
        w->edt_jinjia->setText(QStringLiteral("1"));
        w->edt_shoujia->setText(c.price);
        w->chk_zhekou->setChecked(c.member);
        w->edt_zhekou->setText(c.memberPrice);
        QTest::mouseClick(w->btn_tijiao, Qt::LeftButton);
        EXPECT_EQ(errors().size(), 1) << c.price.toStdString() << c.memberPrice.toStdString();
        // These errors leave the status at not submitted, unlike the quantity limit below, which
        // sets it to failed.
        EXPECT_EQ(w->lbl_tijiao->text(), QStringLiteral("(暂未提交)"));
        EXPECT_EQ(w->edt_tiaoma->text(), QStringLiteral("6901234567892")); // nothing lost
    }
    EXPECT_TRUE(rows().isEmpty());

    // A barcode scanned into the quantity is refused as the shop server refuses it: stock
    // is never taken out again in this window.
    MessageBox::clearShown();
    // The price is made valid again and the member box unchecked, so only the quantity can be
    // refused.
    w->edt_shoujia->setText(QStringLiteral("2"));
    w->chk_zhekou->setChecked(false);
    // An eight-digit quantity is above the limit of 1000000 named in the message.
    w->edt_xinzeng->setText(QStringLiteral("69012345"));
    QTest::mouseClick(w->btn_tijiao, Qt::LeftButton);
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].text, QStringLiteral("入库数量不能超过1000000: 69012345,请检查新增入库数量"));
    EXPECT_EQ(w->lbl_tijiao->text(), QStringLiteral("(提交失败)"));
    EXPECT_EQ(w->edt_xinzeng->text(), QStringLiteral("69012345")); // nothing lost
    EXPECT_TRUE(rows().isEmpty());
    // Exactly 1000000 is accepted, so the limit is inclusive.
    w->edt_xinzeng->setText(QStringLiteral("1000000"));
    QTest::mouseClick(w->btn_tijiao, Qt::LeftButton);
    EXPECT_EQ(rows().size(), 1);
}

// On a 1024 x 768 screen the window is lower than its panels: they scroll, and Tab
// brings the label buttons at their foot into view.
TEST_F(EnterWindowTest, ThePanelsScrollInALowWindowAndTabShowsTheFocusedControl)
{
    TFormEnter* w = open();
    // A 420-pixel-high window is lower than its panels, so the scroll area gets a nonzero range.
    w->resize(1000, 420);
    // The layout and the scroll range update only once the resize events are processed.
    processEvents();
    auto* scroll = w->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
    w->edt_dadayinshu->setFocus();
    // The second Tab must reach the large-label preview button, which starts below the visible
    // area.
    QTest::keyClick(w->edt_dadayinshu, Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w->Button_dayulan);
    // The button's rectangle is mapped into viewport coordinates and must lie wholly inside the
    // visible viewport after the focus change.
    const QRect shown(w->Button_dayulan->mapTo(scroll->viewport(), QPoint(0, 0)), w->Button_dayulan->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << shown.y() << " of " << scroll->viewport()->height();
}

TEST_F(EnterWindowTest, SubmissionNeedsBarcodeQuantityAndPrices)
{
    // The window runs once in a local session and once in an account session, and the same four
    // fields are required in both.
    for (const bool account : { false, true }) {
        if (account)
            accountSession(kPhone, QStringLiteral("enter"));
        TFormEnter* w = open();
        QLineEdit* const required[] = { w->edt_tiaoma, w->edt_xinzeng, w->edt_jinjia, w->edt_shoujia };
        for (QLineEdit* missing : required) {
            MessageBox::clearShown();
            // All four fields hold 1 except the one under test, so each box is caused by that
            // single empty field.
            for (QLineEdit* e : required)
                e->setText(e == missing ? QString() : QStringLiteral("1"));
            // Focus is placed elsewhere, so the check that the barcode field regains it after the
            // box means something.
            w->edt_mingcheng->setFocus();
            QTest::mouseClick(w->btn_tijiao, Qt::LeftButton);
            ASSERT_EQ(boxes().size(), 1) << missing->objectName().toStdString();
            EXPECT_EQ(boxes()[0].caption, QStringLiteral("提示"));
            EXPECT_EQ(boxes()[0].text, QStringLiteral("请填写好以上数据信息再点击提交按钮"));
            EXPECT_TRUE(w->edt_tiaoma->hasFocus());
        }
        // Closed and flushed, so that the next pass opens a fresh window in the account session.
        w->close();
        processEvents();
    }
    EXPECT_TRUE(rows().isEmpty());
    // No account submission request goes out while a field is empty.
    EXPECT_EQ(server->count("pcAddGoods"), 0);
}

TEST_F(EnterWindowTest, LocalBarcodeGenerationUsesTheClockAfterAPause)
{
    Clock::pin(QDateTime(QDate(2024, 3, 5), QTime(8, 9, 10)));
    TFormEnter* w = open();
    w->edt_mingcheng->setText(QStringLiteral("手工皂"));
    w->chk_zhekou->setChecked(true);
    for (QLineEdit* e :
        { w->edt_jinjia, w->edt_shoujia, w->edt_zhekou, w->edt_xinzeng, w->edt_dadayinshu, w->Edit_xiaodayinshu })
        e->setText(QStringLiteral("5"));
    w->edt_kucun->setText(QStringLiteral("9"));
    w->lbl_tijiao->setText(QStringLiteral("(提交成功!)"));

    QElapsedTimer t;
    t.start();
    // The click must block for at least 600 ms. The code is the pinned clock's digits run together
    // as yyyyMMddHHmmss.
    QTest::mouseClick(w->btn_tiaoma, Qt::LeftButton);
    EXPECT_GE(t.elapsed(), 600);
    EXPECT_EQ(w->edt_tiaoma->text(), QStringLiteral("20240305080910"));
    EXPECT_EQ(w->Edit_barcode->text(), QStringLiteral("20240305080910"));
    // Generating a code empties the prices, the quantity and the print counts, resets the stock to
    // 0 and the status to not submitted, and keeps the name and the member box.
    for (QLineEdit* e :
        { w->edt_jinjia, w->edt_shoujia, w->edt_zhekou, w->edt_xinzeng, w->edt_dadayinshu, w->Edit_xiaodayinshu })
        EXPECT_EQ(e->text(), QString()) << e->objectName().toStdString();
    EXPECT_EQ(w->edt_kucun->text(), QStringLiteral("0"));
    EXPECT_EQ(w->lbl_tijiao->text(), QStringLiteral("(暂未提交)"));
    EXPECT_EQ(w->edt_mingcheng->text(), QStringLiteral("手工皂"));
    EXPECT_TRUE(w->chk_zhekou->isChecked());

    // One second's resolution: the same second gives the same code.
    QTest::mouseClick(w->btn_tiaoma, Qt::LeftButton);
    // A second click within the same pinned second yields the identical code.
    EXPECT_EQ(w->edt_tiaoma->text(), QStringLiteral("20240305080910"));
    // Changing the pinned clock changes the code, so the code is taken from Clock.
    Clock::pin(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)));
    QTest::mouseClick(w->btn_tiaoma, Qt::LeftButton);
    EXPECT_EQ(w->edt_tiaoma->text(), QStringLiteral("20241231235959"));
}

TEST_F(EnterWindowTest, AccountModeOpeningLoadsBothCategoryLists)
{
    // Account session with the boss role, which the category and lookup tests use.
    accountSession(kPhone, QStringLiteral("boss"));
    serveCategories();
    TFormEnter* w = open();
    // Both lists come from the server: the first-level list from pconeList, then the types for the
    // first first-level id, 7. The first entry of each is selected and its id is stored.
    EXPECT_TRUE(w->cbb_yijifenlei->isEnabled());
    EXPECT_EQ(items(w->cbb_yijifenlei), (QStringList { QStringLiteral("食品"), QStringLiteral("日用") }));
    EXPECT_EQ(w->cbb_yijifenlei->currentIndex(), 0);
    EXPECT_EQ(items(w->cbb_fenlei), (QStringList { QStringLiteral("零食"), QStringLiteral("饮品") }));
    EXPECT_EQ(w->cbb_fenlei->currentText(), QStringLiteral("零食"));
    EXPECT_EQ(CurrentCategory::firstLevelId(), QStringLiteral("7"));
    EXPECT_EQ(CurrentCategory::typeId(), QStringLiteral("71"));
    // Exactly two requests, in this order, since the types request needs the id from the first
    // reply.
    EXPECT_EQ(server->targets(),
        (QStringList { QStringLiteral("/pconeList?phone=13800000000&shop_id=1"),
            QStringLiteral("/pctwoList?phone=13800000000&shop_id=1&pid=7") }));
    EXPECT_TRUE(tips().isEmpty());

    // A user's pick of another type resolves its id; a change from code sends nothing.
    server->clearLog();
    // Changing the index from code starts no lookup, so typeId stays 71 while the second type is
    // shown.
    w->cbb_fenlei->setCurrentIndex(1);
    EXPECT_EQ(server->targets(), QStringList());
    EXPECT_EQ(CurrentCategory::typeId(), QStringLiteral("71"));
    w->cbb_fenlei->setCurrentIndex(0);
    w->cbb_fenlei->setFocus();
    // A Down key counts as a user pick and stores the second type's id, 72.
    QTest::keyClick(w->cbb_fenlei, Qt::Key_Down);
    EXPECT_EQ(w->cbb_fenlei->currentText(), QStringLiteral("饮品"));
    EXPECT_EQ(CurrentCategory::typeId(), QStringLiteral("72"));
    // A first-level pick reloads the types.
    w->cbb_yijifenlei->setFocus();
    // Picking the second first-level entry stores id 8, reloads the types for pid 8 and selects
    // the first one, id 80.
    QTest::keyClick(w->cbb_yijifenlei, Qt::Key_Down);
    EXPECT_EQ(CurrentCategory::firstLevelId(), QStringLiteral("8"));
    EXPECT_EQ(items(w->cbb_fenlei), (QStringList { QStringLiteral("纸品"), QStringLiteral("洗护") }));
    EXPECT_EQ(CurrentCategory::typeId(), QStringLiteral("80"));
    w->close();
    processEvents();

    // Empty category lists: the tip; a failed request: nothing.
    TipManager::instance()->clearHistory();
    // An empty first-level array and a types reply without data each raise the same tip, once per
    // list.
    server->setReply("pconeList", "{\"status\":200,\"data\":[]}");
    server->setReply("pctwoList", "{\"status\":200}");
    open();
    EXPECT_EQ(tips(),
        (QList<TipManager::Tip> { { QStringLiteral("服务器异常"), QStringLiteral("用户类型获取为空") },
            { QStringLiteral("服务器异常"), QStringLiteral("用户类型获取为空") } }));
    // With no first-level entry the types request still goes out, with an empty pid.
    EXPECT_EQ(server->lastParams("pctwoList").at("pid"), "");
}

TEST_F(EnterWindowTest, AccountLookupFillsTheFieldsAndWalksTheCategories)
{
    accountSession(kPhone, QStringLiteral("boss"));
    serveCategories();
    // The search reply gives price as a number and the other values as strings, and both must show
    // as text.
    server->setReply("pcBarSearch",
        R"({"status":200,"data":{"in_price":"1.2","price":2,"name":"洗发水",)"
        R"("stock":24,"unit":"瓶","vip_price":"1.8"}})");
    // Two category replies in turn. The first names a listed first-level entry and type, and the
    // second has status as a string and names a type that is not in the list.
    server->setReplies("pcList",
        { R"({"status":200,"onelist":{"name":"日用","id":"8"},"twolist":{"name":"洗护","pid":"810"}})",
            R"({"status":"200","onelist":{"name":"日用","id":"8"},"twolist":{"name":"家电","pid":"999"}})" });
    TFormEnter* w = open();
    // The log is cleared after opening, so the lookup's requests head targets().
    server->clearLog();

    typeInto(w->edt_tiaoma, QStringLiteral("6901234567892"));
    enter(w->edt_tiaoma);
    EXPECT_EQ(w->edt_jinjia->text(), QStringLiteral("1.2"));
    EXPECT_EQ(w->edt_shoujia->text(), QStringLiteral("2"));
    EXPECT_EQ(w->edt_mingcheng->text(), QStringLiteral("洗发水"));
    EXPECT_EQ(w->edt_kucun->text(), QStringLiteral("24"));
    EXPECT_EQ(w->cbb_danwei->currentText(), QStringLiteral("瓶"));
    // A numeric vip_price checks the member box and fills the member price.
    EXPECT_TRUE(w->chk_zhekou->isChecked());
    EXPECT_EQ(w->edt_zhekou->text(), QStringLiteral("1.8"));
    EXPECT_EQ(w->cbb_yijifenlei->currentText(), QStringLiteral("日用"));
    // The first-level name from the category reply selects that entry and reloads its types before
    // the type name is selected.
    EXPECT_EQ(items(w->cbb_fenlei), (QStringList { QStringLiteral("纸品"), QStringLiteral("洗护") }));
    EXPECT_EQ(w->cbb_fenlei->currentText(), QStringLiteral("洗护"));
    EXPECT_EQ(CurrentCategory::firstLevelId(), QStringLiteral("8"));
    // typeId is the pid of the category reply, 810, not the id 81 that the types list gives the
    // same name.
    EXPECT_EQ(CurrentCategory::typeId(), QStringLiteral("810"));
    // The search request is sent first and carries an extra fixed tdsourcetag parameter. The
    // category request carries only the phone, the shop and the code.
    EXPECT_EQ(server->targets().first(),
        QStringLiteral("/pcBarSearch?phone=13800000000&shop_id=1&bar_code=6901234567892"
                       "&tdsourcetag=s_pctim_aiomsg"));
    EXPECT_EQ(server->targetsFor("pcList"),
        QStringList { QStringLiteral("/pcList?phone=13800000000&shop_id=1&bar_code=6901234567892") });
    EXPECT_TRUE(tips().isEmpty());

    // A type name not in the list: its last entry stays selected, the id is the reload's.
    enter(w->edt_tiaoma);
    // The type list keeps the entry selected by the previous lookup, while typeId falls back to
    // 80, the first id of the reloaded types.
    EXPECT_EQ(w->cbb_fenlei->currentText(), QStringLiteral("洗护"));
    EXPECT_EQ(CurrentCategory::typeId(), QStringLiteral("80"));
    EXPECT_EQ(CurrentCategory::firstLevelId(), QStringLiteral("8"));
}

TEST_F(EnterWindowTest, AccountLookupOfAnUnknownProduct)
{
    accountSession(kPhone, QStringLiteral("boss"));
    serveCategories();
    TFormEnter* w = open();
    // First reply: a full record whose vip_price is not a number. Second reply: status 401.
    server->setReplies("pcBarSearch",
        { R"({"status":200,"data":{"in_price":"1","price":"2","name":"纸巾","stock":"3","unit":"包","vip_price":"no"}})",
            R"({"status":401,"msg":"not found"})" });
    // The category lookup always answers 401, so each product lookup adds the category tip.
    server->setReply("pcList", R"({"status":401})");
    typeInto(w->edt_tiaoma, QStringLiteral("111"));
    w->chk_zhekou->setChecked(true);
    w->edt_zhekou->setText(QStringLiteral("9"));
    // A non-numeric vip_price unchecks the member box and empties the member price, although both
    // were set just before.
    enter(w->edt_tiaoma);
    EXPECT_EQ(w->edt_mingcheng->text(), QStringLiteral("纸巾"));
    EXPECT_EQ(w->cbb_danwei->currentText(), QStringLiteral("包"));
    EXPECT_FALSE(w->chk_zhekou->isChecked());
    EXPECT_EQ(w->edt_zhekou->text(), QString());
    EXPECT_EQ(tips(), (QList<TipManager::Tip> { { QStringLiteral("服务器异常"), QStringLiteral("商品类型异常") } }));

    TipManager::instance()->clearHistory();
    w->chk_zhekou->setChecked(true);
    // On the 401 the prices, name, stock and member fields are emptied and the box unchecked,
    // while the unit from the previous lookup stays.
    enter(w->edt_tiaoma);
    for (QLineEdit* e : { w->edt_jinjia, w->edt_shoujia, w->edt_mingcheng, w->edt_kucun, w->edt_zhekou })
        EXPECT_EQ(e->text(), QString()) << e->objectName().toStdString();
    EXPECT_FALSE(w->chk_zhekou->isChecked());
    EXPECT_EQ(w->cbb_danwei->currentText(), QStringLiteral("包"));
    // The product tip comes before the category tip, and the category request is still made for a
    // product that does not exist.
    EXPECT_EQ(tips(),
        (QList<TipManager::Tip> { { QStringLiteral("入库提示"), QStringLiteral("该条码商品不存在") },
            { QStringLiteral("服务器异常"), QStringLiteral("商品类型异常") } }));
    EXPECT_EQ(server->count("pcList"), 2);
}

TEST_F(EnterWindowTest, AccountBarcodeGeneration)
{
    accountSession(kPhone, QStringLiteral("enter"));
    struct Case {
        std::string reply;
        QString code;
        QList<TipManager::Tip> tips;
    };
    // Cases: a 13-digit code is accepted. A 12-digit code is refused with a tip and leaves the
    // field empty. A non-200 status or an HTTP 500 keeps the old code 55 and adds a connection
    // tip.
    const Case cases[] = {
        { R"({"status":200,"bar_code":"6901234567892"})", QStringLiteral("6901234567892"), {} },
        { R"({"status":200,"bar_code":"690123456789"})", QString(),
            { { QStringLiteral("条码异常"), QStringLiteral("位数少于13,请重新生成!") } } },
        { R"({"status":500,"bar_code":"6901234567892"})", QStringLiteral("55"),
            { { QStringLiteral("服务器连接异常"), QStringLiteral("获取不到生成的条码") } } },
        { "", QStringLiteral("55"), { { QStringLiteral("服务器连接异常"), QStringLiteral("获取不到生成的条码") } } },
    };
    TFormEnter* w = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // An empty reply text in the table switches the server to its Http500 mode instead of
        // setting a reply body.
        if (c.reply.empty())
            server->setMode(FakeShopServer::Mode::Http500);
        else
            server->setReply("pcGetBarCode", c.reply);
        TipManager::instance()->clearHistory();
        w->edt_tiaoma->setText(QStringLiteral("55"));
        w->edt_shoujia->setText(QStringLiteral("3"));
        w->Edit_xiaodayinshu->setText(QStringLiteral("2"));
        QTest::mouseClick(w->btn_tiaoma, Qt::LeftButton);
        EXPECT_EQ(w->edt_tiaoma->text(), c.code);
        EXPECT_EQ(w->Edit_barcode->text(), c.code);
        EXPECT_EQ(tips(), c.tips);
        // Whatever the reply, the selling price and the small-label count are emptied and the
        // stock reset to 0.
        EXPECT_EQ(w->edt_shoujia->text(), QString());
        EXPECT_EQ(w->Edit_xiaodayinshu->text(), QString());
        EXPECT_EQ(w->edt_kucun->text(), QStringLiteral("0"));
    }
    EXPECT_EQ(server->targetsFor("pcGetBarCode").first(), QStringLiteral("/pcGetBarCode?phone=13800000000&shop_id=1"));
}

TEST_F(EnterWindowTest, AccountSubmissionSendsTheGoods)
{
    accountSession(kPhone, QStringLiteral("boss"));
    serveCategories();
    TFormEnter* w = open();
    struct Case {
        QString name;
        bool member;
        std::string reply;
        QString target;
        QString label;
        QString box;
    };
    // The name is percent-encoded UTF-8, with & sent as %26, and is sent even when empty. TypeId
    // is the type selected on opening, 71. The unit of index 2 appears percent-encoded. The member
    // fields are appended only when the box is checked.
    const QString base = QStringLiteral("/pcAddGoods?phone=13800000000&shop_id=1&name=");
    const QString rest = QStringLiteral("&TypeId=71&in_price=1.2&price=2.5&unit=%E7%93%B6&stock=24"
                                        "&bar_code=6901234567892");
    // A numeric 200 and a string "200" both count as success. A 401 shows its msg in a box and
    // keeps the fields.
    const Case cases[] = {
        { QStringLiteral("可乐&雪碧"), true, R"({"status":200})",
            base + QStringLiteral("%E5%8F%AF%E4%B9%90%26%E9%9B%AA%E7%A2%A7") + rest
                + QStringLiteral("&is_vip=1&vip_price=2.25"),
            QStringLiteral("(提交成功)"), QString() },
        { QString(), false, R"({"status":"200"})", base + rest, QStringLiteral("(提交成功)"), QString() },
        { QStringLiteral("水"), false, R"({"status":401,"msg":"条码已存在"})",
            base + QStringLiteral("%E6%B0%B4") + rest, QStringLiteral("(提交失败)"), QStringLiteral("条码已存在") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        server->clearLog();
        server->setReply("pcAddGoods", c.reply);
        MessageBox::clearShown();
        w->edt_mingcheng->setText(c.name);
        w->edt_tiaoma->setText(QStringLiteral("6901234567892"));
        w->edt_xinzeng->setText(QStringLiteral("24"));
        w->edt_jinjia->setText(QStringLiteral("1.2"));
        w->edt_shoujia->setText(QStringLiteral("2.5"));
        w->cbb_danwei->setCurrentIndex(2);
        w->chk_zhekou->setChecked(c.member);
        w->edt_zhekou->setText(QStringLiteral("2.25"));
        QTest::mouseClick(w->btn_tijiao, Qt::LeftButton);
        EXPECT_EQ(server->targetsFor("pcAddGoods"), QStringList { c.target });
        EXPECT_EQ(w->lbl_tijiao->text(), c.label);
        // Focus returns to the barcode field after both success and failure.
        EXPECT_EQ(w->edt_tiaoma->hasFocus(), true);
        if (c.box.isEmpty()) {
            EXPECT_TRUE(boxes().isEmpty());
            EXPECT_EQ(w->edt_tiaoma->text(), QString());
            EXPECT_EQ(w->edt_mingcheng->text(), QString());
        } else {
            ASSERT_EQ(boxes().size(), 1);
            EXPECT_EQ(boxes()[0].text, c.box);
            EXPECT_EQ(w->edt_tiaoma->text(), QStringLiteral("6901234567892"));
            EXPECT_EQ(w->edt_mingcheng->text(), c.name);
        }
    }
    // The server reads the last name back as the typed text, so the percent-encoding round-trips.
    EXPECT_EQ(server->lastParams("pcAddGoods").at("name"), "水");

    // No answer at all.
    server->setMode(FakeShopServer::Mode::Http500);
    // With the server failing with HTTP 500, the connection tip is raised and the status label
    // keeps its previous text, neither success nor failure.
    w->edt_tiaoma->setText(QStringLiteral("6901234567892"));
    w->lbl_tijiao->setText(QStringLiteral("(暂未提交)"));
    QTest::mouseClick(w->btn_tijiao, Qt::LeftButton);
    EXPECT_TRUE(hasTip(QStringLiteral("服务器连接异常"), QStringLiteral("查询不到提交数据")));
    EXPECT_EQ(w->lbl_tijiao->text(), QStringLiteral("(暂未提交)"));
}

TEST_F(EnterWindowTest, BarButtonsFollowTheRole)
{
    // Four roles, the last one empty. For every role other than boss, the analysis buttons give
    // the refusal tip.
    const QString roles[] = { QStringLiteral("boss"), QStringLiteral("pay"), QStringLiteral("enter"), QString() };
    const TipManager::Tip refused { QStringLiteral("权限不足"), QStringLiteral("您的权限无法进行数据分析") };
    // The boss may get a statistics window: it is closed again and its caption noted.
    QString opened;
    // Arms whenModalShown to record the title of the next modal window and close it, so a
    // statistics dialog cannot block the click.
    auto closeStatistics = [&opened] {
        opened.clear();
        whenModalShown(
            [&opened](QWidget* modal) {
                opened = modal->windowTitle();
                modal->close();
            },
            200);
    };
    for (const QString& role : roles) {
        SCOPED_TRACE(role.toStdString());
        const bool boss = role == u"boss";
        localSession(role);
        TFormEnter* w = open();
        TipManager::instance()->clearHistory();
        MessageBox::clearShown();
        if (boss)
            closeStatistics();
        QTest::mouseClick(w->dxBarLargeButton2, Qt::LeftButton);
        if (boss) {
            processEvents(250);
            // Either no modal window was seen or it carried the expected analysis title.
            EXPECT_TRUE(opened.isEmpty() || opened == u"数据分析") << opened.toStdString();
        }
        EXPECT_TRUE(boxes().isEmpty());
        EXPECT_EQ(tips(), boss ? QList<TipManager::Tip> {} : QList<TipManager::Tip> { refused });

        TipManager::instance()->clearHistory();
        if (boss)
            closeStatistics();
        QTest::mouseClick(w->dxBarLargeButton5, Qt::LeftButton);
        if (boss) {
            processEvents(250);
            EXPECT_TRUE(opened.isEmpty() || opened == u"营业分析统计") << opened.toStdString();
        }
        // Button 5 shows one box for every role, boss included, and the non-boss roles also get
        // the refusal tip.
        ASSERT_EQ(boxes().size(), 1);
        EXPECT_EQ(boxes()[0].text, QStringLiteral("此功能更新中"));
        EXPECT_EQ(tips(), boss ? QList<TipManager::Tip> {} : QList<TipManager::Tip> { refused });
        w->close();
        processEvents();
    }
}

TEST_F(EnterWindowTest, HasEveryControlOfTheDescriptionWithItsCaption)
{
    auto* w = new TFormEnter; // TearDown frees it
    // Short aliases of meta-objects. Each entry below pairs a class with an object name and, for a
    // captioned control, the caption it must show.
    const auto combo = &QComboBox::staticMetaObject;
    const auto edit = &QLineEdit::staticMetaObject;
    const auto button = &QPushButton::staticMetaObject;
    const auto radio = &QRadioButton::staticMetaObject;
    const auto bar = &QToolButton::staticMetaObject;
    expectControls(w,
        {
            { bar, "dxBarLargeButton1", "商品入库" },
            { bar, "dxBarLargeButton2", "经营数据分析" },
            { bar, "dxBarLargeButton5", "绩效考核" },
            { combo, "cbb_yijifenlei" },
            { combo, "cbb_fenlei" },
            { edit, "edt_mingcheng" },
            { edit, "edt_tiaoma" },
            { button, "btn_tiaoma", "一键生成" },
            { edit, "edt_kucun" },
            { edit, "edt_xinzeng" },
            { combo, "cbb_danwei" },
            { edit, "edt_jinjia" },
            { edit, "edt_shoujia" },
            { &QCheckBox::staticMetaObject, "chk_zhekou", "设置会员折后价:" },
            { edit, "edt_zhekou" },
            { button, "btn_tijiao", "提交" },
            { &QLabel::staticMetaObject, "lbl_tijiao", "(暂未提交)" },
            // Label printing
            { edit, "Edit_title" },
            { edit, "Edit1" },
            { edit, "Edit2" },
            { edit, "Edit3" },
            { edit, "Edit4" },
            { edit, "Edit5" },
            { edit, "Edit6" },
            { edit, "Edit7" },
            { edit, "Edit8" },
            { edit, "Edit9" },
            { edit, "Edit10" },
            { edit, "Edit11" },
            { edit, "Edit_lingshoujia" },
            { edit, "Edit_barcode" },
            { edit, "edt_dadayinshu" },
            { radio, "RadioButton_da", "选择90*30标签打印" },
            { button, "Button_dayulan", "预览" },
            { button, "Button_dadayin", "打印" },
            { radio, "RadioButton_xiao", "选择小标签打印" },
            { combo, "ComboBox_xiao" },
            { edit, "Edit_xiaodayinshu" },
            { button, "Button_xiaoyulan", "预览" },
            { button, "Button_xiaodayin", "打印" },
        });
}
