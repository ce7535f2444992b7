/*
 * Runs the stock-in window: wires its controls to handlers, turns each handler into a call on the
 * entry service (lookup, barcode generation, submission) or the category service (category lists),
 * applies what comes back to the fields, and reports each outcome through stockMessage in the
 * entry service's mode. Label printing goes through frxrprt1: a handler checks the fields and the
 * count, clears the report, loads a template, then prepares it with frxrprt1BeforePrint filling
 * every label object from the fields before printing or previewing. The barcode field drives
 * lookup on Enter and is copied into the label's barcode field as keys arrive.
 */
#include "stock/UnitEnter.h"

#include "core/Amount.h"
#include "core/Convert.h"
#include "gui/Controls.h"
#include "gui/MessageBox.h"
#include "core/Paths.h"
#include "core/Session.h"
#include "gui/TallyoApplication.h"
#include "core/UDm.h"
#include "stats/UnitData.h"
#include "stats/UnitSell.h"
#include "stock/CategoryService.h"
#include "stock/LabelDesign.h"
#include "stock/LabelFilling.h"
#include "stock/LabelPrinter.h"
#include "stock/LabelRenderer.h"
#include "stock/StockMessages.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace {

// Focus goes to the field when the scope ends, also when a handler ends by an error.
class FocusAtEnd {
public:
    explicit FocusAtEnd(QWidget* w)
        : m_w(w)
    {
    }
    ~FocusAtEnd() { m_w->setFocus(); }

private:
    // Not owned; the widget must outlive the guard, which holds for the window's own fields used
    // inside its handlers.
    QWidget* m_w;
};
} // namespace

// Both services are chosen once, by the session's mode at creation; every message this window
// shows takes its mode from m_service.
TFormEnter::TFormEnter(QWidget* parent)
    : QWidget(parent)
    , m_service(StockEntryService::forSession())
    , m_categories(CategoryService::forSession())
{
    // Closing the window deletes it; closeEvent only accepts.
    setAttribute(Qt::WA_DeleteOnClose);
    // Must run before the connections below, which dereference the control pointers it creates.
    buildControls();

    // Backspace empties the barcode field; the label's barcode takes the field as it is
    // before each typed key's character arrives.
    (new KeyFilter(edt_tiaoma, FieldPolicy::Digits))
        ->onEnter([this] { lookupBarcode(); })
        ->onBackspace([this] { edt_tiaoma->clear(); })
        ->beforeTyped([this] {
            Edit_barcode->setText(edt_tiaoma->text());
            // Any typed key means the shown submission state no longer belongs to the field, so it
            // goes back to "not submitted".
            lbl_tijiao->setText(notSubmittedState());
        });
    connect(btn_tiaoma, &QPushButton::clicked, this, guarded([this] { btn_tiaomaClick(); }));
    connect(btn_tijiao, &QPushButton::clicked, this, guarded([this] { btn_tijiaoClick(); }));
    // Only a change by the user runs the change handlers: picking an entry or typing.
    connect(cbb_yijifenlei, &QComboBox::activated, this, guarded([this] { cbb_yijifenleiChange(); }));
    // textEdited and activated are not emitted for changes made in code, so applyLookup's
    // setEditText and the setCurrentIndex in walkCategories run no handler; walkCategories
    // therefore calls yijifenleiChange itself.
    connect(cbb_yijifenlei->lineEdit(), &QLineEdit::textEdited, this, guarded([this] { cbb_yijifenleiChange(); }));
    connect(cbb_fenlei, &QComboBox::activated, this, guarded([this] { cbb_fenleiChange(); }));
    connect(cbb_fenlei->lineEdit(), &QLineEdit::textEdited, this, guarded([this] { cbb_fenleiChange(); }));
    connect(dxBarLargeButton2, &QToolButton::clicked, this, guarded([this] { dxBarLargeButton2Click(); }));
    connect(dxBarLargeButton5, &QToolButton::clicked, this, guarded([this] { dxBarLargeButton5Click(); }));
    // A click always checks a radio button, also one that was checked already.
    connect(RadioButton_da, &QRadioButton::clicked, this, guarded([this] {
        // The buttons are not auto-exclusive, so a click on a checked one would uncheck it;
        // forcing it checked first lets the handler uncheck the other and keep the pair exclusive.
        RadioButton_da->setChecked(true);
        RadioButton_daClick();
    }));
    connect(RadioButton_xiao, &QRadioButton::clicked, this, guarded([this] {
        RadioButton_xiao->setChecked(true);
        RadioButton_xiaoClick();
    }));
    connect(Button_dadayin, &QPushButton::clicked, this, guarded([this] { Button_dadayinClick(); }));
    connect(Button_dayulan, &QPushButton::clicked, this, guarded([this] { Button_dayulanClick(); }));
    connect(Button_xiaodayin, &QPushButton::clicked, this, guarded([this] { Button_xiaodayinClick(); }));
    connect(Button_xiaoyulan, &QPushButton::clicked, this, guarded([this] { Button_xiaoyulanClick(); }));
}

