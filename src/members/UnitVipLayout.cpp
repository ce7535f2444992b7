/*
 * Builds the member-management dialog's widgets at fixed pixel positions. Small lambdas create
 * each group box, caption, grey hint, digit-only edit and button, name them, and place them at
 * coordinates relative to their group. The header's widget pointers are assigned only here, one by
 * one in window order. Every edit gets two guards: a validator for text that arrives without a key
 * press, and a key filter for typed keys. The tab order then walks each edit and its button from
 * top to bottom.
 */
#include "members/UnitVip.h"

#include "core/UiFont.h"
#include "gui/Controls.h"
#include "members/MemberMessages.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>

// Member management's controls: three groups stacked from top to bottom, each edit 460
// wide with its button to its right and its hint under it.

namespace {

// Cleans whatever reaches an edit without a key press (paste from the context menu,
// drag and drop): only the digits stay.
class DigitsOnly : public QValidator {
public:
    using QValidator::QValidator;
    // Keeps the digits in order and moves the cursor back past the non-digits that stood before
    // it: "1a23" with pos 3 becomes "123" with pos 2. Returning Acceptable every time means an
    // edit is never refused, only stripped.
    State validate(QString& input, int& pos) const override
    {
        QString digits;
        int newPos = 0;
        for (int i = 0; i < input.size(); ++i) {
            // Compares against ASCII '0' to '9' only, so full-width or other-script digits are
            // dropped as well.
            if (input[i] >= u'0' && input[i] <= u'9') {
                digits += input[i];
                // Only digits left of the old cursor advance the new cursor.
                if (i < pos)
                    ++newPos;
            }
        }
        input = digits;
        pos = newPos;
        return Acceptable;
    }
};

} // namespace

