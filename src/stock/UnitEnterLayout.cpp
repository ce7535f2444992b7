/*
 * Builds the stock-in window's controls in code: a coloured bar of large tool buttons, then a
 * scroll area holding two group-box panels side by side at a 3:2 width ratio, entry and
 * small-label controls on the left and the 90*30 label design on the right. Each panel is a grid
 * filled row by row through a local helper that pairs a caption with its field. Combos are
 * editable but never insert what is typed, so typed text lives only in their edit line. It ends by
 * attaching digit and amount key filters to the numeric fields and setting the tab order of the
 * entry fields.
 */
#include "stock/UnitEnter.h"

#include "gui/Controls.h"
#include "stock/StockMessages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

// The stock-in window's controls: the bar, the entry and small-label panel on the left,
// the 90*30 label design on the right.

namespace {

// Grey side notes placed next to a field or a row of buttons.
QLabel* hint(const QString& text)
{
    auto* l = new QLabel(text);
    l->setStyleSheet(QStringLiteral("color: grey;"));
    return l;
}

} // namespace

void TFormEnter::buildControls()
{
    setObjectName(QStringLiteral("入库数据管理"));
    setWindowTitle(QStringLiteral("入库数据管理"));
    auto* root = new QVBoxLayout(this);

    // Bar
    auto* bar = named(new QFrame, "dxBarManager1");
    // The background is bound to the bar's object name so frames inside it do not take it; the
    // button rule applies to the bar's tool buttons.
    bar->setStyleSheet(QStringLiteral("QFrame#dxBarManager1 { background: rgb(52,71,160); }"
                                      "QToolButton { color: white; font-weight: bold; font-size: 14px; }"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(9, 4, 9, 4);
    // Adds the buttons in call order; the stretch after them keeps them on the left.
    auto largeButton = [&](const char* name, const QString& caption) {
        auto* b = named(new QToolButton, name);
        b->setText(caption);
        b->setToolTip(caption);
        b->setMinimumSize(120, 60);
        b->setAutoRaise(true);
        barLayout->addWidget(b);
        return b;
    };
    dxBarLargeButton1 = largeButton("dxBarLargeButton1", QStringLiteral("商品入库"));
    dxBarLargeButton2 = largeButton("dxBarLargeButton2", QStringLiteral("经营数据分析"));
    dxBarLargeButton5 = largeButton("dxBarLargeButton5", QStringLiteral("绩效考核"));
    barLayout->addStretch();
    root->addWidget(bar);

    // The panels scroll where the window is lower than they are (a 1024 x 768 screen):
    // the label buttons at their foot stay within reach.
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content widget follow the viewport's size, so the panels stretch until the window
    // is lower than they are.
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* panels = new QHBoxLayout(content);
    panels->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(content);
    // Stretch 1 gives the scroll area all height the bar leaves.
    root->addWidget(scroll, 1);
    // At the window's own size (1024 x 800) the panels fit without scrolling.
    root->setContentsMargins(
        root->contentsMargins().left(), root->contentsMargins().top(), root->contentsMargins().right(), 0);

    // Left panel
    TALLYO_NAMED(pnl_left, QStringLiteral("入库信息   小标签打印"));
    auto* left = new QGridLayout(pnl_left);
    int row = 0;
    auto addRow = [&](const QString& caption, QWidget* field, QWidget* extra = nullptr) {
        auto* label = new QLabel(caption);
        label->setBuddy(field);
        left->addWidget(label, row, 0);
        left->addWidget(field, row, 1);
        if (extra)
            left->addWidget(extra, row, 2);
        ++row;
    };

    cbb_yijifenlei = named(new QComboBox, "cbb_yijifenlei");
    cbb_yijifenlei->setEditable(true);
    // NoInsert keeps typed text out of the entry list; the single empty entry is selected and the
    // combo stays disabled until OpenByWorkbench receives first-level entries.
    cbb_yijifenlei->setInsertPolicy(QComboBox::NoInsert);
    cbb_yijifenlei->addItem(QString());
    cbb_yijifenlei->setCurrentIndex(0);
    cbb_yijifenlei->setEnabled(false);
    addRow(QStringLiteral("一级分类:"), cbb_yijifenlei, hint(QStringLiteral("单机模式没有一级分类")));

    cbb_fenlei = named(new QComboBox, "cbb_fenlei");
    cbb_fenlei->setEditable(true);
    cbb_fenlei->setInsertPolicy(QComboBox::NoInsert);
    cbb_fenlei->addItems(
        { QStringLiteral("食品"), QStringLiteral("饮料"), QStringLiteral("水果"), QStringLiteral("蔬菜"),
            QStringLiteral("鱼肉类"), QStringLiteral("化妆品"), QStringLiteral("男装"), QStringLiteral("女装"),
            QStringLiteral("童装"), QStringLiteral("五金"), QStringLiteral("家电电器"), QStringLiteral("装修材料"),
            QStringLiteral("工艺品"), QStringLiteral("学习工具"), QStringLiteral("书籍"), QStringLiteral("其它") });
    // No entry is selected, but the edit text shows "食品", which is what currentText and so a
    // submission read until the user or a lookup changes it.
    cbb_fenlei->setCurrentIndex(-1);
    cbb_fenlei->setEditText(QStringLiteral("食品"));
    addRow(QStringLiteral("商品分类:"), cbb_fenlei);

    TALLYO_NAMED(edt_mingcheng);
    addRow(QStringLiteral("商品名称:"), edt_mingcheng);

    TALLYO_NAMED(edt_tiaoma);
    TALLYO_NAMED(btn_tiaoma, QStringLiteral("一键生成"));
    auto* barcodeBox = new QWidget;
    auto* barcodeLayout = new QHBoxLayout(barcodeBox);
    barcodeLayout->setContentsMargins(0, 0, 0, 0);
    barcodeLayout->addWidget(btn_tiaoma);
    barcodeLayout->addWidget(hint(QStringLiteral("输入条码后 enter键回车 可进行查询")));
    addRow(QStringLiteral("商品条码:"), edt_tiaoma, barcodeBox);

    TALLYO_NAMED(edt_kucun);
    // Stock is not typed: it comes from a lookup, or "0" after a generated barcode.
    edt_kucun->setEnabled(false);
    addRow(QStringLiteral("库存数量:"), edt_kucun);

    TALLYO_NAMED(edt_xinzeng);
    addRow(QStringLiteral("新增入库:"), edt_xinzeng);

    cbb_danwei = named(new QComboBox, "cbb_danwei");
    cbb_danwei->setEditable(true);
    cbb_danwei->setInsertPolicy(QComboBox::NoInsert);
    cbb_danwei->addItems({ QStringLiteral("个"), QStringLiteral("条"), QStringLiteral("瓶"), QStringLiteral("件"),
        QStringLiteral("Kg"), QStringLiteral("袋"), QStringLiteral("盒"), QStringLiteral("箱"), QStringLiteral("台"),
        QStringLiteral("米/m"), QStringLiteral("升/L"), QStringLiteral("张"), QStringLiteral("双"),
        QStringLiteral("本"), QStringLiteral("台"), QStringLiteral("支"), QStringLiteral("套"), QStringLiteral("把"),
        QStringLiteral("副"), QStringLiteral("对"), QStringLiteral("扎"), QStringLiteral("捆"), QStringLiteral("束") });
    cbb_danwei->setCurrentIndex(0);
    addRow(QStringLiteral("计量单位:"), cbb_danwei);

    TALLYO_NAMED(edt_jinjia);
    addRow(QStringLiteral("商品进价:"), edt_jinjia);

    TALLYO_NAMED(edt_shoujia);
    addRow(QStringLiteral("商品售价:"), edt_shoujia);

    // The check box takes the caption column, so the edit has no buddy label; its accessible name
    // stands in for one.
    TALLYO_NAMED(chk_zhekou, QStringLiteral("设置会员折后价:"));
    TALLYO_NAMED(edt_zhekou);
    edt_zhekou->setAccessibleName(QStringLiteral("会员折后价"));
    left->addWidget(chk_zhekou, row, 0);
    left->addWidget(edt_zhekou, row, 1);
    ++row;

    TALLYO_NAMED(btn_tijiao, QStringLiteral("提交"));
    // Starts with the same text handlers reset it to.
    TALLYO_NAMED(lbl_tijiao, notSubmittedState());
    lbl_tijiao->setStyleSheet(QStringLiteral("color: red;"));
    left->addWidget(btn_tijiao, row, 1);
    left->addWidget(lbl_tijiao, row, 2);
    ++row;

    TALLYO_NAMED(RadioButton_xiao, QStringLiteral("选择小标签打印"));
    // The two radio buttons sit in different panels; not being auto-exclusive, a click would
    // toggle a checked one off, which the window's click handlers undo.
    RadioButton_xiao->setAutoExclusive(false);
    left->addWidget(RadioButton_xiao, row++, 0, 1, 2);

    ComboBox_xiao = named(new QComboBox, "ComboBox_xiao");
    ComboBox_xiao->setEditable(true);
    ComboBox_xiao->setInsertPolicy(QComboBox::NoInsert);
    ComboBox_xiao->addItems({ QStringLiteral("25*15"), QStringLiteral("40*30") });
    // The edit text, not a selected index, is what the small-label handlers read as the size.
    ComboBox_xiao->setEditText(QStringLiteral("25*15"));
    addRow(QStringLiteral("标签规格"), ComboBox_xiao);

    TALLYO_NAMED(Edit_xiaodayinshu);
    addRow(QStringLiteral("打印数量:"), Edit_xiaodayinshu);

    TALLYO_NAMED(Button_xiaoyulan, QStringLiteral("预览"));
    TALLYO_NAMED(Button_xiaodayin, QStringLiteral("打印"));
    auto* smallButtons = new QHBoxLayout;
    smallButtons->addWidget(Button_xiaoyulan);
    smallButtons->addWidget(Button_xiaodayin);
    smallButtons->addWidget(hint(QStringLiteral("(可直接打印不用预览)")));
    // Spans all three columns; the stretch on the next row keeps the rows at the top of the panel.
    left->addLayout(smallButtons, row++, 0, 1, 3);
    left->setRowStretch(row, 1);
    // Left and right panels share the width 3 to 2.
    panels->addWidget(pnl_left, 3);

    // Right panel
    TALLYO_NAMED(pnl_right, QStringLiteral("90*30标签设计"));
    auto* right = new QGridLayout(pnl_right);
    int rrow = 0;
    auto addRight = [&](const QString& caption, QLineEdit* field) {
        auto* label = new QLabel(caption);
        label->setBuddy(field);
        right->addWidget(label, rrow, 0);
        right->addWidget(field, rrow, 1);
        ++rrow;
    };
    TALLYO_NAMED(Edit_title);
    addRight(QStringLiteral("标题:"), Edit_title);
    // Pointers to the members, so the loop below assigns Edit1 to Edit11 themselves; the loop
    // count matches the array's 11 entries.
    QLineEdit** lines[] = { &Edit1, &Edit2, &Edit3, &Edit4, &Edit5, &Edit6, &Edit7, &Edit8, &Edit9, &Edit10, &Edit11 };
    for (int i = 0; i < 11; ++i) {
        *lines[i] = named(new QLineEdit, QStringLiteral("Edit%1").arg(i + 1).toLatin1().constData());
        addRight(QStringLiteral("第%1行:").arg(i + 1), *lines[i]);
    }
    TALLYO_NAMED(Edit_lingshoujia);
    addRight(QStringLiteral("零售价:"), Edit_lingshoujia);
    TALLYO_NAMED(Edit_barcode);
    addRight(QStringLiteral("条码:"), Edit_barcode);
    TALLYO_NAMED(edt_dadayinshu);
    addRight(QStringLiteral("打印数量:"), edt_dadayinshu);
    TALLYO_NAMED(RadioButton_da, QStringLiteral("选择90*30标签打印"));
    RadioButton_da->setAutoExclusive(false);
    right->addWidget(RadioButton_da, rrow++, 0, 1, 2);
    TALLYO_NAMED(Button_dayulan, QStringLiteral("预览"));
    TALLYO_NAMED(Button_dadayin, QStringLiteral("打印"));
    auto* largeButtons = new QHBoxLayout;
    largeButtons->addWidget(Button_dayulan);
    largeButtons->addWidget(Button_dadayin);
    right->addLayout(largeButtons, rrow++, 0, 1, 2);
    right->addWidget(hint(QStringLiteral("(可直接打印不用预览)")), rrow++, 0, 1, 2);
    right->setRowStretch(rrow, 1);
    panels->addWidget(pnl_right, 2);

    // Counts and the incoming quantity take digits only, the in price an amount.
    for (QLineEdit* e : { edt_xinzeng, edt_dadayinshu, Edit_xiaodayinshu })
        new KeyFilter(e, FieldPolicy::Digits);
    new KeyFilter(edt_jinjia, FieldPolicy::Amount);

    // Only the entry fields are ordered; the disabled stock field is passed over.
    setTabOrder(cbb_yijifenlei, cbb_fenlei);
    setTabOrder(cbb_fenlei, edt_mingcheng);
    setTabOrder(edt_mingcheng, edt_tiaoma);
    setTabOrder(edt_tiaoma, btn_tiaoma);
    setTabOrder(btn_tiaoma, edt_xinzeng);
    setTabOrder(edt_xinzeng, cbb_danwei);
    setTabOrder(cbb_danwei, edt_jinjia);
    setTabOrder(edt_jinjia, edt_shoujia);
    setTabOrder(edt_shoujia, chk_zhekou);
    setTabOrder(chk_zhekou, edt_zhekou);
    setTabOrder(edt_zhekou, btn_tijiao);
}
