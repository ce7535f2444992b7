/*
 * Runs the cashier window. Barcode and no-code price entries feed the Cart, and Pay_Refresh
 * mirrors each change into the list and the three totals, skipping the work when the cart's change
 * stamp and the row count match what was last shown. The line buttons act on the cart line behind
 * the selected row, kept in m_shownLines, never on the list's text. Checkout opens the member step
 * modally; the space hot key reaches it only while spaceIsCheckout allows, and the one-second
 * timer empties the cart once saleClosed is 1.
 */
#include "sales/UnitPay.h"
#include "shift/UnitCashMove.h"

#include "gui/Controls.h"
#include "gui/MessageBox.h"
#include "core/Session.h"
#include "gui/TallyoApplication.h"
#include "core/UDm.h"
#include "members/UnitVip.h"
#include "platform/SpaceHotKey.h"
#include "sales/SalesMessages.h"
#include "sales/UnitPrintSeting.h"
#include "sales/UnitToVip.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

// The cart works on DM->qry_pay, and the hot key is handed spaceIsCheckout as its test for whether
// a space press means checkout.
TFormPay::TFormPay(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint)
    , m_cart(*DM->qry_pay)
    , m_hotKey(new SpaceHotKey([this] { return spaceIsCheckout(); }, this))
{
    // The controls must exist before the validators, filters and connections below refer to them.
    buildControls();

    // What the key filters let through is also all that paste or drop may bring in.
    edt_tiaoma->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edt_tiaoma));
    // Digits with at most one point, so "12.5", ".5" and "12." pass; the empty text also matches,
    // and wumaEnter treats it as a jump back to the barcode field.
    edt_wuma->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*\\.?[0-9]*")), edt_wuma));
    // Each key typed in them shows the cart anew.
    (new KeyFilter(edt_tiaoma, FieldPolicy::Digits))->onEnter([this] { tiaomaEnter(); })->afterTyped([this] {
        Pay_Refresh();
    });
    (new KeyFilter(edt_wuma, FieldPolicy::Amount))->onEnter([this] { wumaEnter(); })->afterTyped([this] {
        Pay_Refresh();
    });

    // Resizes of pnl1 reach eventFilter, which spreads the list's columns over the panel's width.
    pnl1->installEventFilter(this);
    connect(btn_quanbu, &QPushButton::clicked, this, guarded([this] { btn_quanbuClick(); }));
    connect(btn_delete, &QPushButton::clicked, this, guarded([this] { btn_deleteClick(); }));
    connect(btn_add, &QPushButton::clicked, this, guarded([this] { btn_addClick(); }));
    connect(btn_flow, &QPushButton::clicked, this, guarded([this] { btn_flowClick(); }));
    connect(btn1, &QPushButton::clicked, this, guarded([this] { btn1Click(); }));
    connect(tmr1, &QTimer::timeout, this, guarded([this] { tmr1Timer(); }));
    connect(dxBarLargeButton2, &QToolButton::clicked, this, guarded([this] { dxBarLargeButton2Click(); }));
    connect(dxBarLargeButton3, &QToolButton::clicked, this, guarded([this] { dxBarLargeButton3Click(); }));
    connect(dxBarLargeButton_cunqu, &QToolButton::clicked, this, guarded([this] { openCashMove(this); }));
    connect(dxBarLargeButton_qianxiang, &QToolButton::clicked, this, guarded([] { openDrawerWithoutSale(); }));
    // The journal button only emits a signal; opening the tab is left to whoever is connected to
    // journalRequested.
    connect(dxBarLargeButton4, &QToolButton::clicked, this, &TFormPay::journalRequested);
    connect(m_hotKey, &SpaceHotKey::activated, this, guarded([this] { hotkey(); }));
    // The interval of one second is set in buildControls; each tick polls saleClosed.
    tmr1->start();

    // FormCreate runs last, once the hot key object exists and the signals are connected.
    FormCreate();
}

