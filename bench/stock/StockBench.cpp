// Measures the stock-in window's paths in local mode with 100,000 goods in ruku: a key
// in the barcode field, a lookup (13 digits + Enter), a submission adding stock, and
// painting each label template at printer resolution. Offscreen.
#include "../support/BenchShop.h"
#include "../support/Timing.h"
#include "core/Amount.h"
#include "core/Database.h"
#include "gui/MessageBox.h"
#include "core/Paths.h"
#include "core/Session.h"
#include "gui/TallyoApplication.h"
#include "gui/TipManager.h"
#include "core/UDm.h"
#include "stock/LabelRenderer.h"
#include "stock/LabelTemplate.h"
#include "stock/UnitEnter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using BenchShop::codeOf;

int main(int argc, char** argv)
{
    Timing::init(argc, argv);
    // In tiny mode only 1,000 goods are seeded. Every code typed below is taken modulo kGoods, so
    // each one names seeded goods.
    const int kGoods = Timing::size(100000, 1000);
    // The platform must be set before the application object is made, because Qt reads it then. A
    // value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TallyoApplication app(argc, argv);
    MessageBox::setAnsweringMode(true);

    QTemporaryDir dir;
    // The src directory must exist before the copies, since QFile::copy does not create
    // directories. The label templates are copied from the build's src directory beside the
    // binary, so that Paths::labelTemplate finds them under the overridden app dir.
    QDir(dir.path()).mkpath(QStringLiteral("src"));
    Paths::setAppDirOverride(dir.path());
    const QString builtSrc = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/");
    for (const char* name : { "U9030.fr3", "U4030.fr3", "U2515.fr3" })
        QFile::copy(
            builtSrc + QString::fromLatin1(name), dir.path() + QStringLiteral("/src/") + QString::fromLatin1(name));
    session().user = kLocalUser;
    session().role = QStringLiteral("boss");
    session().configPath = dir.path() + QStringLiteral("/src/cofing.ini");
    TDM dm(TipManager::instance());
    DM = &dm;
    dm.DataModuleCreate();

    // Each seeded goods has 100 in stock, which the check after the lookups relies on.
    BenchShop::goods(*dm.con_main, kGoods);

    auto* w = new TFormEnter;
    w->resize(1024, 700);
    w->show();
    w->OpenByWorkbench();
    // Lets the events queued by show and opening run, so that they are not charged to the first
    // timed key.
    QCoreApplication::processEvents();

    const auto digitKey = Timing::each(Timing::runs(4000), [&](int i) {
        // The field is cleared every 13 keys so it never holds more than a code's length. For
        // example, i = 13 clears the field and then types 3.
        if (i % 13 == 0)
            w->edt_tiaoma->clear();
        QTest::keyClick(w->edt_tiaoma, static_cast<Qt::Key>(Qt::Key_0 + i % 10));
    });
    Timing::print("one digit key in edt_tiaoma", digitKey, Timing::Unit::Us);

    const auto lookup = Timing::each(Timing::runs(500), [&](int i) {
        QTest::keyClick(w->edt_tiaoma, Qt::Key_Backspace);
        // Spreads the lookups over the table. For example, i = 1 with 100,000 goods types
        // 6900000000197. The Backspace first removes the last character left by the previous step.
        QTest::keyClicks(w->edt_tiaoma, codeOf((i * 197) % kGoods));
        QTest::keyClick(w->edt_tiaoma, Qt::Key_Return);
    });
    // After the last lookup the stock field must show the seeded 100. Any other text means the
    // lookup failed, and the run stops before the submissions change stock.
    if (w->edt_kucun->text() != u"100") {
        std::printf("UNEXPECTED: lookup did not find the goods\n");
        return 1;
    }
    Timing::print("whole lookup (Backspace, 13 digits, Enter)", lookup, Timing::Unit::Us);

    const auto submit = Timing::each(Timing::runs(500), [&](int i) {
        w->edt_tiaoma->setText(codeOf((i * 389) % kGoods));
        w->edt_xinzeng->setText(QStringLiteral("5"));
        w->edt_jinjia->setText(QStringLiteral("1.5"));
        w->edt_shoujia->setText(QStringLiteral("2.5"));
        w->btn_tijiao->click();
    });
    Timing::print("local submission adding stock", submit, Timing::Unit::Us);

    for (const char* name : { "U9030.fr3", "U4030.fr3", "U2515.fr3" }) {
        const LabelTemplate label = LabelTemplate::fromFile(Paths::labelTemplate(QString::fromLatin1(name)));
        // Millimetres become pixels at 600 dpi (25.4 mm gives 600 px), plus one pixel each way.
        // toSize() rounds the page size to whole millimetres before the scaling.
        QImage page(label.pageSizeMm().toSize() * 600 / 25.4 + QSize(1, 1), QImage::Format_RGB32);
        const auto paint = Timing::each(Timing::runs(50), [&](int) {
            // The page is filled white again on every run so each paint starts from the same blank
            // page. The painter ends with the lambda, before the next fill.
            page.fill(Qt::white);
            QPainter p(&page);
            LabelRenderer::paint(p, label, 600);
        });
        const QByteArray what = QByteArray("painting ") + name + " at 600 dpi";
        Timing::print(what.constData(), paint, Timing::Unit::Us);
    }

    // The window is deleted while DM still points at dm. DM is then cleared and the override reset
    // before dm and dir go out of scope.
    delete w;
    DM = nullptr;
    Paths::setAppDirOverride(QString());
    return 0;
}