TFormEnter::~TFormEnter() = default;

QLineEdit* TFormEnter::lineEdit(int line) const
{
    QLineEdit* const lines[] = { Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10, Edit11 };
    return lines[line - 1];
}

void TFormEnter::OpenByWorkbench()
{
    setObjectName(QStringLiteral("入库数据管理"));
    const LabelDesign design = LabelDesign::load(session().configPath);
    Edit_title->setText(design.title);
    Edit_lingshoujia->setText(design.retailPrice);
    for (int i = 1; i <= LabelDesign::kLineCount; ++i)
        lineEdit(i)->setText(design.lines.value(i - 1));
    edt_tiaoma->setFocus();
    setWindowTitle(QStringLiteral("入库数据管理"));
    const CategoryLists lists = m_categories->open();
    // The first-level combo starts disabled; a list that came back, even an empty one, enables it,
    // while an absent list (local mode) keeps it off.
    if (lists.firstLevels.entries)
        cbb_yijifenlei->setEnabled(true);
    showCategories(StockOperation::LoadFirstLevels, cbb_yijifenlei, lists.firstLevels);
    showCategories(StockOperation::LoadTypes, cbb_fenlei, lists.types);
}

void TFormEnter::showCategories(StockOperation op, QComboBox* combo, const CategoryList& list)
{
    // An absent list keeps the combo's current entries, such as the built-in categories of
    // cbb_fenlei; a present but empty list clears the combo and leaves nothing selected. The
    // outcome is reported in both cases.
    if (list.entries) {
        combo->clear();
        combo->addItems(*list.entries);
        if (!list.entries->isEmpty())
            combo->setCurrentIndex(0);
    }
    report(op, list.outcome);
}

void TFormEnter::report(StockOperation op, StockOutcome outcome, const std::optional<QString>& detail)
{
    MessageBox::show(stockMessage(op, outcome, m_service->mode(), detail));
}

void TFormEnter::lookupBarcode()
{
    const QString code = edt_tiaoma->text();
    // Report, then fill the fields, then walk the categories: the walk runs whatever the lookup's
    // outcome and reports its own outcome separately.
    const LookupResult r = m_service->lookup(code);
    report(StockOperation::Lookup, r.outcome);
    applyLookup(r);
    walkCategories(code);
}

void TFormEnter::applyLookup(const LookupResult& r)
{
    if (r.inPrice)
        edt_jinjia->setText(*r.inPrice);
    if (r.price)
        edt_shoujia->setText(*r.price);
    if (r.name)
        edt_mingcheng->setText(*r.name);
    if (r.stock)
        edt_kucun->setText(*r.stock);
    // Unit and category go into the edit text of the editable combos, which is what entryFields
    // reads back through currentText.
    if (r.unit)
        cbb_danwei->setEditText(*r.unit);
    if (r.category)
        cbb_fenlei->setEditText(*r.category);
    if (r.memberPriceChecked)
        chk_zhekou->setChecked(*r.memberPriceChecked);
    if (r.memberPrice)
        edt_zhekou->setText(*r.memberPrice);
}

// Selects the walk's entry in the combo; true when it holds the name looked for.
static bool selectWalked(QComboBox* combo, const QString& name)
{
    QStringList entries;
    for (int i = 0; i < combo->count(); ++i)
        entries << combo->itemText(i);
    // A negative index leaves the combo's selection as it is; the return value is the walk's found
    // flag whatever the index.
    const EntryWalk walk = walkEntries(entries, name);
    if (walk.index >= 0)
        combo->setCurrentIndex(walk.index);
    return walk.found;
}