TFormPay::~TFormPay()
{
    // FormClose unregisters too, but destruction can also come from the parent without a close
    // event.
    m_hotKey->unregister();
}

void TFormPay::FormCreate()
{
    // No pending sale to clear and the space key armed.
    saleClosed = 0;
    // The OpenCashier message shows only when the space key could be registered.
    if (m_hotKey->registerSpace())
        showMessage(SalesOperation::OpenCashier, SalesOutcome::Started);
    hotkeyOn = 1;
}

void TFormPay::closeEvent(QCloseEvent* event)
{
    FormClose();
    QWidget::closeEvent(event);
}

void TFormPay::FormClose()
{
    m_hotKey->unregister();
}

void TFormPay::FormResize()
{
    // Example: pnl1 600 pixels wide gives (600 - 60) / 6 = 90 for each column; ColCount is six,
    // matching the divisor.
    const int width = (pnl1->width() - 60) / 6;
    for (int c = 0; c < ColCount; ++c)
        lv_old_date->setColumnWidth(c, width);
}

bool TFormPay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == pnl1 && event->type() == QEvent::Resize) {
        FormResize();
        // Returning false lets pnl1 handle its own resize as well.
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

void TFormPay::tiaomaEnter()
{
    const QString code = edt_tiaoma->text();
    // An empty Enter moves to the no-code field, so the cashier can walk between the two fields
    // with Enter alone.
    if (code.isEmpty()) {
        edt_wuma->setFocus();
        return;
    }
    const auto lookup = GoodsLookup::forSession(*DM->qry_ruku);
    // The kind of result picks both the message and where the focus goes next.
    const GoodsLookupResult::Kind found = m_cart.scan(code, *lookup);
    showMessage(SalesOperation::Scan, scanOutcome(found));
    // Unknown goods: their price goes into the no-code field. A code the server does
    // not know stays in the field, and the list stays as it is.
    if (found == GoodsLookupResult::Kind::NotOnServer || found == GoodsLookupResult::Kind::NotInStock
        || found == GoodsLookupResult::Kind::NotOnTill)
        edt_wuma->setFocus();
    if (found == GoodsLookupResult::Kind::NotOnServer)
        return;
    // Every result but NotOnServer clears the field for the next scan and shows the cart.
    edt_tiaoma->clear();
    Pay_Refresh();
}

void TFormPay::wumaEnter()
{
    if (edt_wuma->text().isEmpty()) {
        edt_tiaoma->setFocus();
        return;
    }
    const QString price = edt_wuma->text();
    // A barcode scanned while the focus sat in the price field would otherwise be added as a
    // price.
    if (Cart::looksLikeScannedCode(price)) {
        // Scanned again, the goods go where the cashier meant them to, in place of an
        // unknown code left there.
        edt_wuma->clear();
        edt_tiaoma->setFocus();
        // With the text selected, the next scan replaces the unknown code left in the barcode
        // field.
        edt_tiaoma->selectAll();
        showMessage(SalesOperation::NoCodePrice, SalesOutcome::LooksLikeCode, { price });
        return;
    }
    // The raw text goes to the cart; the validator only made sure it is digits with at most one
    // point.
    m_cart.addNoCodeLine(price);
    edt_wuma->clear();
    edt_tiaoma->setFocus();
    Pay_Refresh();
}

void TFormPay::Pay_Refresh()
{
    // Runs on every key and every cart change; the selection is dropped each time, so the line
    // buttons act only on a row picked after the last refresh.
    lv_old_date->clearSelection();
    lv_old_date->setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
    // Every key in the entry fields comes here; most of them wrote nothing.
    const qint64 stamp = m_cart.changeStamp();
    // The first call never skips, as m_shownStamp starts at -1; a negative stamp never skips; and
    // an equal stamp still rebuilds when the row count differs from m_shownLines.
    if (stamp >= 0 && stamp == m_shownStamp
        && lv_old_date->topLevelItemCount() == static_cast<int>(m_shownLines.size()))
        return;
    std::vector<CartLine> lines = m_cart.lines();
    qint64 quantity = 0;
    Amount amount;
    // Rows are updated in place: rebuilding 200 rows each time would be slow and
    // flicker.
    const int existing = lv_old_date->topLevelItemCount();
    // With the same lines as shown, only the totals are summed again and no row is touched.
    const bool listCurrent = existing == static_cast<int>(lines.size()) && lines == m_shownLines;
    QList<QTreeWidgetItem*> added;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        const CartLine& line = lines[i];
        quantity += line.shuliang;
        amount += line.xiaoji;
        if (listCurrent)
            continue;
        // Texts in column order; the third line, for example, shows "3" in ColNo.
        const QString texts[ColCount] = { QString::number(i + 1), line.bianma, line.mingcheng, line.shoujia.toString(),
            QString::number(line.shuliang), line.xiaoji.toString() };
        // Existing rows are reused by position and only differing cells are rewritten; missing
        // rows are gathered and added in one call.
        QTreeWidgetItem* item = i < existing ? lv_old_date->topLevelItem(i) : nullptr;
        if (!item) {
            item = new QTreeWidgetItem;
            // Every column but the position is centred, as the header is in buildControls.
            for (int c = ColCode; c < ColCount; ++c)
                item->setTextAlignment(c, Qt::AlignCenter);
            added << item;
        }
        for (int c = 0; c < ColCount; ++c)
            if (item->text(c) != texts[c]) {
                item->setText(c, texts[c]);
                // Names longer than the column are cut short; the tip shows them whole.
                if (c == ColName)
                    item->setToolTip(c, texts[c]);
            }
    }
    if (!added.isEmpty())
        lv_old_date->addTopLevelItems(added);
    // Surplus rows go from the end: 5 rows and 3 lines delete rows 5 and 4.
    for (int i = lv_old_date->topLevelItemCount() - 1; i >= static_cast<int>(lines.size()); --i)
        delete lv_old_date->takeTopLevelItem(i);
    m_shownLines = std::move(lines);

    // A label is set only when its text differs, so an unchanged total is not repainted.
    const auto setText = [](QLabel* label, const QString& text) {
        if (label->text() != text)
            label->setText(text);
    };
    setText(lbl_zlsh, QStringLiteral("总类数:%1").arg(m_shownLines.size()));
    setText(lbl_gshl, QStringLiteral("总数量:%1").arg(quantity));
    setText(lbl_zje, QStringLiteral("总金额:%1").arg(amount.toString()));
    // The stamp is stored last, after the list and the labels match it.
    m_shownStamp = stamp;
}

