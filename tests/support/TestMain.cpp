#include "gui/MessageBox.h"
#include "gui/TallyoApplication.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QTimer>

int main(int argc, char** argv)
{
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    TallyoApplication app(argc, argv);
    MessageBox::setAnsweringMode(true);
    ::testing::InitGoogleTest(&argc, argv);
    // A test's waiting modal answerer must not act in the next test. A test that ends the
    // program, or closes its last window outside an application loop, leaves the quit
    // pending: every window the next test opens with exec() would return at once. One
    // empty application loop takes that quit, so each test starts with none.
    struct ModalActionsCanceller : ::testing::EmptyTestEventListener {
        void OnTestEnd(const ::testing::TestInfo&) override
        {
            cancelPendingModalActions();
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
            QCoreApplication::exec();
        }
    };
    ::testing::UnitTest::GetInstance()->listeners().Append(new ModalActionsCanceller);
    return RUN_ALL_TESTS();
}