void TFormEnter::walkCategories(const QString& barcode)
{
    const ProductCategories p = m_categories->productCategories(barcode);
    report(StockOperation::ProductCategories, p.outcome);
    if (p.outcome != StockOutcome::Done)
        return;
    if (selectWalked(cbb_yijifenlei, p.firstLevelName)) {
        // The first level must be chosen and the type list reloaded before the type is looked for,
        // or the type would be searched in the list of the previous first level.
        CategoryService::chooseFirstLevel(p.firstLevelId);
        yijifenleiChange();
    }
    if (selectWalked(cbb_fenlei, p.typeName))
        CategoryService::chooseType(p.typeId);
}

void TFormEnter::cbb_yijifenleiChange()
{
    yijifenleiChange();
}

void TFormEnter::yijifenleiChange()
{
    // The first-level outcome is reported as ResolveFirstLevel; the type list that comes with it
    // replaces cbb_fenlei's entries.
    const CategoryLists lists = m_categories->firstLevelChanged(cbb_yijifenlei->currentText());
    report(StockOperation::ResolveFirstLevel, lists.firstLevels.outcome);
    showCategories(StockOperation::LoadTypes, cbb_fenlei, lists.types);
}

void TFormEnter::cbb_fenleiChange()
{
    report(StockOperation::ResolveType, m_categories->typeChanged(cbb_fenlei->currentText()).outcome);
}

void TFormEnter::btn_tiaomaClick()
{
    const GeneratedBarcode g = m_service->generateBarcode();
    // No code leaves the barcode field as it is; a code too short empties it.
    if (const std::optional<QString> field = g.barcodeField())
        edt_tiaoma->setText(*field);
    report(StockOperation::GenerateBarcode, g.outcome);
    // The entry fields are reset whatever the outcome, also when no code came; stock shows "0" and
    // the label's barcode copies the field's new text.
    for (QLineEdit* e : { edt_jinjia, edt_shoujia, edt_zhekou, edt_xinzeng, edt_dadayinshu, Edit_xiaodayinshu })
        e->clear();
    edt_kucun->setText(QStringLiteral("0"));
    lbl_tijiao->setText(notSubmittedState());
    Edit_barcode->setText(edt_tiaoma->text());
}

EntryFields TFormEnter::entryFields() const
{
    EntryFields e;
    // For the editable combos currentText is the edit text, so a typed category or unit is
    // submitted even when it is no entry of the list.
    e.category = cbb_fenlei->currentText();
    e.name = edt_mingcheng->text();
    e.barcode = edt_tiaoma->text();
    e.stock = edt_kucun->text();
    e.incoming = edt_xinzeng->text();
    e.unit = cbb_danwei->currentText();
    e.inPrice = edt_jinjia->text();
    e.price = edt_shoujia->text();
    e.memberPriceChecked = chk_zhekou->isChecked();
    e.memberPrice = edt_zhekou->text();
    return e;
}

void TFormEnter::btn_tijiaoClick()
{
    FocusAtEnd focus(edt_tiaoma);
    // Barcode, incoming quantity, in price and price are required; the name is not. The check runs
    // before the service so an incomplete entry sends nothing.
    if (edt_tiaoma->text().isEmpty() || edt_xinzeng->text().isEmpty() || edt_jinjia->text().isEmpty()
        || edt_shoujia->text().isEmpty()) {
        report(StockOperation::Submit, StockOutcome::MissingFields);
        return;
    }
    const SubmitResult r = m_service->submit(entryFields());
    // The server's explanation travels as detail; with the Refused row's empty text it becomes the
    // whole message.
    report(StockOperation::Submit, r.outcome, r.message);
    if (const std::optional<QString> state = submissionState(r.outcome, m_service->mode()))
        lbl_tijiao->setText(*state);
    // Only a stored entry clears fields; stock, incoming quantity, unit and category keep their
    // text for the next entry.
    if (r.outcome == StockOutcome::Done) {
        for (QLineEdit* e : { edt_mingcheng, edt_tiaoma, edt_jinjia, edt_shoujia, edt_zhekou })
            e->clear();
    }
}