void TFormPay::showMessage(SalesOperation op, SalesOutcome outcome, const QStringList& args)
{
    MessageBox::show(salesMessage(op, outcome, session().mode(), args));
}

const CartLine* TFormPay::selectedLine() const
{
    // The list shows m_shownLines row by row: the selected row's line is the one read
    // from the cart, not the list's text.
    const auto selected = lv_old_date->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    const int row = lv_old_date->indexOfTopLevelItem(selected.first());
    // A row beyond m_shownLines yields no line rather than an out-of-range read.
    if (row < 0 || row >= static_cast<int>(m_shownLines.size()))
        return nullptr;
    // The pointer is into m_shownLines and holds only until the next Pay_Refresh replaces that
    // vector.
    return &m_shownLines[row];
}

std::optional<QString> TFormPay::selectedCode()
{
    const CartLine* line = selectedLine();
    if (!line)
        return std::nullopt;
    // No-code lines are told by their name; they have no code to raise or lower.
    if (line->mingcheng == Cart::kNoCodeName) {
        showMessage(SalesOperation::ChangeLine, SalesOutcome::NoCodeLine);
        return std::nullopt;
    }
    return line->bianma;
}

void TFormPay::btn_addClick()
{
    const std::optional<QString> code = selectedCode();
    if (!code)
        return;
    m_cart.raiseQuantity(*code);
    Pay_Refresh();
    edt_tiaoma->setFocus();
}