void TFormVip::buildControls()
{
    setObjectName(QStringLiteral("FormVip"));
    // A tool window with just a title and a close button, so there is no minimise or maximise.
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("会员管理"));
    // The fixed size matches the absolute geometries below. The window cannot be resized, so no
    // layout manager is used.
    setFixedSize(616, 399);

    // Captions, edits and buttons use the application's default font. Only group titles, hints and
    // the balance get their own sizes from yaheiFont.
    const QFont normal = QGuiApplication::font();
    const QFont groupFont = yaheiFont(16, true);
    const QFont hintFont = yaheiFont(13, true);

    // Groups are children of the dialog and span 608 of its 616 pixels from x 4. Everything else
    // is created inside a group, so its coordinates are relative to that group's top-left corner.
    auto group = [&](const char* name, const QString& title, int y, int height) {
        auto* g = named(new QGroupBox(title, this), name);
        g->setFont(groupFont);
        g->setGeometry(4, y, 608, height);
        return g;
    };
    auto label = [&](QWidget* parent, const char* name, const QString& text, int x, int y, int w) {
        auto* l = named(new QLabel(text, parent), name);
        l->setFont(normal);
        l->setGeometry(x, y, w, 24);
        return l;
    };
    auto hint = [&](QWidget* parent, const char* name, const QString& text, int y) {
        auto* l = named(new QLabel(text, parent), name);
        l->setFont(hintFont);
        l->setStyleSheet(QStringLiteral("color: grey;"));
        l->setGeometry(78, y, 460, 20);
        return l;
    };
    auto edit = [&](QWidget* parent, const char* name, QLabel* caption, int y) {
        auto* e = named(new QLineEdit(parent), name);
        e->setFont(normal);
        e->setGeometry(78, y, 460, 24);
        // The validator is parented to the edit, so it is freed together with the edit.
        e->setValidator(new DigitsOnly(e));
        // Digits and Backspace only; Enter presses no button.
        new KeyFilter(e, FieldPolicy::Digits);
        // The caption becomes the edit's buddy, which ties the label to the field it names.
        caption->setBuddy(e);
        return e;
    };
    auto button = [&](QWidget* parent, const char* name, const QString& text, int y) {
        auto* b = named(new QPushButton(text, parent), name);
        b->setFont(normal);
        // QDialog push buttons default to auto-default, which would let Enter in an edit press
        // one. Turning it off is part of the "Enter presses no button" rule.
        b->setAutoDefault(false);
        // At x 542 the button sits 4 pixels right of the edit's end (78 + 460 = 538). It is one
        // pixel higher and two taller than the edit, so both share the centre line y 38.
        b->setGeometry(542, y, 62, 26);
        return b;
    };

    // Group tops are 2, 84 (2 + 80 + 2) and 166 (84 + 80 + 2). The last group is 230 tall and ends
    // at 396, inside the 399-pixel window.
    grp1 = group("grp1", QStringLiteral("添加会员"), 2, 80);
    grp1->setStyleSheet(QStringLiteral("QGroupBox::title { color: blue; }"));
    lbl1 = label(grp1, "lbl1", QStringLiteral("新增会员:"), 8, 26, 68);
    edt_tianjia = edit(grp1, "edt_tianjia", lbl1, 26);
    btn_tianjia = button(grp1, "btn_tianjia", QStringLiteral("添加会员"), 25);
    lbl2 = hint(grp1, "lbl2", QStringLiteral("(请输入会员手机号码添加)"), 54);

    grp4 = group("grp4", QStringLiteral("注销会员"), 84, 80);
    lbl7 = label(grp4, "lbl7", QStringLiteral("删除会员:"), 8, 26, 68);
    edt_shanchu = edit(grp4, "edt_shanchu", lbl7, 26);
    btn_shanchu = button(grp4, "btn_shanchu", QStringLiteral("删除会员"), 25);
    lbl8 = hint(grp4, "lbl8", QStringLiteral("(请输入会员手机号码删除)"), 54);

    grp2 = group("grp2", QStringLiteral("会员设置"), 166, 230);
    lbl3 = label(grp2, "lbl3", QStringLiteral("查找会员:"), 8, 26, 68);
    edt_chazhao = edit(grp2, "edt_chazhao", lbl3, 26);
    btn_chazhao = button(grp2, "btn_chazhao", QStringLiteral("开始查找"), 25);
    lbl4 = hint(grp2, "lbl4", QStringLiteral("(请输入会员手机号码查找)"), 52);
    // Starts with the caption for a balance of "0", until a lookup reports a real one.
    TALLYO_NAMED(lbl_jifen, memberBalanceCaption(QStringLiteral("0")), grp2);
    lbl_jifen->setFont(yaheiFont(21, true));
    lbl_jifen->setStyleSheet(QStringLiteral("color: red;"));
    // Plain text also means a string that looks like HTML is shown literally rather than rendered
    // as rich text.
    lbl_jifen->setTextFormat(Qt::PlainText); // the balance as the server sent it
    lbl_jifen->setGeometry(78, 74, 460, 30);
    lbl6 = label(grp2, "lbl6", QStringLiteral("积分兑换:"), 8, 110, 68);
    edt_duihuan = edit(grp2, "edt_duihuan", lbl6, 110);
    btn_duihuan = button(grp2, "btn_duihuan", QStringLiteral("兑换积分"), 109);
    lbl5 = hint(grp2, "lbl5", QStringLiteral("(请输入要兑换去的积分,不能  > 会员原有积分)"), 136);
    lbl10 = label(grp2, "lbl10", QStringLiteral("积分设置:"), 8, 164, 68);
    edt_shezhi = edit(grp2, "edt_shezhi", lbl10, 164);
    btn_shezhi = button(grp2, "btn_shezhi", QStringLiteral("设置积分"), 163);
    lbl9 = hint(grp2, "lbl9", QStringLiteral("(如：输入10 即 会员积分等于10以此类推)"), 190);

    // The tab order follows the visual order, each edit then its button. Captions, hints and the
    // balance label take no keyboard focus.
    setTabOrder(edt_tianjia, btn_tianjia);
    setTabOrder(btn_tianjia, edt_shanchu);
    setTabOrder(edt_shanchu, btn_shanchu);
    setTabOrder(btn_shanchu, edt_chazhao);
    setTabOrder(edt_chazhao, btn_chazhao);
    setTabOrder(btn_chazhao, edt_duihuan);
    setTabOrder(edt_duihuan, btn_duihuan);
    setTabOrder(btn_duihuan, edt_shezhi);
    setTabOrder(edt_shezhi, btn_shezhi);
}