void TFormEnter::dxBarLargeButton2Click()
{
    if (!session().isOwner()) {
        report(StockOperation::OpenStatistics, StockOutcome::NoRights);
        return;
    }
    openDataAnalysis(this);
}

void TFormEnter::dxBarLargeButton5Click()
{
    // The announcement is shown before the rights check, so a user who is not the owner sees two
    // messages.
    report(StockOperation::OpenStaffRanking, StockOutcome::Announced);
    if (!session().isOwner()) {
        report(StockOperation::OpenStaffRanking, StockOutcome::NoRights);
        return;
    }
    openStaffRanking(this);
}

void TFormEnter::RadioButton_daClick()
{
    if (RadioButton_da->isChecked())
        RadioButton_xiao->setChecked(false);
}

void TFormEnter::RadioButton_xiaoClick()
{
    if (RadioButton_xiao->isChecked())
        RadioButton_da->setChecked(false);
}

bool TFormEnter::largeLabelFieldsFilled()
{
    // The large label needs title, label barcode, retail price and count; focus goes back to the
    // barcode field, not to the empty one.
    if (Edit_title->text().isEmpty() || Edit_barcode->text().isEmpty() || Edit_lingshoujia->text().isEmpty()
        || edt_dadayinshu->text().isEmpty()) {
        report(StockOperation::Label, StockOutcome::MissingFields);
        edt_tiaoma->setFocus();
        return false;
    }
    return true;
}

bool TFormEnter::smallLabelFieldsFilled()
{
    // The small label is checked on the entry fields, not on the label design, plus its own count.
    if (edt_tiaoma->text().isEmpty() || edt_xinzeng->text().isEmpty() || edt_jinjia->text().isEmpty()
        || edt_shoujia->text().isEmpty() || Edit_xiaodayinshu->text().isEmpty()) {
        report(StockOperation::Label, StockOutcome::MissingFields);
        edt_tiaoma->setFocus();
        return false;
    }
    return true;
}

void TFormEnter::loadTemplate(const QString& fileName)
{
    const QString path = Paths::labelTemplate(fileName);
    // A missing template leaves the report empty; say so, or an empty label would
    // look like a successful print.
    if (!frxrprt1.loadFromFile(path))
        report(StockOperation::Label, StockOutcome::NoTemplate, path);
}

void TFormEnter::frxrprt1BeforePrint(LabelObject& object)
{
    // Takes a fresh snapshot of the fields for each object prepare hands over, so the label shows
    // the fields as they are at print time.
    LabelFilling f;
    f.largeChecked = RadioButton_da->isChecked();
    f.smallChecked = RadioButton_xiao->isChecked();
    f.smallSize = ComboBox_xiao->currentText();
    f.barcode = edt_tiaoma->text();
    f.name = edt_mingcheng->text();
    f.price = edt_shoujia->text();
    f.labelBarcode = Edit_barcode->text();
    f.title = Edit_title->text();
    f.retailPrice = Edit_lingshoujia->text();
    for (int i = 1; i <= LabelDesign::kLineCount; ++i)
        f.lines << lineEdit(i)->text();
    f.apply(object);
}

// A barcode that cannot be drawn is left off the label; say so, or the label would
// look complete.
void TFormEnter::tellBarcodeProblem(const std::optional<LabelTemplate>& page)
{
    if (!page)
        return;
    // An empty string means the barcode can be drawn.
    const QString problem = LabelRenderer::barcodeProblem(*page);
    if (!problem.isEmpty())
        report(StockOperation::Label, StockOutcome::BarcodeProblem, problem);
}

void TFormEnter::printReport(int copies)
{
    const std::optional<LabelTemplate> page = frxrprt1.prepare([this](LabelObject& o) { frxrprt1BeforePrint(o); });
    if (!page)
        return; // an empty report prints nothing
    tellBarcodeProblem(page);
    QString error;
    // A job the printer does not take is told when it is known, also after the window closed.
    const SessionMode mode = m_service->mode();
    const bool queued = LabelPrinter::print(*page, copies, &error, [mode](const QString& failed) {
        if (!failed.isEmpty())
            MessageBox::show(stockMessage(StockOperation::Label, StockOutcome::PrintFailed, mode, failed));
    });
    // A job refused at once is told here with the printer's error; later failures come through the
    // callback.
    if (!queued)
        report(StockOperation::Label, StockOutcome::PrintFailed, error);
}