void TFormPay::btn_flowClick()
{
    const std::optional<QString> selected = selectedCode();
    if (!selected)
        return;
    const QString code = *selected;
    // A quantity of 1 removes the line instead of lowering it to zero.
    if (m_cart.quantityOf(code) > 1)
        m_cart.lowerQuantity(code);
    else
        m_cart.removeByCode(code);
    Pay_Refresh();
    edt_tiaoma->setFocus();
}

void TFormPay::btn_deleteClick()
{
    const CartLine* selected = selectedLine();
    if (!selected)
        return;
    // Copied because the cart calls and Pay_Refresh below can replace the vector the pointer is
    // into.
    const CartLine line = *selected;
    // No-code lines share one code, so the line to remove is picked by name, price, quantity and
    // subtotal; coded lines go by code.
    if (line.bianma == Cart::kNoCodeBarcode)
        m_cart.removeNoCodeLine(line.mingcheng, line.shoujia, line.shuliang, line.xiaoji);
    else
        m_cart.removeByCode(line.bianma);
    Pay_Refresh();
    edt_tiaoma->setFocus();
}

void TFormPay::btn_quanbuClick()
{
    delete_all();
}

void TFormPay::delete_all()
{
    m_cart.clear();
    Pay_Refresh();
    edt_tiaoma->setFocus();
}

void TFormPay::btn1Click()
{
    // On an empty cart hotkeyOn is set back to 1, so the space key checks out again.
    if (m_cart.isEmpty()) {
        showMessage(SalesOperation::Checkout, SalesOutcome::EmptyCart);
        edt_tiaoma->setFocus();
        hotkeyOn = 1;
        return;
    }
    // QPointer because the step may be deleted while exec runs; deleting its null data() then does
    // nothing.
    QPointer<TFormToVip> step = new TFormToVip(this);
    centreOnScreen(step);
    // The hand-over totals and phone are reset so the step starts with nothing from the last sale.
    saleTotal = Amount();
    vipTotal = Amount();
    step->setWindowTitle(QStringLiteral("会员输入"));
    vipPhone.clear();
    step->edt_vip->setFocus();
    // This window deletes itself on close and could go during exec; self is then null and no
    // member may be touched.
    const QPointer<TFormPay> self(this);
    step->exec();
    delete step.data();
    if (!self)
        return;
    // A closed sale's cart was emptied before the step returned: show it empty before
    // the next scan arrives.
    Pay_Refresh();
    edt_tiaoma->setFocus();
}

void TFormPay::hotkey()
{
    // Any value of hotkeyOn other than 1 ignores the key.
    if (hotkeyOn != 1)
        return;
    btn1Click();
}

bool TFormPay::spaceIsCheckout() const
{
    if (hotkeyOn != 1 || !isVisible())
        return false;
    // A message box, modal window or popup takes the space for itself.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return false;
    QWidget* active = QApplication::activeWindow();
    if (!active || active != window())
        return false;
    // In the main window: only while the cashier is the current tab.
    if (auto* tab = qobject_cast<QMdiSubWindow*>(parentWidget()))
        return tab->mdiArea() && tab->mdiArea()->currentSubWindow() == tab;
    return true;
}

void TFormPay::tmr1Timer()
{
    // saleClosed is reset to 0 before the clear, so one closed sale empties the cart once.
    if (saleClosed != 1)
        return;
    saleClosed = 0;
    delete_all();
}

void TFormPay::dxBarLargeButton2Click()
{
    openMemberManagement(this);
}

void TFormPay::dxBarLargeButton3Click()
{
    // Only the owner's session may open the receipt settings.
    if (!session().isOwner()) {
        showMessage(SalesOperation::OpenReceiptSettings, SalesOutcome::NotAllowed);
        return;
    }
    TFormPrintSetting::showSettings(this);
}