void TFormEnter::previewReport()
{
    const std::optional<LabelTemplate> page = frxrprt1.prepare([this](LabelObject& o) { frxrprt1BeforePrint(o); });
    // Unlike printReport, the preview goes ahead with an empty page; the barcode check skips it.
    tellBarcodeProblem(page);
    LabelPrinter::preview(page, this);
}

bool TFormEnter::largeLabelChecked(int* copies)
{
    if (!largeLabelFieldsFilled())
        return false;
    *copies = toInt32(edt_dadayinshu->text());
    if (*copies < 0) {
        report(StockOperation::Label, StockOutcome::BadCount);
        edt_dadayinshu->setFocus();
        return false;
    }
    if (!copiesAllowed(*copies, edt_dadayinshu))
        return false;
    LabelDesign design;
    design.title = Edit_title->text();
    design.retailPrice = Edit_lingshoujia->text();
    design.barcode = Edit_barcode->text();
    for (int i = 1; i <= LabelDesign::kLineCount; ++i)
        design.lines << lineEdit(i)->text();
    // The design is saved only after every check passed, so a refused print keeps the stored
    // design.
    design.save(session().configPath);
    return true;
}

void TFormEnter::Button_dadayinClick()
{
    int copies = 0;
    if (!largeLabelChecked(&copies))
        return;
    // Clearing first keeps a previously loaded template from staying in the report.
    frxrprt1.clear();
    loadTemplate(QStringLiteral("U9030.fr3"));
    printReport(copies);
}

void TFormEnter::Button_dayulanClick()
{
    int copies = 0;
    if (!largeLabelChecked(&copies))
        return;
    frxrprt1.clear();
    loadTemplate(QStringLiteral("U9030.fr3"));
    previewReport();
}

void TFormEnter::Button_xiaodayinClick()
{
    if (!smallLabelFieldsFilled())
        return;
    const int copies = toInt32(Edit_xiaodayinshu->text());
    if (copies < 0) {
        report(StockOperation::Label, StockOutcome::BadCount);
        return;
    }
    if (!copiesAllowed(copies, Edit_xiaodayinshu))
        return;
    frxrprt1.clear();
    const QString size = ComboBox_xiao->currentText();
    if (!smallSizeKnown(size))
        return;
    // smallSizeKnown admits only "25*15" and "40*30", so any size other than "25*15" here is
    // "40*30".
    loadTemplate(size == u"25*15" ? QStringLiteral("U2515.fr3") : QStringLiteral("U4030.fr3"));
    printReport(copies);
}

bool TFormEnter::copiesAllowed(int copies, QLineEdit* field)
{
    // A count equal to the maximum is allowed; the tip names the maximum as its detail.
    if (copies <= LabelPrinter::kMaxCopies)
        return true;
    report(StockOperation::Label, StockOutcome::TooManyCopies, QString::number(LabelPrinter::kMaxCopies));
    field->setFocus();
    field->selectAll();
    return false;
}

bool TFormEnter::smallSizeKnown(const QString& size)
{
    if (size == u"25*15" || size == u"40*30")
        return true;
    // The size box can be typed in: a size without a template would print nothing.
    report(StockOperation::Label, StockOutcome::UnknownSize, size);
    ComboBox_xiao->setFocus();
    return false;
}

void TFormEnter::Button_xiaoyulanClick()
{
    if (!smallLabelFieldsFilled())
        return;
    // Preview checks the price instead of the count: a price parsed below Amount() is refused and
    // focus goes to the count field.
    if (Amount::parse(edt_shoujia->text()) < Amount()) {
        report(StockOperation::Label, StockOutcome::BadPrice);
        Edit_xiaodayinshu->setFocus();
        return;
    }
    const QString size = ComboBox_xiao->currentText();
    if (!smallSizeKnown(size))
        return;
    frxrprt1.clear();
    loadTemplate(size == u"25*15" ? QStringLiteral("U2515.fr3") : QStringLiteral("U4030.fr3"));
    previewReport();
}

void TFormEnter::closeEvent(QCloseEvent* event)
{
    event->accept(); // FormCloseQuery allows closing; the window frees itself (WA_DeleteOnClose)
}
